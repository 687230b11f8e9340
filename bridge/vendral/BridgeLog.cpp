#include "BridgeLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool writable(const std::string &folder)
{
    return !folder.empty() && access(folder.c_str(), W_OK | X_OK) == 0;
}

bool hasLogSuffix(const std::string &name)
{
    static const std::string suffix = ".log";
    return name.size() >= suffix.size()
        && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

std::string BridgeLog::folderFor(const std::string &libraryFolder)
{
    const std::string besideLibrary = libraryFolder + "/" + kFolderName;
    struct stat st;
    if (stat(besideLibrary.c_str(), &st) == 0 ? (S_ISDIR(st.st_mode) && writable(besideLibrary))
                                              : writable(libraryFolder))
        return besideLibrary;

    std::string data;
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        data = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home)
        data = std::string(home) + "/.local/share";
    else
        return besideLibrary;
    return data + "/Korvanta/" + kFolderName;
}

std::string BridgeLog::fileNameFor(const std::tm &t)
{
    char name[48];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d.log", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return name;
}

std::string BridgeLog::prefixFor(const std::tm &t)
{
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return prefix;
}

void BridgeLog::writeLogLine(const std::string &text) const
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    writeLogLineAt(text, local);
}

void BridgeLog::writeLogLineAt(const std::string &text, const std::tm &localTime) const
{
    if (folder_.empty())
        return;
    const std::string path = folder_ + "/" + fileNameFor(localTime);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        // First line of the day (or a file we may not write): make room, then create it.
        // The per-user folder may lack its parents; beside the library this is one level.
        // The lines carry patients' insurance calls: the folder and its files are the user's alone.
        std::error_code ec;
        fs::create_directories(folder_, ec);
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, ec);
        removeOldestIfFull();
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        fchmod(fd, 0600);
    }
    const std::string line = prefixFor(localTime) + "    " + text + "\r\n";
    const char *data = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        data += written;
        left -= static_cast<size_t>(written);
    }
    close(fd);
}

void BridgeLog::removeOldestIfFull() const
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError))
            continue;
        const std::string name = it->path().filename().string();
        if (hasLogSuffix(name))
            names.push_back(name);
    }
    if (static_cast<int>(names.size()) < kKeepFiles)
        return;
    // Listed by name, so the oldest day goes first whatever order the folder keeps.
    const std::string oldest = *std::min_element(names.begin(), names.end());
    unlink((folder_ + "/" + oldest).c_str());
}
