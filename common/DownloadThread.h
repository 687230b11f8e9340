#pragma once
// Runs one download to a file on a thread of its own and re-emits its progress and each attempt's
// end to the thread that owns it (the last finish report is the final word).
//
// Threads: the DownloadThread object belongs to its owner's thread, where its signals arrive;
// the receiver and the engine are created, used and deleted on the worker thread.

#include <QByteArray>
#include <QString>
#include <QThread>

class DownloadProgress;
class HttpEngine;

class DownloadThread : public QThread {
    Q_OBJECT
public:
    DownloadThread(const QString& url, const QByteArray& query, const QString& filePath);
    // Stops a running download (no finish report; its temporary file stays) and waits for it.
    ~DownloadThread() override;

signals:
    void OnDownloadThreadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void OnDownloadThreadFinished(const QString& filePath, bool succeeded);

public slots:
    void OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void OnDownloadFinished(const QString& filePath, bool succeeded);
    void OnDownloadStatus(QString status);

protected:
    void run() override;

private:
    QString url;
    QByteArray query;
    QString filePath;
    DownloadProgress* progress = nullptr;
    HttpEngine* engine = nullptr;
    QString user;
    QString password;
};
