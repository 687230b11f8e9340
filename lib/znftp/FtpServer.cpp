/*
 * Listens on the configured address and gives each accepted client its own control connection,
 * which carries the folder, the login and the read-only flag. A failed listen is only logged, so
 * the creator has to ask isListening() afterwards. Peer addresses are remembered for the server's
 * lifetime and decide who gets in when only one is allowed.
 */
#include "FtpServer.h"

#include "FtpControlConnection.h"
#include "FtpServerSettings.h"
#include "SslServer.h"

#include <QNetworkInterface>
#include <QSslSocket>
#include <QtDebug>

FtpServer::FtpServer(QObject* parent, const QString& rootPath, int port, const QString& userName,
                     const QString& password, bool readOnly, bool onlyOneIpAllowed)
    : QObject(parent)
    , userName(userName)
    , password(password)
    , rootPath(rootPath)
    , server(new SslServer(this))
    , readOnly(readOnly)
    , onlyOneIpAllowed(onlyOneIpAllowed)
{
    QHostAddress address(FtpServerSettings::listenAddress());
    // Text that does not parse as an address, the empty string included, means all IPv4
    // interfaces.
    if (address.isNull())
        address = QHostAddress::AnyIPv4;
    if (!server->listen(address, static_cast<quint16>(port)))
        qWarning() << "FtpServer::FtpServer" << "cannot listen on" << address.toString() << port
                   << server->errorString();
    connect(server, &QTcpServer::newConnection, this, &FtpServer::startNewControlConnection);
}

FtpServer::~FtpServer() = default;

bool FtpServer::isListening()
{
    return server->isListening();
}

// The first IPv4 address other than the local host's, in the order the system lists them; empty
// when there is none.
QString FtpServer::lanIp()
{
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && address != QHostAddress(QHostAddress::LocalHost))
            return address.toString();
    }
    return QString();
}

void FtpServer::startNewControlConnection()
{
    // Empties the whole queue, since several clients may be waiting by the time the slot runs.
    while (server->hasPendingConnections()) {
        QSslSocket* socket = static_cast<QSslSocket*>(server->nextPendingConnection());
        const QString peerIp = socket->peerAddress().toString();
        qDebug() << "connection from" << peerIp;

        if (!encounteredIps.contains(peerIp)) {
            // The first peer claims the server: if A came first, A may connect again, while B is
            // dropped without a reply and without a newPeerIp signal.
            if (onlyOneIpAllowed && !encounteredIps.isEmpty()) {
                delete socket;
                continue;
            }
            emit newPeerIp(peerIp);
            encounteredIps.insert(peerIp);
        }
        new FtpControlConnection(this, socket, rootPath, userName, password, readOnly);
    }
}
