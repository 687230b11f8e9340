/*
 * Reads plugin metadata and the in-use registry from JSON, checks a plugin's key and orders
 * version texts. The readers write into the caller's map or PluginInfo and return early on input
 * they can't use, so whatever they haven't reached keeps its old value. The key check depends on
 * readMetaData having run first, since it works from the IID, class name and key stored there.
 */
#include "PluginReaders.h"

#include "PluginKey.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QVector>

namespace PluginReaders {

QString appDataFolder()
{
    return appDataFolderFor(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                            QCoreApplication::applicationName());
}

// With location "/data/Viewer/Viewer" and name "Viewer" the first match is at 6, which leaves
// "/data/" and gives "/data/Viewer/". A location without the name is kept whole and the name
// appended.
QString appDataFolderFor(const QString& location, const QString& applicationName)
{
    // An empty name would match at position 0 and cut the whole location away.
    if (applicationName.isEmpty())
        return location;
    QString folder = location;
    const int at = folder.indexOf(applicationName);
    if (at >= 0)
        folder = folder.left(at);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + applicationName + QLatin1Char('/');
}

QString registryPath()
{
    return appDataFolder() + QStringLiteral("/config/pluginsManager.json");
}

void readUsedStates(const QString& registryFile, QMap<QString, bool>& map)
{
    QFile file(registryFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = file.readAll();
    file.close();
    if (content.isEmpty())
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(content);
    if (!doc.isArray())
        return;
    for (const QJsonValue& element : doc.array()) {
        if (!element.isObject())
            continue;
        const QJsonObject o = element.toObject();
        // A repeated id takes the last flag, and a flag that is missing or not a boolean counts as
        // false. Going through QVariant turns a numeric id into text.
        map.insert(o.value(QStringLiteral("id")).toVariant().toString(),
                   o.value(QStringLiteral("isUsed")).toBool(false));
    }
}

void readMetaData(QPluginLoader* loader, PluginInfo& info)
{
    if (!loader)
        return;
    const QJsonObject meta = loader->metaData();
    info.IID = meta.value(QStringLiteral("IID")).toString();
    info.className = meta.value(QStringLiteral("className")).toString();
    info.fileName = loader->fileName();
    const QJsonValue data = meta.value(QStringLiteral("MetaData"));
    // Without a MetaData object only the IID, class name and file name are new; the rest of info
    // stays as it was.
    if (!data.isObject())
        return;
    const QJsonObject o = data.toObject();
    info.descripe = o.value(QStringLiteral("descripe")).toString();
    info.pluginName = o.value(QStringLiteral("pluginName")).toString();
    info.version = o.value(QStringLiteral("version")).toString();
    info.publishTime = o.value(QStringLiteral("publishTime")).toString();
    info.updateTime = o.value(QStringLiteral("updateTime")).toString();
    info.targetName = o.value(QStringLiteral("targetName")).toString();
    info.alias = o.value(QStringLiteral("alias")).toString();
    // Cleared first, so that a reused info doesn't keep its former icon when none can be decoded
    // here.
    info.icon = QPixmap();
    const QByteArray icon = QByteArray::fromBase64(o.value(QStringLiteral("icon")).toString().toLocal8Bit());
    // Pixmaps exist only on the GUI thread.
    if (!icon.isEmpty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        info.icon.loadFromData(icon);
    info.isSystemPlugin = o.value(QStringLiteral("isSystemPlugin")).toBool(false);
    info.key = o.value(QStringLiteral("key")).toString().toLocal8Bit();
}

QByteArray pluginKeyDigest(const QByteArray& iid, const QByteArray& className)
{
    return ExpectedPluginKey(iid, className);
}

bool isGenuine(const PluginInfo& info)
{
    return !info.key.isEmpty() && info.key == pluginKeyDigest(info.IID.toLocal8Bit(), info.className.toLocal8Bit());
}

namespace {

bool numericParts(const QString& text, QVector<qulonglong>* parts)
{
    if (text.isEmpty())
        return false;
    // Parts are appended as they are read, so after a failure the vector holds a partial result
    // that must not be used. An empty part, as in "1..2", fails the conversion.
    for (const QString& part : text.split(QLatin1Char('.'))) {
        bool ok = false;
        const qulonglong n = part.toULongLong(&ok);
        if (!ok)
            return false;
        parts->append(n);
    }
    return true;
}

} // namespace

int compareVersions(const QString& a, const QString& b)
{
    QVector<qulonglong> pa;
    QVector<qulonglong> pb;
    if (numericParts(a, &pa) && numericParts(b, &pb)) {
        // Missing parts count as 0: "1.0" equals "1.0.0.0".
        const int n = qMax(pa.size(), pb.size());
        for (int i = 0; i < n; ++i) {
            const qulonglong x = i < pa.size() ? pa[i] : 0;
            const qulonglong y = i < pb.size() ? pb[i] : 0;
            if (x != y)
                return x < y ? -1 : 1;
        }
        return 0;
    }
    // One non-numeric version puts both on text comparison: "1.10b" is below "1.9", since '1'
    // sorts before '9' at the third character.
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace PluginReaders
