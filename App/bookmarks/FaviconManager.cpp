/*
 * Maps a site's host to the path of its icon file, in memory and as one JSON object on disk.
 * Lookups and inserts first reduce the page URL to its host, so pages of one host share an icon.
 * An import runs in two halves: a pool thread decodes and writes the icon files, then a queued
 * call on the application's thread puts the results into the map and saves it. The map itself is
 * not locked, so the pool half must not touch it.
 */
#include "FaviconManager.h"

#include "file_utils.h"
#include "paths.h"
#include "StoreFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <cstdlib>
#include <atomic>
#include <mutex>

namespace {
std::atomic<FaviconManager*> g_instance{nullptr};
std::mutex g_instanceMutex;

QString hostOf(const QString& url)
{
    return QUrl(url, QUrl::TolerantMode).host(QUrl::FullyDecoded);
}

// Decodes and writes the imported icons; returns host -> file of each icon that was written.
QMap<QString, QString> writeIcons(const QMap<QString, QString>& icons)
{
    QMap<QString, QString> written;
    QString folder = QString::fromStdString(GetCachePath());
    if (!file_utils::isDirExist(folder))
        file_utils::createDir(folder, true);
    // Cleaned and absolute, because the check below compares it as text with the absolute path of
    // each icon's folder.
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    for (auto it = icons.cbegin(); it != icons.cend(); ++it) {
        const QString host = hostOf(it.key());
        const QString& icon = it.value();
        if (host.isEmpty() || icon.isEmpty())
            continue;
        // "data:image/png;base64,AAAA" splits into the header "data:image/png;base64" and the
        // payload "AAAA"; a text without a comma has no payload and is skipped.
        const QStringList parts = icon.split(QLatin1Char(','));
        if (parts.size() < 2)
            continue;
        const QStringList header = parts.at(0).split(QLatin1Char(';'));
        const QByteArray bytes = header.size() >= 2 && header.at(1).toLower().contains(QLatin1String("base64"))
                                     ? QByteArray::fromBase64(parts.at(1).toLatin1())
                                     : parts.at(1).toLocal8Bit();
        // The part after the slash becomes the suffix: "data:image/png" for example.org gives
        // "example.org.png". Without a slash the suffix is ".ico".
        const QStringList type = header.at(0).split(QLatin1Char('/'));
        const QString name = type.size() >= 2 ? host + QLatin1Char('.') + type.at(1) : host + QStringLiteral(".ico");
        // The name comes from the imported file: it must stay a plain name inside the cache folder.
        const QString file = QDir::cleanPath(folder + QLatin1Char('/') + name);
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String(".."))
            || QFileInfo(file).absolutePath() != folder) {
            qWarning() << "FaviconManager::importIcons" << "skipped an icon whose file name leaves the cache folder";
            continue;
        }
        // A short write counts as a failure too; the host is then left out of the result and keeps
        // its present index entry.
        if (file_utils::writeFile(file, bytes) != bytes.size()) {
            qWarning() << "FaviconManager::importIcons" << "cannot write" << file;
            continue;
        }
        written.insert(host, file);
    }
    return written;
}
} // namespace

FaviconManager::FaviconManager()
    : path(QString::fromStdString(GetAppDataPath()) + QDir::separator() + QStringLiteral("favicon"))
{
}

FaviconManager* FaviconManager::instance()
{
    // The first test avoids the lock once the instance exists; the second, under the lock, stops
    // two first callers from both creating one. The pointer is published only after loading, so
    // nobody sees a half-filled index.
    if (!g_instance) {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        if (!g_instance) {
            auto* manager = new FaviconManager();
            manager->loadFavicons();
            g_instance = manager;
            std::atexit([] { delete g_instance.exchange(nullptr); });
        }
    }
    return g_instance;
}

QString FaviconManager::getFavicon(const QString& url) const
{
    if (url.isEmpty())
        return QString();
    const QString host = hostOf(url);
    return host.isEmpty() ? QString() : favicons.value(host);
}

void FaviconManager::setFavicon(const QString& url, const QString& iconPath)
{
    if (url.isEmpty() || iconPath.isEmpty())
        return;
    const QString host = hostOf(url);
    if (host.isEmpty())
        return;
    favicons.insert(host, iconPath);
    saveFavicons();
}

void FaviconManager::importIcons(const QMap<QString, QString>& icons)
{
    if (icons.isEmpty())
        return;
    QPointer<QCoreApplication> app = QCoreApplication::instance();
    // The task works on its own copy of the icons, so the caller's map may change or go away
    // meanwhile.
    QThreadPool::globalInstance()->start([this, icons, app] {
        const QMap<QString, QString> written = writeIcons(icons);
        // The index belongs to the main thread: the results are recorded there.
        if (app)
            QMetaObject::invokeMethod(app, [this, written] { recordImported(written); }, Qt::QueuedConnection);
    });
}

// Merges the whole batch before one save, where setFavicon would rewrite the file for each icon.
void FaviconManager::recordImported(const QMap<QString, QString>& hostToPath)
{
    for (auto it = hostToPath.cbegin(); it != hostToPath.cend(); ++it)
        favicons.insert(it.key(), it.value());
    saveFavicons();
}

// The map is emptied first, so a file that cannot be read leaves an empty index.
void FaviconManager::loadFavicons()
{
    favicons.clear();
    QJsonObject root;
    if (StoreFile::readObject(path, &root) != StoreFile::Read::Read)
        return;
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        if (!it.key().isEmpty())
            favicons.insert(it.key(), it.value().toString());
    }
}

void FaviconManager::saveFavicons()
{
    QJsonObject root;
    for (auto it = favicons.cbegin(); it != favicons.cend(); ++it)
        root.insert(it.key(), it.value());
    StoreFile::write(path, QJsonDocument(root).toJson(QJsonDocument::Compact));
}
