/*
 * Maps a site key to a zoom factor in memory and mirrors the map to a JSON object on disk. The
 * constructor prepares the folder and loads the file; after that getScale reads memory alone,
 * while setScale changes the map and then writes it out. Both derive the key through scaleKey, so
 * a factor set on one page of a host is found from its other pages.
 */
#include "BrowserScaleMgr.h"

#include "paths.h"
#include "StoreFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <atomic>
#include <mutex>

namespace {
std::atomic<BrowserScaleMgr*> g_instance{nullptr};
std::mutex g_instanceMutex;
} // namespace

BrowserScaleMgr* BrowserScaleMgr::instance()
{
    if (!g_instance) {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        if (!g_instance)
            g_instance = new BrowserScaleMgr();
    }
    return g_instance;
}

BrowserScaleMgr::BrowserScaleMgr()
{
    // Dropped at quit; a later instance() call starts over from the file.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            // compare_exchange_strong needs an lvalue it may overwrite, hence the copy of this.
            // The pointer is emptied before the delete, so instance() cannot return the dying
            // object.
            BrowserScaleMgr* self = this;
            if (g_instance.compare_exchange_strong(self, nullptr))
                delete this;
        });
    }
    const QString folder = QString::fromStdString(GetAppDataPath());
    // Owner-only rights are set just on a folder created here; an existing one keeps its own.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    path = folder + QDir::separator() + QStringLiteral("browser_scale");
    if (QFileInfo(path).isFile())
        loadScales();
}

BrowserScaleMgr::~BrowserScaleMgr() { qInfo() << "BrowserScaleMgr::~BrowserScaleMgr"; }

QString BrowserScaleMgr::scaleKey(const QString& url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    // A local file has no host to group by, so its whole address is the key.
    if (parsed.isLocalFile())
        return parsed.toString();
    return parsed.host(QUrl::FullyDecoded);
}

double BrowserScaleMgr::getScale(const QString& url) const
{
    if (url.isEmpty())
        return 0;
    const QString key = scaleKey(url);
    return key.isEmpty() ? 0 : scales.value(key, 0);
}

void BrowserScaleMgr::setScale(const QString& url, double factor)
{
    if (url.isEmpty())
        return;
    const QString key = scaleKey(url);
    if (key.isEmpty())
        return;
    scales.insert(key, factor);
    if (!saveScales())
        qWarning() << "BrowserScaleMgr::setScale" << "the zoom file was not written; the factor is kept until the next write";
}

void BrowserScaleMgr::loadScales()
{
    scales.clear();
    // A file that does not parse is kept aside, so the next write does not replace what it held.
    QJsonObject root;
    // The map is already cleared, so a failed read leaves no factors.
    if (StoreFile::readObject(path, &root) != StoreFile::Read::Read)
        return;
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        // A value that is not a number becomes 0, which getScale also returns for an unknown site.
        if (!it.key().isEmpty())
            scales.insert(it.key(), it.value().toDouble());
    }
}

bool BrowserScaleMgr::saveScales() const
{
    QJsonObject root;
    for (auto it = scales.cbegin(); it != scales.cend(); ++it)
        root.insert(it.key(), it.value());
    return StoreFile::write(path, QJsonDocument(root).toJson(QJsonDocument::Compact));
}
