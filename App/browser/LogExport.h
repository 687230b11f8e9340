#pragma once
// "Export logs": copies, for every folder of the browser's log folder and of the medical-insurance
// bridge's log folders, its newest-named log that is no report into a chosen folder, under the
// same relative folder names. A copy replaces an earlier export's file only once it is complete.
// Main thread.

#include <QString>

#include <functional>

class LogExport {
public:
    // One folder: see above. False (logged) when a copy or a folder could not be made; the walk
    // then stops.
    static bool copyLogFolder(const QString& target, const QString& source, const QString& folderFilter,
                              const QString& subPath);
    // Into <folder>/mv日志: the browser's logs, then the bridge's ("mvMiddleLibLog" folders under
    // the devices folder). False when a copy failed.
    static bool exportTo(const QString& folder, const QString& logFolder, const QString& devicesFolder);
    // The tray's command: asks for the folder, exports, and warns when it failed.
    static void exportLogs();

    // Test hooks: the folder dialog and the failure warning.
    static void SetFolderChooserForTest(std::function<QString()> chooser);
    static void SetWarningForTest(std::function<void(const QString&)> warning);
};
