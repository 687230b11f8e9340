/*
 * Owns a thread and the SshWorker living on it, and posts connection work there as queued calls,
 * so connecting does not block the caller. The worker's signals come back queued to this object's
 * thread. msSinceActivity and abort call the worker directly instead, because a queued call would
 * wait behind the very operation they are meant to observe or cut.
 */
#include "SshConnection.h"

#include "SftpChannel.h"
#include "SshWorker.h"

#include <QThread>

#include <time.h>

namespace KvSsh {

SshConnection::SshConnection(const SshConnectionParameters& parameters, QObject* parent)
    : QObject(parent), parameters_(parameters), thread_(new QThread), worker_(new SshWorker)
{
    qRegisterMetaType<KvSsh::SshError>("KvSsh::SshError");
    qRegisterMetaType<KvSsh::SftpJobId>("KvSsh::SftpJobId");
    qRegisterMetaType<QList<KvSsh::SftpFileInfo>>("QList<KvSsh::SftpFileInfo>");
    qRegisterMetaType<KvSsh::SshConnectionParameters>("KvSsh::SshConnectionParameters");
    thread_->setObjectName(QStringLiteral("SshWorker"));
    worker_->moveToThread(thread_);
    connect(worker_, &SshWorker::connected, this, &SshConnection::connected);
    connect(worker_, &SshWorker::disconnected, this, &SshConnection::disconnected);
    connect(worker_, &SshWorker::error, this, [this](int code, const QString& text) {
        // Stored before the signal goes out, so a slot can already read errorString().
        errorString_ = text;
        emit error(SshError(code));
    });
    thread_->start();
}

SshConnection::~SshConnection()
{
    SshWorker* worker = worker_;
    // The worker is deleted on its own thread, where its timer lives, and the thread quits only
    // afterwards. Running this destructor on the worker thread would deadlock.
    QMetaObject::invokeMethod(worker_, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
}

void SshConnection::connectToHost()
{
    errorString_.clear();
    SshWorker* worker = worker_;
    const SshConnectionParameters parameters = parameters_;
    QMetaObject::invokeMethod(worker_, [worker, parameters] { worker->connectToHost(parameters); }, Qt::QueuedConnection);
}

void SshConnection::disconnectFromHost()
{
    QMetaObject::invokeMethod(worker_, &SshWorker::disconnectFromHost, Qt::QueuedConnection);
}

qint64 SshConnection::msSinceActivity() const
{
    // Same clock and arithmetic as SshWorker::touch: 12 s and 345000000 ns make 12345, so a last
    // activity of 12000 gives 345.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000 - worker_->lastActivity();
}

void SshConnection::abort()
{
    worker_->abort();
}

QSharedPointer<SftpChannel> SshConnection::createSftpChannel()
{
    return QSharedPointer<SftpChannel>(new SftpChannel(this));
}

}  // namespace KvSsh
