/*
 * Turns an accepted descriptor into a QSslSocket owned by the server and queues it, still in
 * clear, as a pending connection.
 */
#include "SslServer.h"

#include <QSslSocket>

SslServer::SslServer(QObject* parent)
    : QTcpServer(parent)
{
}

void SslServer::incomingConnection(qintptr socketDescriptor)
{
    QSslSocket* socket = new QSslSocket(this);
    if (socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite))
        addPendingConnection(socket);
    else
        delete socket;
}
