// BridgeLog: the bridge's own daily log files, independent of the rest of the system's logging.
//
// One file a day, "<folder>/yyyy-MM-dd.log"; each line is "yyyy-MM-dd hh:mm:ss", four spaces, the
// text and CR LF. The first line of a day (when the day's file cannot be opened yet) creates the
// folder and, when it holds five or more "*.log" files, deletes the first of them by name.
// Every line opens and closes the file and is written with one append, so lines of concurrent
// writers never mix within a line. Failures are silent. No state besides the folder: any thread.
#pragma once

#include <ctime>
#include <string>

class BridgeLog {
public:
    static constexpr const char *kFolderName = "mvMiddleLibLog";
    static constexpr int kKeepFiles = 5;

    BridgeLog() = default;
    explicit BridgeLog(std::string folder) : folder_(std::move(folder)) {}

    // The folder beside the library when that folder can be written, else the per-user folder
    // ($XDG_DATA_HOME, or ~/.local/share, then "Korvanta/mvMiddleLibLog").
    static std::string folderFor(const std::string &libraryFolder);

    const std::string &folder() const { return folder_; }
    void setFolder(std::string folder) { folder_ = std::move(folder); }

    void writeLogLine(const std::string &text) const;
    void writeLogLineAt(const std::string &text, const std::tm &localTime) const;

    static std::string fileNameFor(const std::tm &localTime);   // "2024-03-09.log"
    static std::string prefixFor(const std::tm &localTime);     // "2024-03-09 08:05:07"

private:
    void removeOldestIfFull() const;
    std::string folder_;
};
