#include "HistoryManagerThread.h"

#include "CheckedWrite.h"
#include "HistoryInfo.h"
#include "IniSettingsFormat.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

HistoryManagerThread::HistoryManagerThread(const QString& path, QObject* parent) : QThread(parent), path(path) {}

HistoryManagerThread::~HistoryManagerThread()
{
    requestInterruption();
    quit();
    wait();
}

void HistoryManagerThread::setRecords(const QList<HistoryInfo*>& records)
{
    entries.clear();
    entries.reserve(records.size());
    for (const HistoryInfo* info : records)
        entries.append({info->address, info->iconName, info->time.toSecsSinceEpoch(), info->title});
}

QByteArray HistoryManagerThread::serialize(const QString& version, const QVector<Entry>& entries)
{
    QJsonArray data;
    for (const Entry& entry : entries) {
        QJsonObject item;
        item.insert(QStringLiteral("address"), entry.address);
        item.insert(QStringLiteral("iconName"), entry.iconName);
        item.insert(QStringLiteral("time"), double(entry.time));
        item.insert(QStringLiteral("title"), entry.title);
        data.append(item);
    }
    QJsonObject root;
    root.insert(QStringLiteral("data"), data);
    root.insert(QStringLiteral("version"), version);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void HistoryManagerThread::run() { succeeded_ = writeFileAtomically(path, serialize(version, entries)); }

HistoryManagerThread::ReadResult HistoryManagerThread::readObject(const QString& path, QJsonObject* object)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "cannot open" << path;
        return ReadResult::Missing;
    }
    const QByteArray data = file.readAll();
    file.close();
    if (data.isEmpty())
        return ReadResult::Missing;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        *object = doc.object();
        return ReadResult::Read;
    }
    IniSettingsFormat::keepAside(path, error.error != QJsonParseError::NoError ? error.errorString()
                                                                             : QStringLiteral("not a JSON object"));
    return ReadResult::KeptAside;
}

bool HistoryManagerThread::writeFileAtomically(const QString& path, const QByteArray& data)
{
    // The data folder may not exist yet on a first run.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "cannot write" << path << file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString error;
    if (!checked_write::writeAll(file, data, &error) || !file.commit()) {
        qWarning() << "cannot write" << path << (error.isEmpty() ? file.errorString() : error);
        file.cancelWriting();
        return false;
    }
    return true;
}
