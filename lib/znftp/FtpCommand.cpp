#include "FtpCommand.h"

#include <QSslSocket>

#include <QtNetwork/private/qsslsocket_p.h>

FtpCommand::FtpCommand(QObject* parent)
    : QObject(parent)
{
}

void FtpCommand::start(QSslSocket* s)
{
    socket = s;
    started = true;
    s->setParent(this);
    connect(s, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError) {
            socketFailed = true;
            return;
        }
        // Still connected and encrypted: the peer ended TLS with close_notify, which on an upload is
        // the end of the data. Many such peers wait for ours before they read the final reply. Answered
        // from the event loop: while it reports this error the socket sends nothing.
        if (socket && socket->isEncrypted() && socket->state() == QAbstractSocket::ConnectedState)
            QMetaObject::invokeMethod(this, &FtpCommand::answerCloseNotify, Qt::QueuedConnection);
    });
    connect(s, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
    startImplementation();
}

void FtpCommand::answerCloseNotify()
{
    // Having seen the peer's close_notify, QSslSocket marks the TLS session as shut down, and
    // disconnectFromHost() would then close TCP without sending ours. Clearing that mark makes it send
    // close_notify, write it out and then close; the command ends on disconnected() as usual.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    static_cast<QSslSocketPrivate*>(QObjectPrivate::get(socket.data()))->shutdown = false;
    socket->disconnectFromHost();
}

void FtpCommand::whenSocketReady(const std::function<void()>& step)
{
    if (socket->mode() == QSslSocket::UnencryptedMode || socket->isEncrypted()) {
        step();
        return;
    }
    connect(socket, &QSslSocket::encrypted, this, step);
}
