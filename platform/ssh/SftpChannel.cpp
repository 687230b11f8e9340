/*
 * Turns calls made on the connection's thread into queued calls on the SshWorker and re-emits the
 * worker's answers as its own signals. A returned job id therefore says only that the upload was
 * queued; its outcome follows in finished. The guarded pointer becomes null once the connection is
 * destroyed, and calls then do nothing or return SftpInvalidJob.
 */
#include "SftpChannel.h"

#include "SshConnection.h"
#include "SshWorker.h"

#include <QFile>

namespace KvSsh {

SftpChannel::SftpChannel(SshConnection* connection) : connection_(connection)
{
    SshWorker* worker = connection->worker_;
    connect(worker, &SshWorker::channelInitialized, this, &SftpChannel::initialized);
    connect(worker, &SshWorker::channelError, this, &SftpChannel::channelError);
    connect(worker, &SshWorker::channelClosed, this, &SftpChannel::closed);
    connect(worker, &SshWorker::jobFinished, this,
            [this](quint32 job, const QString& error) { emit finished(SftpJobId(job), error); });
}

SftpChannel::~SftpChannel() = default;

void SftpChannel::initialize()
{
    if (connection_)
        QMetaObject::invokeMethod(connection_->worker_, &SshWorker::initializeChannel, Qt::QueuedConnection);
}

void SftpChannel::closeChannel()
{
    if (connection_)
        QMetaObject::invokeMethod(connection_->worker_, &SshWorker::closeChannel, Qt::QueuedConnection);
}

SftpJobId SftpChannel::uploadFile(const QString& localFilePath, const QString& remoteFilePath, SftpOverwriteMode mode)
{
    Q_UNUSED(mode);
    if (!connection_)
        return SftpInvalidJob;
    // Tests readability early, for an immediate answer; the worker opens the path again when the
    // job runs and can still fail there.
    QFile probe(localFilePath);
    if (!probe.open(QIODevice::ReadOnly))
        return SftpInvalidJob;
    const SftpJobId job = connection_->nextJob_++;
    SshWorker* worker = connection_->worker_;
    QMetaObject::invokeMethod(worker, [worker, job, localFilePath, remoteFilePath] {
        worker->upload(job, localFilePath, remoteFilePath);
    }, Qt::QueuedConnection);
    return job;
}

}  // namespace KvSsh
