#include "DownloadThread.h"

#include "DownloadProgress.h"
#include "HttpEngine.h"

#include <QDebug>

DownloadThread::DownloadThread(const QString& url_, const QByteArray& query_, const QString& filePath_)
    : url(url_), query(query_), filePath(filePath_)
{
}

DownloadThread::~DownloadThread()
{
    qDebug() << "DownloadThread::~DownloadThread";
    requestInterruption();
    quit(); // also ends the engine's nested wait
    wait();
    delete progress;
    delete engine;
}

void DownloadThread::OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    emit OnDownloadThreadProgress(bytesReceived, bytesTotal);
}

void DownloadThread::OnDownloadFinished(const QString& filePath_, bool succeeded)
{
    emit OnDownloadThreadFinished(filePath_, succeeded);
}

void DownloadThread::OnDownloadStatus(QString status)
{
    qDebug().noquote() << "DownloadThread::OnDownloadStatus" << status;
}

void DownloadThread::run()
{
    // Both belong to this worker thread; this object lives in the owner's thread, so the
    // connections below deliver queued in the owner's thread.
    progress = new DownloadProgress(nullptr);
    engine = new HttpEngine();
    progress->setAuthentication(user, password);
    connect(progress, &DownloadProgress::OnDownloadProgress, this, &DownloadThread::OnDownloadProgress);
    connect(progress, &DownloadProgress::OnDownloadFinished, this, &DownloadThread::OnDownloadFinished);
    engine->DownloadFile(url, query, filePath, progress);

    // Delete them here, on their own thread, while it still runs.
    delete progress;
    progress = nullptr;
    delete engine;
    engine = nullptr;
}
