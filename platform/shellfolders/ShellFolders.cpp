/*
 * Serves two folder paths from process-wide strings that a setter can override, both guarded by
 * one mutex, with Qt's generic configuration location standing in when the first string is empty.
 */
#include "ShellFolders.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

QMutex g_mutex;
QString g_localAppData;
QString g_favorites;

} // namespace

QString shellfolders::localAppDataPath()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_localAppData.isEmpty())
            return g_localAppData;
    }
    // The lock's scope has ended here, so the system lookup runs without holding the mutex.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString shellfolders::chromeProfileSubPath()
{
    return QStringLiteral("google-chrome/Default");
}

QString shellfolders::favoritesPath()
{
    QMutexLocker lock(&g_mutex);
    return g_favorites;
}

void shellfolders::setLocalAppDataPath(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    g_localAppData = path;
}

void shellfolders::setFavoritesPath(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    g_favorites = path;
}
