#include "DownloadManager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMap>

namespace {
QMap<quint32, CefRefPtr<CefDownloadItemCallback>> &running()
{
    static QMap<quint32, CefRefPtr<CefDownloadItemCallback>> map;
    return map;
}
} // namespace

QString DownloadManager::uniqueFilePath(const QString &path)
{
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int i = 1;; ++i) {
        const QString candidate = info.dir().filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(i).arg(suffix));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString DownloadManager::tempFilePath(const QString &path) { return path; }

void DownloadManager::update(const DownLoadItemInfo &info, CefRefPtr<CefDownloadItemCallback> callback)
{
    if (info.isValid && !info.isComplete && !info.isCanceled)
        running().insert(info.id, callback);
    else
        running().remove(info.id);
}

int DownloadManager::downloadingCount() { return running().size(); }

void DownloadManager::cancelAll()
{
    const auto copy = running();
    running().clear();
    qInfo() << "DownloadManager::cancelAll" << copy.size();
    for (const CefRefPtr<CefDownloadItemCallback> &callback : copy)
        if (callback)
            callback->Cancel();
}

void DownloadManager::clearForTest() { running().clear(); }
