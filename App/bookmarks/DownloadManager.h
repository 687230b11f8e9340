#pragma once
// The process's running downloads, as far as closing a window needs them: how many run, cancelling
// them all, and the file names a new download gets. Least body until the download records land.
// Main thread.

#include "DownLoadItemInfo.h"

#include <QString>

class DownloadManager {
public:
    // A path beside |path| that no file takes yet: "name (1).ext", "name (2).ext", ...
    static QString uniqueFilePath(const QString &path);
    // The file the engine writes while the download runs (renamed to |path| when done).
    static QString tempFilePath(const QString &path);
    // Records a download's state; running ones keep their callback for cancelAll.
    static void update(const DownLoadItemInfo &info, CefRefPtr<CefDownloadItemCallback> callback);
    static int downloadingCount();
    static void cancelAll();
    static void clearForTest();
};
