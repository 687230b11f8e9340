#pragma once
// The browser's download records: every download of the process (running, finished, canceled or
// whose file has gone), newest first, the engine handles that steer the running ones, and the
// file "download" in the application data folder that carries the list across runs. Also forms
// the target and temporary names of a new download and moves a finished file into place.
// One per process, created on first use; main thread only.

#include "DownLoadItemInfo.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>

class DownloadManager {
public:
    // The process-wide store, loaded from the data folder's "download" on first use.
    static DownloadManager *instance();

    // A store over |path| (the process's own is instance()); loads it at once.
    explicit DownloadManager(const QString &path);
    ~DownloadManager();
    DownloadManager(const DownloadManager &) = delete;
    DownloadManager &operator=(const DownloadManager &) = delete;

    // Newest first; the store owns the records.
    const QList<DownLoadItemInfo *> &items() const { return items_; }

    // Null for 0 or when no record has the id.
    DownLoadItemInfo *findItemByDid(uint did) const;
    DownLoadItemInfo *findItemById(int id) const;

    // With the id of a stored record: copies url, time, tb, crb, rb, filepath and the flags
    // except isInProgress into it and returns it. Otherwise the item gets the next id, goes to
    // the front and the store owns it. A null item or one without url: nothing, null (the
    // caller keeps it). The file is not written.
    DownLoadItemInfo *addOrUpdateItem(DownLoadItemInfo *item);
    // The same, the copy also takes the icon, and the file is written afterwards (in the
    // background, see writeInBackground).
    DownLoadItemInfo *addOrUpdateItemAndSave(DownLoadItemInfo *item);
    // Frees the record with that id (take its row out of any list first) and writes the file
    // (in the background).
    void removeItemById(int id);
    // Keeps the records in progress that have a target, frees the others, writes the file (in
    // the background).
    void removeFinished();
    // Marks every record canceled and not in progress, cancels every engine download through
    // its handle and drops the handles. The file is not written.
    void cancelAll();
    // Records that are valid, not complete and not canceled (a paused one counts).
    int downloadingCount() const;

    // The engine's handle of the download recorded under |id|.
    void setCallback(uint id, CefRefPtr<CefDownloadItemCallback> callback);
    CefRefPtr<CefDownloadItemCallback> getCallback(uint id) const;

    // The target for a download proposed at |path| (download folder + suggested name):
    // |path| itself while no record counts for it, else "name(n).ext" ("name(n)" without a
    // suffix) with n the number of records counted for it, raised until no file of that name
    // exists and no running download has it as its target.
    QString uniqueFilePath(const QString &path) const;
    // The file the engine writes while download |did| to |path| runs: "<seconds>-<did>.ssdl"
    // beside |path|.
    static QString tempFilePath(const QString &path, uint did);

    enum class Completion {
        Done,        // the file is at the record's target; the record is complete
        AlreadyDone, // completion ran before: nothing was touched
        Failed       // the temporary file stays where it is; the record is not shown as done
    };
    // Moves the file the engine finished, |report|'s filepath, over |record|'s target in one
    // rename. Runs once per record: a record already complete is left alone. On failure the
    // temporary file stays, the failure is logged, and the record and the report are marked not
    // valid and not complete (the target does not hold the download), so that copying the
    // report's flags into the record afterwards does not show it as done.
    Completion completeDownload(DownLoadItemInfo *record, DownLoadItemInfo *report);

    // The file's content is replaced only by saveDownloads and writeInBackground.
    void loadDownloads();
    // Writes the file now, after any background write; false when it was not written (logged);
    // the list is unchanged by a failure.
    bool saveDownloads() const;
    // The records as they are now go to the file on a thread of their own, so that the file's
    // sync never holds up the main thread (where the engine waits for a new download's target).
    // Writes queued meanwhile collapse into the newest. A failure is logged.
    void writeInBackground() const;
    // Returns when no background write is pending; the destructor does this too.
    void waitForWrites() const;

    QString path() const { return path_; }
    QString version() const { return version_; }

private:
    struct Writer;
    QByteArray recordsText() const;

    std::shared_ptr<Writer> writer_;
    QList<DownLoadItemInfo *> items_;
    QMap<uint, CefRefPtr<CefDownloadItemCallback>> callbacks_;
    QString path_;
    QString version_;
    int maxId_ = 1;
    // Set when an unreadable file could not be moved aside: no write may replace it.
    bool keepFile_ = false;
};
