#pragma once

// SslServer: a TCP server whose accepted connections are QSslSockets, so that any of them can later
// switch to TLS. Lives on the thread of its owner.

#include <QTcpServer>

class SslServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit SslServer(QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;
};
