#pragma once
// A download as the view reports it and the download records keep it, and the calls that steer it.
// Plain value; copied freely between the binding and the browser on the main thread.

#include "cef_base.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>

struct DownLoadItemInfo {
    // Filled by the binding at each report.
    bool isValid = false;      // a download the engine runs (on load: the target file exists)
    bool isInProgress = false; // still transferring (also while paused)
    bool isComplete = false;
    bool isCanceled = false;
    // Asked for by the user; each stays set until the other is asked for.
    bool isPaused = false;
    bool isResumed = false;
    qint64 currentSpeed = 0;   // bytes per second
    int percentComplete = 0;   // as the binding reports it: -1 while the size is unknown
    qint64 tb = 0;             // total bytes; -1 while the engine does not know
    qint64 rb = 0;             // received bytes
    qint64 crb = 0;            // kept with the record only
    QDateTime time;            // start
    QDateTime endTime;         // reported, not read
    QString filepath;          // stored records: the target; reports: the file the engine writes
    QString ofilepath;         // the proposed target before it was made unique
    int id = 0;                // the record's id (0: not recorded yet)
    uint did = 0;              // the engine's id; not stored
    QString url;
    QString originalUrl;       // reported, not read
    QString fileName;          // the file-name part of filepath, for display
    QString contentDisposition; // reported, not read
    QString mimeType;          // reported, not read
    QByteArray icon;           // Base64 text of a 32 x 32 PNG of the finished file
};
Q_DECLARE_METATYPE(DownLoadItemInfo)
Q_DECLARE_METATYPE(DownLoadItemInfo *)

// Answer to "a download is about to start": continue to a path (empty: the suggested name in
// the default folder) or let it drop.
class CefBeforeDownloadCallback : public CefBaseRefCounted {
public:
    virtual void Continue(const CefString &download_path, bool show_dialog) = 0;
};

// The engine's handle of one running download.
class CefDownloadItemCallback : public CefBaseRefCounted {
public:
    virtual void Cancel() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};
