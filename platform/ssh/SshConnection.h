#pragma once
// One SSH connection, driven from the thread that created it. libssh blocks, so the connection has
// a worker thread of its own; every notification below arrives queued on the creating thread.

#include "SshTypes.h"

#include <QObject>
#include <QSharedPointer>

class QThread;

namespace KvSsh {

class SftpChannel;
class SshWorker;

class SshConnection : public QObject {
    Q_OBJECT
public:
    SshConnection(const SshConnectionParameters& parameters, QObject* parent = nullptr);
    ~SshConnection() override;  // closes the connection and joins the worker thread

    void connectToHost();
    void disconnectFromHost();
    QString errorString() const { return errorString_; }
    SshConnectionParameters connectionParameters() const { return parameters_; }
    // The SFTP channel of this connection (one at a time): initialize() it once connected.
    QSharedPointer<SftpChannel> createSftpChannel();
    // Milliseconds since the connection's work last moved (connecting, a block written, a job ended).
    qint64 msSinceActivity() const;
    // Cuts the connection at once, whatever its worker is blocked in; the worker's calls then fail.
    void abort();

signals:
    void connected();
    void error(KvSsh::SshError error);
    void disconnected();

private:
    friend class SftpChannel;
    SshConnectionParameters parameters_;
    QString errorString_;
    QThread* thread_ = nullptr;
    SshWorker* worker_ = nullptr;
    // Unique over the connection's channels, so a late answer of an old channel matches no new job.
    SftpJobId nextJob_ = 1;
};

}  // namespace KvSsh
