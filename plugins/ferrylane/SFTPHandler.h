#pragma once
// Uploads local files to one SSH server (one host, port and user) over SFTP, keeping the session
// open between calls. Lives on the thread that created it and works through its event loop; the
// SSH layer's blocking work runs on a thread of its own.
//
// Each upload() call gets a ticket, answered once by uploadDone(ticket, ok): when its file has been
// written, or with false on any error, which also ends the session (the next call connects again).
// A session whose work does not move for the call's time-out (a server that stopped answering) is
// cut: its calls are answered false then, and a later call connects again.
class QTimer;

#include "SftpChannel.h"
#include "SshConnection.h"
#include "UploadParameters.h"

#include <QFile>
#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

class SFTPHandler : public QObject {
    Q_OBJECT
public:
    enum State { Inactive = 0, Connecting = 1, Ready = 2, Uploading = 3, Disconnecting = 17 };

    SFTPHandler(const UploadParameters& parameters, QObject* parent = nullptr);
    ~SFTPHandler() override;

    // Queues one file for remoteDir + "/" + its name. Returns the call's ticket (never 0).
    quint64 upload(const QString& localPath, const QString& remoteDir);
    int state() const { return state_; }
    // Files are being written: a new call would wait behind them (behind a stalled server, for the
    // whole time-out).
    bool isUploading() const;

    // Which calls share a session: the same host, port, user and password.
    static QString sessionKey(const UploadParameters& parameters);

signals:
    // Once a batch of queued files has been written (true), or at an error (false).
    void onSFtpUpload(bool successed);
    void uploadDone(quint64 ticket, bool successed);

private slots:
    void onHandleConnected();
    void onHandleError();
    void onHandleDisconnected();
    void onHandleChannelInitialized();
    void onHandleChannelInitializationFailure(const QString& reason);
    void onHandleJobFinished(KvSsh::SftpJobId job, const QString& error);
    void onHandleFileInfo(KvSsh::SftpJobId job, const QList<KvSsh::SftpFileInfo>& fileInfoList);
    void onHandleChannelClosed();

private:
    struct Queued {
        quint64 ticket;
        QString localPath;
        QString remoteDir;
    };

    void uploadFiles();
    void errorStep();
    void failPending();
    void unexpectedState(const char* function, bool fullStop = true);
    void watch();
    void giveUp();

    UploadParameters parameters_;
    int state_ = Inactive;
    bool hadError_ = false;
    bool connected_ = false;
    bool channelReady_ = false;
    bool scheduled_ = false;
    QList<Queued> queue_;
    QList<QSharedPointer<QFile>> openFiles_;
    QHash<KvSsh::SftpJobId, QString> jobs_;
    QHash<KvSsh::SftpJobId, quint64> jobTickets_;
    QHash<quint64, int> ticketJobs_;  // tickets started and their jobs still running
    quint64 nextTicket_ = 1;
    QString remoteDir_;
    KvSsh::SshConnectionParameters connectionParameters_;
    KvSsh::SshConnection* connection_ = nullptr;
    QTimer* watchdog_ = nullptr;
    QSharedPointer<KvSsh::SftpChannel> channel_;
};
