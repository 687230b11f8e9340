/*
 * Stores a package list as a JSON array in the application's data folder and turns such text back
 * into records. Reading works on text, so loading the file is up to the caller.
 */
#include "ForceUpgradeConfig.h"

#include "paths.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

QString forceUpgradeConfigPath()
{
    return QString::fromStdString(GetAppDataPath()) + QDir::separator() + QStringLiteral("force_upgrade_config.json");
}

void writeForceUpgradeConfig(const QString& path, const QList<UpgradeInfo*>& list)
{
    // An existing file is left as it is, not emptied.
    if (list.isEmpty())
        return;
    QJsonArray array;
    for (const UpgradeInfo* info : list)
        array.append(info->toJson());
    const QByteArray json = QJsonDocument(array).toJson();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A reader at the next start sees the old file or the whole new one.
    QSaveFile file(path);
    // A short write skips commit(), and QSaveFile then discards its temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        qWarning() << "writeForceUpgradeConfig: not written" << path;
}

bool readPackageList(const QString& text, QList<UpgradeInfo*>& list)
{
    if (text.isEmpty())
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isArray()) {
        for (const QJsonValue& element : doc.array())
            list.append(new UpgradeInfo(UpgradeInfo::fromJson(element.toObject())));
    }
    // Text that is not a JSON array also ends here with list unchanged, so callers must check list
    // as well.
    return true;
}
