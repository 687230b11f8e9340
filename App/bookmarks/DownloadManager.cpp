/*
 * Owns the download records, hands out their ids and keeps them in one JSON file. The constructor
 * loads the file; adding and removing records passes a full snapshot of the list to a background
 * thread, which writes the newest one. saveDownloads writes on the calling thread and, like the
 * destructor, first waits for that thread to finish. It also chooses target and temporary paths,
 * moves a finished file into place and keeps the engine callbacks that cancelAll needs to stop
 * transfers.
 */
#include "DownloadManager.h"

#include "paths.h"
#include "StoreFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {
std::atomic<DownloadManager *> g_instance{nullptr};
std::mutex g_instanceMutex;

void destroyInstance()
{
    // Empties the pointer and takes the object in one step; deleting null does nothing, so a
    // second call is harmless.
    delete g_instance.exchange(nullptr);
}

// A whole number of the JSON value within qint64, else 0.
qint64 wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // The limits lie just inside the qint64 range of about 9.22e18, so the cast below cannot
    // overflow. 12.5 and values beyond the limits give 0.
    if (!std::isfinite(d) || std::floor(d) != d || d < -9.2e18 || d > 9.2e18)
        return 0;
    return qint64(d);
}

QString fileNamePart(const QString &path) { return QFileInfo(path).fileName(); }
} // namespace

DownloadManager *DownloadManager::instance()
{
    if (!g_instance) {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        // Tested again under the lock, as another thread may have created the manager in the
        // meantime.
        if (!g_instance) {
            const QString folder = QString::fromStdString(GetAppDataPath());
            g_instance = new DownloadManager(QDir(folder).filePath(QStringLiteral("download")));
            // Freed with the application object, after the list model has let go of the records.
            if (QCoreApplication::instance())
                qAddPostRoutine(destroyInstance);
        }
    }
    return g_instance;
}

// The background writer's state, shared with its thread, which may outlive a burst of writes.
struct DownloadManager::Writer {
    // Guards the fields below. The writer thread releases it during the file write, so callers do
    // not wait for the disk.
    std::mutex mutex;
    std::condition_variable idle;
    // A single slot: a newer snapshot replaces one not yet written. That loses nothing, because
    // each holds the whole list.
    QByteArray pending;
    bool hasPending = false;
    bool running = false;
};

DownloadManager::DownloadManager(const QString &path) : writer_(std::make_shared<Writer>()), path_(path)
{
    // Registered by name so that queued signals can carry these types.
    qRegisterMetaType<DownLoadItemInfo>("DownLoadItemInfo");
    qRegisterMetaType<DownLoadItemInfo *>("DownLoadItemInfo*");
    loadDownloads();
}

DownloadManager::~DownloadManager()
{
    qDebug() << "DownloadManager::~DownloadManager";
    // The writer thread is detached and would be cut off at process exit; waiting lets the last
    // snapshot reach the disk.
    waitForWrites();
    qDeleteAll(items_);
    items_.clear();
    callbacks_.clear();
}

DownLoadItemInfo *DownloadManager::findItemByDid(uint did) const
{
    if (did == 0)
        return nullptr;
    for (DownLoadItemInfo *item : items_)
        if (item->did == did)
            return item;
    return nullptr;
}

DownLoadItemInfo *DownloadManager::findItemById(int id) const
{
    // 0 stands for a record without an id yet, so it must match nothing; addOrUpdateItem then
    // treats such a record as new.
    if (id == 0)
        return nullptr;
    for (DownLoadItemInfo *item : items_)
        if (item->id == id)
            return item;
    return nullptr;
}

DownLoadItemInfo *DownloadManager::addOrUpdateItem(DownLoadItemInfo *item)
{
    if (!item || item->url.isEmpty())
        return nullptr;
    // For a known id the values are copied and the caller's object stays the caller's. A new
    // record is taken over as it is, and the manager deletes it later. Callers must go on with the
    // returned pointer.
    if (DownLoadItemInfo *stored = findItemById(item->id)) {
        if (stored != item) {
            stored->url = item->url;
            stored->time = item->time;
            stored->tb = item->tb;
            stored->crb = item->crb;
            stored->rb = item->rb;
            stored->filepath = item->filepath;
            stored->isValid = item->isValid;
            stored->isPaused = item->isPaused;
            stored->isComplete = item->isComplete;
            stored->isCanceled = item->isCanceled;
            stored->isResumed = item->isResumed;
        }
        return stored;
    }
    // loadDownloads raises maxId_ to the highest id it reads, so a new record does not reuse a
    // loaded one. An unknown id brought along by the item is overwritten.
    item->id = ++maxId_;
    items_.prepend(item);
    return item;
}

DownLoadItemInfo *DownloadManager::addOrUpdateItemAndSave(DownLoadItemInfo *item)
{
    if (!item || item->url.isEmpty())
        return nullptr;
    // Has to be asked first: afterwards a new record has its id and would look known too.
    const bool known = findItemById(item->id) != nullptr;
    DownLoadItemInfo *stored = addOrUpdateItem(item);
    // addOrUpdateItem leaves the stored icon alone, so it is copied here, before the snapshot is
    // taken.
    if (known && stored != item)
        stored->icon = item->icon;
    writeInBackground();
    return stored;
}

void DownloadManager::removeItemById(int id)
{
    DownLoadItemInfo *item = findItemById(id);
    if (!item)
        return;
    items_.removeOne(item);
    delete item;
    writeInBackground();
}

void DownloadManager::removeFinished()
{
    QList<DownLoadItemInfo *> kept;
    for (DownLoadItemInfo *item : qAsConst(items_)) {
        // Paused downloads survive too if isInProgress is still set. The other records are freed,
        // so no pointer to them may be used afterwards.
        if (item->isInProgress && !item->filepath.isEmpty())
            kept << item;
        else
            delete item;
    }
    items_ = kept;
    writeInBackground();
}

void DownloadManager::cancelAll()
{
    for (DownLoadItemInfo *item : qAsConst(items_)) {
        item->isCanceled = true;
        item->isInProgress = false;
    }
    // Marking the records alone would leave the engine writing files nobody waits for.
    const auto handles = callbacks_;
    // The loop below walks the copy, so a Cancel that leads back into this object cannot disturb
    // it.
    callbacks_.clear();
    qInfo() << "DownloadManager::cancelAll" << handles.size();
    for (const CefRefPtr<CefDownloadItemCallback> &callback : handles)
        if (callback)
            callback->Cancel();
}

int DownloadManager::downloadingCount() const
{
    int count = 0;
    // Counts by what has not ended: a paused download is included, while a failed one is not,
    // since completeDownload clears isValid.
    for (const DownLoadItemInfo *item : items_)
        if (item->isValid && !item->isComplete && !item->isCanceled)
            ++count;
    return count;
}

void DownloadManager::setCallback(uint id, CefRefPtr<CefDownloadItemCallback> callback)
{
    callbacks_.insert(id, callback);
}

CefRefPtr<CefDownloadItemCallback> DownloadManager::getCallback(uint id) const
{
    // An unknown id gives a null reference, which the caller has to test.
    return callbacks_.value(id);
}

QString DownloadManager::uniqueFilePath(const QString &path) const
{
    // The lowest free number: records of a name downloaded again (a replaced file) leave no gaps.
    int count = 0;
    const QFileInfo proposed(path);
    const QString folder = proposed.absolutePath();
    // Only the last suffix is split off: "a.tar.gz" becomes "a.tar(1).gz", and "README" becomes
    // "README(1)".
    const QString base = proposed.suffix().isEmpty() ? proposed.fileName() : proposed.completeBaseName();
    const QString suffix = proposed.suffix();
    auto named = [&](int n) {
        if (n == 0)
            return path;
        const QString name = suffix.isEmpty() ? QStringLiteral("%1(%2)").arg(base).arg(n)
                                              : QStringLiteral("%1(%2).%3").arg(base).arg(n).arg(suffix);
        return QDir::toNativeSeparators(folder + QDir::separator() + name);
    };
    // A running download's target is not on disk until it completes; a file without a record
    // is not ours to replace.
    auto taken = [&](const QString &candidate) {
        // exists() follows links and is false for one whose target is gone, so links are tested
        // separately; otherwise such a name would pass as free.
        if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink())
            return true;
        for (const DownLoadItemInfo *item : items_)
            if (item->isInProgress && item->filepath == candidate)
                return true;
        return false;
    };
    QString candidate = named(count);
    while (taken(candidate))
        candidate = named(++count);
    return candidate;
}

QString DownloadManager::tempFilePath(const QString &path, uint did)
{
    const QString folder = QFileInfo(path).absolutePath();
    // The seconds and the did together keep two downloads started in the same second apart. Being
    // in the target's folder, the file can later be renamed into place without being copied to
    // another file system.
    const QString name = QStringLiteral("%1-%2.ssdl").arg(QDateTime::currentSecsSinceEpoch()).arg(did);
    return QDir::toNativeSeparators(folder + QDir::separator() + name);
}

DownloadManager::Completion DownloadManager::completeDownload(DownLoadItemInfo *record, DownLoadItemInfo *report)
{
    // A second completion report for the same record stops here, before it could rename again.
    if (!record || !report || record->isComplete)
        return Completion::AlreadyDone;
    // The report names the file the data was written to, the record the name it shall end up with.
    const QString tempPath = report->filepath;
    const QString target = record->filepath;
    // One rename: the target is replaced only by a whole file, and a failure loses nothing.
    const QByteArray from = QFile::encodeName(QDir::fromNativeSeparators(tempPath));
    const QByteArray to = QFile::encodeName(QDir::fromNativeSeparators(target));
    // Empty names are ruled out first, so rename runs only with two real paths.
    const bool renamed = !tempPath.isEmpty() && !target.isEmpty() && std::rename(from.constData(), to.constData()) == 0;
    if (!renamed) {
        // errno is meaningful only if rename ran, so an empty name gets its own text. It must be
        // read before another call can overwrite it.
        const QString why = tempPath.isEmpty() || target.isEmpty() ? QStringLiteral("no file named")
                                                                   : QString::fromLocal8Bit(std::strerror(errno));
        qWarning() << "DownloadManager::completeDownload" << "the finished download stays at" << tempPath
                   << "; it could not replace" << target << ":" << why;
        // Both are marked, as the caller may go on with either. Cleared flags make the row read as
        // deleted and drop it from downloadingCount.
        for (DownLoadItemInfo *d : {record, report}) {
            d->isValid = false;
            d->isComplete = false;
            d->isInProgress = false;
        }
        return Completion::Failed;
    }
    record->isComplete = true;
    record->isInProgress = false;
    record->fileName = fileNamePart(target);
    return Completion::Done;
}

void DownloadManager::loadDownloads()
{
    qDeleteAll(items_);
    items_.clear();
    version_.clear();
    keepFile_ = false;
    QJsonObject root;
    const auto read = StoreFile::readObject(path_, &root);
    if (read == StoreFile::Read::KeptAside && QFileInfo::exists(path_)) {
        // Could not be moved aside: it stays as it is until someone looks at it.
        qWarning() << "DownloadManager::loadDownloads" << "an unreadable" << path_ << "is kept; the records are not saved";
        // While this is set, saveDownloads and writeInBackground both refuse to write, so the file
        // on disk stays untouched until a later load clears it.
        keepFile_ = true;
    }
    if (read != StoreFile::Read::Read)
        return;
    // Not interpreted here; recordsText writes the same text back.
    if (root.value(QStringLiteral("version")).isString())
        version_ = root.value(QStringLiteral("version")).toString();
    const QJsonValue data = root.value(QStringLiteral("data"));
    if (!data.isArray())
        return;
    for (const QJsonValue &element : data.toArray()) {
        const QJsonObject o = element.toObject();
        const QString url = o.value(QStringLiteral("url")).toString();
        const QString filepath = o.value(QStringLiteral("filepath")).toString();
        const QString ofilepath = o.value(QStringLiteral("ofilepath")).toString();
        // An entry lacking one of these is dropped, and the next save removes it from the file
        // too. recordsText applies the same test.
        if (url.isEmpty() || filepath.isEmpty() || ofilepath.isEmpty())
            continue;
        auto *item = new DownLoadItemInfo;
        const QJsonValue time = o.value(QStringLiteral("time"));
        // The time may be text or seconds since the epoch; recordsText writes seconds, so text is
        // converted at the next save.
        if (time.isString())
            item->time = QDateTime::fromString(time.toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        else
            item->time = QDateTime::fromSecsSinceEpoch(wholeNumber(time));
        item->tb = wholeNumber(o.value(QStringLiteral("tb")));
        item->rb = wholeNumber(o.value(QStringLiteral("rb")));
        item->crb = wholeNumber(o.value(QStringLiteral("crb")));
        const qint64 id = wholeNumber(o.value(QStringLiteral("id")));
        // Checked before narrowing, so a huge number becomes 0, which findItemById does not find,
        // instead of wrapping round to some other id.
        item->id = id >= INT_MIN && id <= INT_MAX ? int(id) : 0;
        item->url = url;
        item->filepath = filepath;
        item->ofilepath = ofilepath;
        item->fileName = fileNamePart(filepath);
        item->icon = o.value(QStringLiteral("icon")).toString().toLocal8Bit();
        const QFileInfo file(filepath);
        // Not read from the file but taken from the disk: a record whose target is missing, such
        // as a download cut short by quitting, comes back neither valid nor complete.
        item->isValid = item->isComplete = file.isFile();
        maxId_ = qMax(maxId_, item->id);
        // Appending keeps the order of the file, while addOrUpdateItem puts new records in front.
        items_.append(item);
    }
}

QByteArray DownloadManager::recordsText() const
{
    QJsonArray data;
    for (const DownLoadItemInfo *item : items_) {
        if (item->url.isEmpty() || item->filepath.isEmpty() || item->ofilepath.isEmpty())
            continue;
        QJsonObject o;
        // JSON numbers are doubles, which are exact for whole numbers up to 2^53, about 9 million
        // gigabytes.
        o.insert(QStringLiteral("crb"), double(item->crb));
        o.insert(QStringLiteral("filepath"), item->filepath);
        o.insert(QStringLiteral("icon"), QString::fromLocal8Bit(item->icon));
        o.insert(QStringLiteral("id"), item->id);
        o.insert(QStringLiteral("ofilepath"), item->ofilepath);
        o.insert(QStringLiteral("rb"), double(item->rb));
        o.insert(QStringLiteral("tb"), double(item->tb));
        // A missing time is stored as 0 and loads again as the start of the epoch.
        o.insert(QStringLiteral("time"), double(item->time.isValid() ? item->time.toSecsSinceEpoch() : 0));
        o.insert(QStringLiteral("url"), item->url);
        data.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("data"), data);
    root.insert(QStringLiteral("version"), version_);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

bool DownloadManager::saveDownloads() const
{
    if (keepFile_) {
        qWarning() << "DownloadManager::saveDownloads" << "not written over the unreadable" << path_;
        return false;
    }
    // A background write still pending holds older records: it must not land after this one.
    waitForWrites();
    if (!StoreFile::write(path_, recordsText())) {
        qWarning() << "DownloadManager::saveDownloads" << "the records were not written to" << path_;
        return false;
    }
    return true;
}

void DownloadManager::writeInBackground() const
{
    if (keepFile_) {
        qWarning() << "DownloadManager::saveDownloads" << "not written over the unreadable" << path_;
        return;
    }
    std::lock_guard<std::mutex> lock(writer_->mutex);
    // The text is built on the calling thread, so the writer thread does not touch the records
    // while they change.
    writer_->pending = recordsText();
    writer_->hasPending = true;
    // The running thread checks hasPending again after each write and picks this up. Three calls
    // during one write lead to one more write, holding the third snapshot.
    if (writer_->running)
        return;
    writer_->running = true;
    // Captures the shared state and a copy of the path, not this, so the thread does not depend on
    // the manager's lifetime.
    std::thread([writer = writer_, path = path_] {
        std::unique_lock<std::mutex> lock(writer->mutex);
        while (writer->hasPending) {
            const QByteArray text = std::move(writer->pending);
            writer->pending.clear();
            writer->hasPending = false;
            // Released only for the disk write; the pending slot was emptied before, so a new
            // snapshot can be put there meanwhile.
            lock.unlock();
            if (!StoreFile::write(path, text))
                qWarning() << "DownloadManager::saveDownloads" << "the records were not written to" << path;
            lock.lock();
        }
        // Cleared under the same lock as the last look at hasPending. A caller thus either finds
        // the thread still looping or starts a new one, and no snapshot is left behind.
        writer->running = false;
        writer->idle.notify_all();
    }).detach();
}

void DownloadManager::waitForWrites() const
{
    std::unique_lock<std::mutex> lock(writer_->mutex);
    // Returns at once when no thread runs; the condition also covers spurious wake-ups.
    writer_->idle.wait(lock, [this] { return !writer_->running; });
}
