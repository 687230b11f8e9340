/*
 * Holds the visits newest first and passes the list to a worker thread that writes it. Adding or
 * removing a visit calls save(), which waits for the previous write, hands over the records and
 * starts the worker again. The worker's finished signal comes back through the event loop to
 * writerFinished(), which on failure tells the notifier and arms a timer that calls save() once
 * more. The file is loaded before instance() publishes the object, and release() lets a running
 * write end before the records are freed.
 */
#include "HistoryManager.h"

#include "HistoryInfo.h"
#include "HistoryManagerThread.h"
#include "file_utils.h"
#include "paths.h"
#include "StoreFile.h"

#include <QDebug>
#include <QDir>
#include <QTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <atomic>
#include <mutex>

namespace {
std::atomic<HistoryManager*> g_instance{nullptr};
std::mutex g_instanceMutex;
// Kept outside the instance, so both settings can be made before the first instance() and outlast
// release().
std::function<void(const QString&)> g_saveFailedNotifier;
int g_retryIntervalMs = 0;

// Accepts two forms: text such as "2024-01-02 03:04:05", read as local time, or a number of
// seconds since 1970. A fraction such as 1.5, a number beyond 32 bits or a missing value becomes
// second 0.
QDateTime timeOf(const QJsonValue& value)
{
    if (value.isString())
        return QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const double secs = value.toDouble(0);
    const bool whole = std::floor(secs) == secs && secs >= std::numeric_limits<qint32>::min()
                       && secs <= std::numeric_limits<qint32>::max();
    // In UTC, like the visits the main window records: the same instant as local time, without a
    // time-zone conversion for each of many records.
    return QDateTime::fromSecsSinceEpoch(whole ? qint64(secs) : 0, Qt::UTC);
}
} // namespace

HistoryManager::HistoryManager()
    : path_(QString::fromStdString(GetAppDataPath()) + QDir::separator() + QStringLiteral("history")),
      retry_(new QTimer(this))
{
    // Single shot: a retry that fails arms the timer again through writerFinished().
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &HistoryManager::save);
}

void HistoryManager::setSaveFailedNotifier(std::function<void(const QString&)> notifier)
{
    g_saveFailedNotifier = std::move(notifier);
}

void HistoryManager::setRetryIntervalForTesting(int ms)
{
    g_retryIntervalMs = ms;
}

// The visits stay in memory when a write fails: they are written by the next write that works,
// the next visit's or the retry's, whichever comes first.
void HistoryManager::writerFinished()
{
    // The signal is queued, so save() may have restarted the worker before this runs. The result
    // is then not ready, and that newer write will send its own signal.
    if (!writer_ || writer_->isRunning())
        return;
    if (writer_->succeeded()) {
        retry_->stop();
        if (failureTold_)
            qInfo() << "HistoryManager: the history is written again";
        failureTold_ = false;
        return;
    }
    if (!failureTold_) {
        failureTold_ = true;
        if (g_saveFailedNotifier)
            g_saveFailedNotifier(path_);
    }
    // A retry already pending keeps its time; otherwise frequent failing visits would push it back
    // again and again.
    if (!retry_->isActive())
        retry_->start(g_retryIntervalMs > 0 ? g_retryIntervalMs : kRetryIntervalMs);
}

// The wait must come first: a QThread must not be destroyed while it runs.
HistoryManager::~HistoryManager()
{
    qInfo() << "HistoryManager::~HistoryManager";
    waitForWriter();
    delete writer_;
    qDeleteAll(records_);
}

HistoryManager* HistoryManager::instance()
{
    if (!g_instance) {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        if (!g_instance) {
            auto* manager = new HistoryManager();
            manager->loadHistory();
            g_instance = manager;
        }
    }
    return g_instance;
}

void HistoryManager::release()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    delete g_instance.exchange(nullptr);
}

// The scan relies on the newest-first order: the first record more than kMergeSeconds older ends
// it, as those behind it are older still. With a record at second 1000, a visit at 11000 folds
// into it and one at 11001 becomes a new record. A folded record takes the new time and moves to
// the front but keeps its title and icon. The caller must not use info afterwards, since folding
// deletes it.
void HistoryManager::addHistory(HistoryInfo* info)
{
    if (!info)
        return;
    const qint64 secs = info->time.toSecsSinceEpoch();
    bool merged = false;
    for (int i = 0; i < records_.size(); ++i) {
        HistoryInfo* record = records_.at(i);
        if (secs - record->time.toSecsSinceEpoch() > kMergeSeconds)
            break;
        if (record->address == info->address) {
            record->time = info->time;
            records_.move(i, 0);
            delete info;
            merged = true;
            break;
        }
    }
    if (!merged) {
        records_.prepend(info);
        if (!titles_.contains(info->address))
            titles_.insert(info->address, info->title);
    }
    save();
    emit historyChanged();
}

// Stops at the first match, so older visits of the address stay. The record is deleted, which
// leaves pointers to it from an earlier records() call dangling.
void HistoryManager::removeHistory(const QString& address)
{
    for (int i = 0; i < records_.size(); ++i) {
        if (records_.at(i)->address == address) {
            delete records_.takeAt(i);
            // Written now: a removed visit must not come back after a restart.
            save();
            return;
        }
    }
}

void HistoryManager::removeHistory(const QString& address, const QDateTime& time)
{
    for (int i = 0; i < records_.size(); ++i) {
        const HistoryInfo* record = records_.at(i);
        if (record->address == address && record->time == time) {
            delete records_.takeAt(i);
            save();
            return;
        }
    }
}

void HistoryManager::clearHistory()
{
    // A write still running could otherwise create the file again after its removal.
    waitForWriter();
    qDeleteAll(records_);
    records_.clear();
    file_utils::removeFile(path_);
}

// Replaces the records in memory; a file that cannot be read leaves the list empty.
void HistoryManager::loadHistory()
{
    qDeleteAll(records_);
    records_.clear();
    QJsonObject root;
    if (StoreFile::readObject(path_, &root) == StoreFile::Read::Read) {
        const QJsonValue version = root.value(QStringLiteral("version"));
        if (version.isString())
            version_ = version.toString();
        const QJsonArray data = root.value(QStringLiteral("data")).toArray();
        records_.reserve(data.size());
        titles_.reserve(data.size());
        for (const QJsonValue& value : data) {
            const QJsonObject item = value.toObject();
            auto* info = new HistoryInfo();
            info->time = timeOf(item.value(QStringLiteral("time")));
            info->iconName = item.value(QStringLiteral("iconName")).toString();
            info->title = item.value(QStringLiteral("title")).toString();
            info->address = item.value(QStringLiteral("address")).toString();
            // Appending keeps the file's order, which addHistory() needs to be newest first.
            records_.append(info);
            if (!titles_.contains(info->address))
                titles_.insert(info->address, info->title);
        }
    }
    qInfo() << "HistoryManager::loadHistory" << records_.size();
}

// Returns at once when nothing has been saved yet or the worker is idle.
void HistoryManager::waitForWriter()
{
    if (writer_)
        writer_->wait();
}

void HistoryManager::save()
{
    if (!writer_) {
        writer_ = new HistoryManagerThread(path_);
        connect(writer_, &QThread::finished, this, &HistoryManager::writerFinished, Qt::QueuedConnection);
    }
    // Needed before both calls below: the records must not be swapped under a running write, and
    // start() does nothing on a running thread, so the new list would go unwritten. The caller is
    // held up for as long as the previous write takes.
    waitForWriter();
    writer_->setRecords(records_);
    writer_->start(QThread::InheritPriority);
}
