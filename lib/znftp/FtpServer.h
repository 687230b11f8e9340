#pragma once

// FtpServer: serves one local folder to FTP clients with one user name and password, an optional
// read-only mode, an optional one-client-address mode and explicit TLS (AUTH TLS, PROT P).
// Lives on the thread that creates it and is driven by that thread's event loop.

#include "znftp_global.h"

#include <QObject>
#include <QSet>
#include <QString>

class SslServer;

class ZNFTP_EXPORT FtpServer : public QObject
{
    Q_OBJECT
public:
    explicit FtpServer(QObject* parent = nullptr, const QString& rootPath = QString(), int port = 21,
                       const QString& userName = QString(), const QString& password = QString(),
                       bool readOnly = false, bool onlyOneIpAllowed = false);
    ~FtpServer() override;

    bool isListening();
    static QString lanIp();

signals:
    void newPeerIp(const QString& ip);

private slots:
    void startNewControlConnection();

private:
    QString userName;
    QString password;
    QString rootPath;
    SslServer* server;
    QSet<QString> encounteredIps;
    bool readOnly;
    bool onlyOneIpAllowed;
};
