#pragma once
// Writes one snapshot of the history to the file "history" off the main thread. Owned by the
// HistoryManager (main thread); run() works on its own values only (through StoreFile).

#include "StoreFile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QThread>
#include <QVector>

class HistoryInfo;

class HistoryManagerThread : public QThread {
    Q_OBJECT

public:
    struct Entry {
        QString address;
        QString iconName;
        qint64 time = 0; // seconds since the epoch, UTC
        QString title;
    };

    explicit HistoryManagerThread(const QString& path, QObject* parent = nullptr);
    ~HistoryManagerThread() override;

    // Takes a copy of the records to write at the next start(); only while not running.
    void setRecords(const QList<HistoryInfo*>& records);
    static QByteArray serialize(const QString& version, const QVector<Entry>& entries);

    // The history file is read by the shared store rule.
    using ReadResult = StoreFile::Read;
    static ReadResult readObject(const QString& path, QJsonObject* object) { return StoreFile::readObject(path, object); }

    const QString version = QStringLiteral("1.0");
    // Whether the last run wrote the file (read once the thread has finished).
    bool succeeded() const { return succeeded_; }

protected:
    void run() override;

private:
    QVector<Entry> entries;
    QString path;
    bool succeeded_ = true;
};
