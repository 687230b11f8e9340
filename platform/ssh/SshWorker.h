#pragma once
// The blocking side of one SSH connection: owns the libssh session and its SFTP session and runs
// every libssh call on its own thread. Driven by queued calls from SshConnection and SftpChannel;
// reports by signals, which reach them queued on their thread.

#include "SshTypes.h"

#include <QObject>
#include <QTimer>

#include <atomic>

struct ssh_session_struct;
struct sftp_session_struct;

namespace KvSsh {

class SshWorker : public QObject {
    Q_OBJECT
public:
    SshWorker();
    ~SshWorker() override;

    // Each runs on the worker's thread.
    void connectToHost(const SshConnectionParameters& parameters);
    void disconnectFromHost();
    void initializeChannel();
    void closeChannel();
    void upload(SftpJobId job, const QString& localPath, const QString& remotePath);

    // Any thread. Milliseconds (monotonic) of the last sign of life of the work in hand: a connect
    // begun, a block written, a job ended.
    qint64 lastActivity() const { return lastActivity_.load(); }
    // Any thread: cuts the connection's socket, so a libssh call blocked on a silent server returns
    // (with an error) at once.
    void abort();

signals:
    void connected();
    void error(int code, const QString& text);
    void disconnected();
    void channelInitialized();
    void channelError(const QString& reason);
    void channelClosed();
    void jobFinished(quint32 job, const QString& error);

private:
    bool checkHostKey(const SshConnectionParameters& parameters, QString& text);
    void teardown();
    void watchIdle();
    QString sessionError() const;

    ssh_session_struct* session_ = nullptr;
    sftp_session_struct* sftp_ = nullptr;
    QTimer* idle_;  // a child, so it moves to the worker's thread with it
    std::atomic<qint64> lastActivity_{0};
    std::atomic<int> socket_{-1};
    void touch();
};

}  // namespace KvSsh
