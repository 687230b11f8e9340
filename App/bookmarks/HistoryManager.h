#pragma once
// The browsing history of the process: one record per visit, newest first, repeated visits of an
// address within a short time folded into one, and the first title each address was seen with.
// Kept in the file "history" of the data folder, written after every change by a worker thread.
// Main thread.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

class HistoryInfo;
class HistoryManagerThread;

class HistoryManager : public QObject {
    Q_OBJECT

public:
    static HistoryManager* instance();
    static void release();

    // Takes ownership of info.
    void addHistory(HistoryInfo* info);
    QList<HistoryInfo*> records() const { return records_; }
    QString getTitle(const QString& address) const { return titles_.value(address); }
    // Removes the newest record of the address.
    void removeHistory(const QString& address);
    // Removes the one visit of the address made at that time (a row of the history pane shows
    // one visit); nothing when no record has both.
    void removeHistory(const QString& address, const QDateTime& time);
    void clearHistory();
    void loadHistory();
    QString filePath() const { return path_; }

    // A later visit of an address within this many seconds of its record folds into it.
    static constexpr qint64 kMergeSeconds = 10000;

    // Told once when the history cannot be written (a full disk, a folder that cannot be written),
    // and again only after a write has worked since. Main thread.
    static void setSaveFailedNotifier(std::function<void(const QString& path)> notifier);
    // A failed write is tried again this often until one works (test hook; 0: the default).
    static void setRetryIntervalForTesting(int ms);
    static constexpr int kRetryIntervalMs = 30000;

signals:
    void historyChanged();

private:
    HistoryManager();
    ~HistoryManager() override;
    void save();
    void waitForWriter();
    void writerFinished();

    QList<HistoryInfo*> records_;
    QHash<QString, QString> titles_;
    QString path_;
    QString version_;
    HistoryManagerThread* writer_ = nullptr;
    QTimer* retry_ = nullptr;
    bool failureTold_ = false;
};
