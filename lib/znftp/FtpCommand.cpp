#include "FtpCommand.h"

#include <QSslSocket>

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
        if (error != QAbstractSocket::RemoteHostClosedError)
            socketFailed = true;
    });
    connect(s, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
    startImplementation();
}

void FtpCommand::whenSocketReady(const std::function<void()>& step)
{
    if (socket->mode() == QSslSocket::UnencryptedMode || socket->isEncrypted()) {
        step();
        return;
    }
    connect(socket, &QSslSocket::encrypted, this, step);
}
