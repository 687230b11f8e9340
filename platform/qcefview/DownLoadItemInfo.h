#pragma once
// A download as the view reports it, and the calls that steer it.

#include "cef_base.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

struct DownLoadItemInfo {
    bool isValid = false;
    bool isInProgress = false;
    bool isComplete = false;
    bool isCanceled = false;
    qint64 currentSpeed = 0;
    int percentComplete = -1;
    qint64 totalBytes = -1;
    qint64 receivedBytes = 0;
    QDateTime startTime;
    QDateTime endTime;
    QString fullPath;
    quint32 id = 0;
    QString url;
    QString originalUrl;
    QString suggestedFileName;
    QString contentDisposition;
    QString mimeType;
};
Q_DECLARE_METATYPE(DownLoadItemInfo)

// Answer to "a download is about to start": continue to a path (empty: the suggested name in
// the default folder) or let it drop.
class CefBeforeDownloadCallback : public CefBaseRefCounted {
public:
    virtual void Continue(const CefString &download_path, bool show_dialog) = 0;
};

class CefDownloadItemCallback : public CefBaseRefCounted {
public:
    virtual void Cancel() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};
