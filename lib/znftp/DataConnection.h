#pragma once

// DataConnection: prepares the data channel of one control connection (PASV or PORT, optionally TLS)
// and runs one FtpCommand on it. Data connections are made only with the control connection's peer.
// Child of the control connection, on the FTP server's thread.

#include <QHostAddress>
#include <QObject>
#include <QPointer>

class FtpCommand;
class QSslSocket;
class SslServer;

class DataConnection : public QObject
{
    Q_OBJECT
public:
    DataConnection(QObject* parent, QSslSocket* controlSocket);

    // PASV: listens on a port the system picks; returns it, or 0 when listening failed.
    int listen(bool encrypt);
    // PORT: remembers where to connect once a command is attached.
    void scheduleConnectToHost(const QString& hostName, int port, bool encrypt);
    bool setFtpCommand(FtpCommand* command);
    FtpCommand* ftpCommand();

private slots:
    void newConnection();
    void encrypted();
    void connected();

private:
    void startFtpCommand();
    void encryptDataConnection();
    void dropSocket();
    bool isControlPeer(const QHostAddress& address) const;

    QSslSocket* controlSocket;
    SslServer* server;
    QSslSocket* socket = nullptr;
    QPointer<FtpCommand> command;
    bool socketReady = false;
    bool waitingForCommand = false;
    bool encrypt = false;
    bool activeMode = false;
    QString hostName;
    int port = 0;
};
