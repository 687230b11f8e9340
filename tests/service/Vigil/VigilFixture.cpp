/*
 * Sets up the process-wide state the service tests share and makes their input data. useServices()
 * has to run before upgradeRecordPath() or upgradeRecord() is used, because it moves the temporary
 * folder that the record's path is built from.
 */
#include "VigilFixture.h"

#include "Config.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QBuffer>

namespace vigiltest {

void useServices(const QString& base)
{
    // Temporary folders of this test's own, not shared with tests running beside it.
    const QString tmp = QDir::homePath() + QStringLiteral("/tmp");
    QDir().mkpath(tmp);
    // Qt looks up TMPDIR when asked for the temporary folder, and programs started from the test
    // inherit it, so both end up in the same place.
    qputenv("TMPDIR", QFile::encodeName(tmp));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    Config::setUpgradeServiceUrl(base);
    Config::setCollectServiceUrl(base);
}

QString md5(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// The caller owns the returned record. A digest other than the marker "<body>" goes in unchanged,
// which is how a test gets a package whose digest does not match.
UpgradeInfo* package(int versionCode, const QString& url, const QByteArray& body, int versionType, const QString& digest)
{
    auto* info = new UpgradeInfo();
    info->versionCode = versionCode;
    info->versionName = QStringLiteral("1.0.%1").arg(versionCode);
    info->title = QStringLiteral("Korvanta %1").arg(versionCode);
    info->newFeature = QStringLiteral("Notes of %1").arg(versionCode);
    info->url = url;
    info->versionType = versionType;
    info->fileSize = body.size();
    info->md5 = digest == QLatin1String("<body>") ? md5(body) : digest;
    return info;
}

QByteArray zip(const QList<QPair<QString, QByteArray>>& entries)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        // The block closes the archive before the buffer is read: a zip's directory is written at
        // its end, on close.
        QuaZip archive(&buffer);
        archive.open(QuaZip::mdCreate);
        for (const auto& entry : entries) {
            QString name = entry.first;
            const bool link = name.endsWith(QLatin1Char('@'));
            if (link)
                name.chop(1);
            QuaZipNewInfo info(name);
            // The upper 16 bits hold the Unix mode: 0120777 is a symbolic link, 0100644 a regular
            // file. For a link, the entry's content is the target path.
            info.externalAttr = (link ? 0120777u : 0100644u) << 16;
            QuaZipFile file(&archive);
            file.open(QIODevice::WriteOnly, info);
            file.write(entry.second);
            file.close();
        }
        archive.close();
    }
    return buffer.data();
}

QByteArray noise(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    // Seeded with the size, so the same size gives the same bytes in every run.
    QRandomGenerator generator(size);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>(generator.generate() & 0xff);
    return data;
}

QString upgradeRecordPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/upgrade-record.json");
}

QJsonObject upgradeRecord()
{
    // A file that is absent or not yet complete JSON gives an empty object, so a test can poll
    // until the record is no longer empty.
    QFile file(upgradeRecordPath());
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList filesBelow(const QString& folder)
{
    QStringList names;
    // Hidden brings in dot files, and System brings in links whose target does not exist, which
    // would otherwise be passed over.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    // Directory order is not defined, so sorting is what makes the list comparable.
    names.sort();
    return names;
}

} // namespace vigiltest
