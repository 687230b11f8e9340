/*
 * Turns copied history records into compact JSON and writes it on a worker thread: setRecords()
 * fills the entries, start() leads to run(), and succeeded_ keeps the outcome.
 */
#include "HistoryManagerThread.h"

#include "HistoryInfo.h"
#include "StoreFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

HistoryManagerThread::HistoryManagerThread(const QString& path, QObject* parent) : QThread(parent), path(path) {}

HistoryManagerThread::~HistoryManagerThread()
{
    requestInterruption();
    quit();
    // Blocks until run() has returned. run() reads entries and path, which are destroyed after
    // this body, so a write in progress has to end first.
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
        // JSON numbers are handled as doubles, which hold whole seconds exactly up to 2^53.
        item.insert(QStringLiteral("time"), double(entry.time));
        item.insert(QStringLiteral("title"), entry.title);
        data.append(item);
    }
    QJsonObject root;
    root.insert(QStringLiteral("data"), data);
    root.insert(QStringLiteral("version"), version);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void HistoryManagerThread::run() { succeeded_ = StoreFile::write(path, serialize(version, entries)); }
