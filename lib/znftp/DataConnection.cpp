/*
 * Brings together two things that arrive in either order, an open data socket and the FtpCommand
 * that will use it. listen or scheduleConnectToHost starts a new round and drops what is left of
 * the last; setFtpCommand then attaches one command. In passive mode newConnection supplies the
 * socket, in active mode setFtpCommand opens it. startFtpCommand is reached from both sides and
 * hands the socket over once both are there.
 */
#include "DataConnection.h"

#include "FtpCommand.h"
#include "FtpServerSettings.h"
#include "SslServer.h"

#include <QSslSocket>
#include <QtDebug>

DataConnection::DataConnection(QObject* parent, QSslSocket* controlSocket)
    : QObject(parent)
    , controlSocket(controlSocket)
    , server(new SslServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &DataConnection::newConnection);
}

// Disconnecting first keeps the signals raised by abort() away from this object. A socket already
// handed to a command is not touched, as startFtpCommand has cleared the pointer.
void DataConnection::dropSocket()
{
    if (socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        socket = nullptr;
    }
}

int DataConnection::listen(bool encrypt)
{
    this->encrypt = encrypt;
    dropSocket();
    if (command)
        command->deleteLater();
    command = nullptr;
    activeMode = false;
    socketReady = false;
    // Allows exactly one setFtpCommand per PASV or PORT.
    waitingForCommand = true;
    server->close();
    // Clients are told the control connection's local address, so that is the only one listened on.
    QHostAddress local = controlSocket->localAddress();
    bool ok = false;
    const quint32 v4 = local.toIPv4Address(&ok);
    if (ok)
        local = QHostAddress(v4);
    if (!server->listen(local, 0)) {
        qWarning() << "DataConnection::listen" << server->errorString();
        return 0;
    }
    return server->serverPort();
}

void DataConnection::scheduleConnectToHost(const QString& hostName, int port, bool encrypt)
{
    this->encrypt = encrypt;
    dropSocket();
    if (command)
        command->deleteLater();
    command = nullptr;
    this->hostName = hostName;
    this->port = port;
    activeMode = true;
    socketReady = false;
    waitingForCommand = true;
}

// On true the command belongs to this object; on false the caller still owns it.
bool DataConnection::setFtpCommand(FtpCommand* command)
{
    if (!waitingForCommand)
        return false;
    waitingForCommand = false;
    this->command = command;
    command->setParent(this);

    if (activeMode) {
        // An earlier PASV may have left the listener open.
        server->close();
        socket = new QSslSocket(this);
        connect(socket, &QAbstractSocket::connected, this, &DataConnection::connected);
        socket->connectToHost(hostName, static_cast<quint16>(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    } else {
        startFtpCommand();
    }
    return true;
}

FtpCommand* DataConnection::ftpCommand()
{
    return command.data();
}

bool DataConnection::isControlPeer(const QHostAddress& address) const
{
    return address.isEqual(controlSocket->peerAddress(), QHostAddress::ConvertV4MappedToIPv4);
}

void DataConnection::newConnection()
{
    while (server->hasPendingConnections()) {
        QSslSocket* incoming = static_cast<QSslSocket*>(server->nextPendingConnection());
        if (socket || !isControlPeer(incoming->peerAddress())) {
            qWarning() << "DataConnection::newConnection" << "refused data connection from"
                       << incoming->peerAddress().toString();
            incoming->abort();
            incoming->deleteLater();
            continue;
        }
        socket = incoming;
        socket->setParent(this);
    }
    // Refused connections leave the listener open, so the control connection's peer can still get
    // through.
    if (socket) {
        server->close();
        encryptDataConnection();
    }
}

void DataConnection::connected()
{
    encryptDataConnection();
}

void DataConnection::encryptDataConnection()
{
    if (encrypt) {
        if (!FtpServerSettings::applyTo(socket))
            qWarning() << "DataConnection::encryptDataConnection" << "TLS key or certificate missing";
        // This side takes the TLS server role even when it opened the TCP connection itself
        // (PORT).
        socket->startServerEncryption();
    }
    // The command starts at once: many clients begin the TLS handshake on the data connection only
    // after they have seen the command's "150" reply, and what the command writes meanwhile waits in
    // the socket until the handshake is done.
    encrypted();
}

void DataConnection::encrypted()
{
    socketReady = true;
    startFtpCommand();
}

void DataConnection::startFtpCommand()
{
    if (command && socketReady) {
        QSslSocket* s = socket;
        // Cleared before start, so that a later PASV or PORT does not abort the command's socket
        // through dropSocket.
        socket = nullptr;
        s->disconnect(this);
        command->start(s);
    }
}
