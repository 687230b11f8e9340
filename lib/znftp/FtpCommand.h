#pragma once

// FtpCommand: one data command (listing, download, upload) run on a data connection. It owns the data
// socket once started, reports through reply() and deletes itself when the socket has disconnected.
// Lives on the FTP server's thread.

#include <QObject>
#include <QPointer>

#include <functional>

class QSslSocket;

class FtpCommand : public QObject
{
    Q_OBJECT
public:
    explicit FtpCommand(QObject* parent = nullptr);

    void start(QSslSocket* socket);

signals:
    void reply(const QString& details);

protected:
    virtual void startImplementation() = 0;
    // Runs step once the data socket can carry data: at once on a plain socket, after the handshake
    // on one that is still starting TLS.
    void whenSocketReady(const std::function<void()>& step);

    // Sends close_notify in answer to the peer's and closes the data connection.
    void answerCloseNotify();

    QPointer<QSslSocket> socket;
    bool started = false;
    // The data connection broke (reset, TLS failure) rather than being closed by the peer.
    bool socketFailed = false;
};
