#pragma once

// FtpServerSettings: the FTP server's TLS key, certificate and key passphrase, and the address its
// control connections are accepted on. Values come from setter calls, else from the group [FtpServer]
// of "znftp.ini" in the program's folder. Where no key file is configured, the installation's own
// key and self-signed certificate are used: made on first use (logged) in the owner-only folder
// ~/.local/share/<program>/ftpserver-tls (key.pem, cert.pem). Safe from any thread.

#include "znftp_global.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

class QSslSocket;

class ZNFTP_EXPORT FtpServerSettings
{
public:
    static QString privateKeyFile();
    static void setPrivateKeyFile(const QString& path);
    static QString certificateFile();
    static void setCertificateFile(const QString& path);
    static QString privateKeyPassPhrase();
    static void setPrivateKeyPassPhrase(const QString& passPhrase);
    // Address text the server listens on; "0.0.0.0" (every IPv4 address) by default.
    static QString listenAddress();
    static void setListenAddress(const QString& address);

    // Gives the socket the key and certificate for TLS as server; false when either cannot be loaded.
    static bool applyTo(QSslSocket* socket);
};
