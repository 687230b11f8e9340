#pragma once

// Real FTP peers for the tests and the benchmark, all on 127.0.0.1: our FtpServer on a thread of its
// own (so blocking clients can talk to it), Debian's vsftpd with a throw-away configuration, and a
// blocking line client for reply-level checks.

#include "../../support/PeerProcesses.h"
#include "FtpServer.h"
#include "FtpServerSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>

namespace ftptest {

using kvtest::freePort;

// FtpServer living on its own thread, listening on 127.0.0.1.
class ServerThread : public QThread
{
public:
    ServerThread(const QString& root, const QString& user, const QString& password, bool readOnly = false,
                 bool onlyOneIpAllowed = false)
        : root(root), user(user), password(password), readOnly(readOnly), onlyOneIpAllowed(onlyOneIpAllowed)
    {
    }
    ~ServerThread() override { stop(); }

    // Starts the server; false when no port could be listened on.
    bool begin()
    {
        FtpServerSettings::setListenAddress(QStringLiteral("127.0.0.1"));
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = freePort();
            start();
            ready.acquire();
            if (listening)
                return true;
            wait();
        }
        return false;
    }

    void stop()
    {
        if (isRunning()) {
            quit();
            wait();
        }
    }

    quint16 port = 0;

protected:
    void run() override
    {
        FtpServer* server = new FtpServer(nullptr, root, port, user, password, readOnly, onlyOneIpAllowed);
        listening = server->isListening();
        ready.release();
        if (listening)
            exec();
        delete server;
    }

private:
    QString root, user, password;
    bool readOnly, onlyOneIpAllowed;
    bool listening = false;
    QSemaphore ready;
};

// vsftpd started with a throw-away configuration: anonymous login with full write rights in root,
// listening on 127.0.0.1 at a free port, running as the launching user (root or not).
class VsftpdPeer
{
public:
    ~VsftpdPeer() { stop(); }

    static QString program() { return QStringLiteral("/usr/sbin/vsftpd"); }
    static bool available() { return QFileInfo(program()).isExecutable(); }

    // With a certificate (PEM files), the server runs explicit TLS and refuses logins and data
    // connections in clear; data connections must resume the control connection's TLS session.
    QString tlsCertificate, tlsKey;

    bool start(const QString& root, const QString& workDir)
    {
        QString tls;
        if (!tlsCertificate.isEmpty())
            tls = QStringLiteral("ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
                                 "force_anon_data_ssl=YES\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
                                 "require_ssl_reuse=YES\nssl_ciphers=HIGH\nrsa_cert_file=%1\nrsa_private_key_file=%2\n")
                      .arg(tlsCertificate, tlsKey);
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = freePort();
            const QString conf = workDir + QStringLiteral("/vsftpd.conf");
            QFile f(conf);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            QDir().mkpath(workDir + QStringLiteral("/empty"));
            f.write(QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                                   "background=NO\nrun_as_launching_user=YES\nanonymous_enable=YES\n"
                                   "local_enable=NO\nanon_root=%2\nwrite_enable=YES\nanon_upload_enable=YES\n"
                                   "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                                   "anon_world_readable_only=NO\nseccomp_sandbox=NO\nxferlog_enable=NO\n"
                                   "vsftpd_log_file=%3/vsftpd.log\npasv_enable=YES\nport_enable=YES\n"
                                   "connect_from_port_20=NO\nsecure_chroot_dir=%3/empty\nuse_sendfile=YES\n"
                                   "idle_session_timeout=600\ndata_connection_timeout=600\n")
                        .arg(port)
                        .arg(root, workDir)
                        .toUtf8()
                    + tls.toUtf8());
            f.close();
            process.setProgram(program());
            process.setArguments({conf});
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start();
            if (!process.waitForStarted(5000))
                return false;
            // Ready once the port answers with a greeting.
            for (int i = 0; i < 100 && process.state() == QProcess::Running; ++i) {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                if (probe.waitForConnected(200) && probe.waitForReadyRead(2000)
                    && probe.readAll().startsWith("220"))
                    return true;
                QThread::msleep(20);
            }
            stop();
        }
        return false;
    }

    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            signalTree(SIGCONT);
            process.terminate();
            if (!process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished(3000);
            }
        }
    }

    // Stops (SIGSTOP) or continues (SIGCONT) vsftpd and every session process it forked.
    void signalTree(int sig)
    {
        const qint64 root = process.processId();
        if (root <= 0)
            return;
        for (qint64 pid : kvtest::processTree(root))
            ::kill(static_cast<pid_t>(pid), sig);
    }

    quint16 port = 0;
    QProcess process;
};

// Makes a self-signed key and certificate (PEM, 2048-bit RSA) with Debian's openssl program, for
// the given subject name and subjectAltName list (e.g. "IP:127.0.0.1,DNS:localhost").
inline bool makeCertificate(const QString& certificate, const QString& key, const QString& commonName,
                            const QString& altNames)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=") + commonName, QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") + altNames, QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), certificate});
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        qWarning() << "openssl req failed:" << openssl.readAll();
        return false;
    }
    return true;
}

// A blocking line client for the control connection.
class LineClient
{
public:
    bool connectTo(quint16 port, const QHostAddress& from = QHostAddress())
    {
        if (!from.isNull())
            socket.bind(from, 0);
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }

    // Reads one reply; a multi-line reply is returned whole, lines joined with "\n".
    QString readReply(int timeoutMs = 5000)
    {
        QStringList lines;
        QString first;
        for (;;) {
            while (!socket.canReadLine()) {
                if (!socket.waitForReadyRead(timeoutMs))
                    return lines.join(QLatin1Char('\n'));
            }
            const QString line = QString::fromUtf8(socket.readLine()).trimmed();
            lines.append(line);
            if (lines.size() == 1) {
                first = line;
                if (line.size() < 4 || line.at(3) != QLatin1Char('-'))
                    break;
            } else if (line.startsWith(first.left(3) + QLatin1Char(' '))) {
                break;
            }
        }
        return lines.join(QLatin1Char('\n'));
    }

    void send(const QString& line)
    {
        socket.write((line + QStringLiteral("\r\n")).toUtf8());
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
        }
    }

    QString command(const QString& line)
    {
        send(line);
        return readReply();
    }

    bool login(const QString& user, const QString& password)
    {
        command(QStringLiteral("USER ") + user);
        return command(QStringLiteral("PASS ") + password).startsWith(QLatin1String("230"));
    }

    // Sends PASV and returns the port of the reply, or 0.
    quint16 pasv()
    {
        const QString r = command(QStringLiteral("PASV"));
        const int open = r.indexOf(QLatin1Char('('));
        const int close = r.indexOf(QLatin1Char(')'));
        if (!r.startsWith(QLatin1String("227")) || open < 0 || close < open)
            return 0;
        const QStringList n = r.mid(open + 1, close - open - 1).split(QLatin1Char(','));
        if (n.size() != 6)
            return 0;
        return static_cast<quint16>(n.at(4).toInt() * 256 + n.at(5).toInt());
    }

    // Switches the control connection to TLS (after "AUTH TLS"), trusting the library's certificate.
    bool startTls()
    {
        socket.setSslConfiguration(trustingConfiguration());
        socket.setPeerVerifyName(QStringLiteral("localhost"));
        socket.startClientEncryption();
        return socket.waitForEncrypted(5000);
    }

    static QSslConfiguration trustingConfiguration()
    {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        QFile f(FtpServerSettings::certificateFile());
        f.open(QIODevice::ReadOnly);
        conf.setCaCertificates(QSslCertificate::fromData(f.readAll(), QSsl::Pem));
        return conf;
    }

    bool waitForClosed(int timeoutMs = 5000)
    {
        if (socket.state() == QAbstractSocket::UnconnectedState)
            return true;
        return socket.waitForDisconnected(timeoutMs) || socket.state() == QAbstractSocket::UnconnectedState;
    }

    QSslSocket socket;
};

// A listener whose accepted connections are QSslSockets (for active-mode data connections).
class SslListener : public QTcpServer
{
protected:
    void incomingConnection(qintptr descriptor) override
    {
        QSslSocket* s = new QSslSocket(this);
        s->setSocketDescriptor(descriptor);
        addPendingConnection(s);
    }
};

// Reads a data connection until the server closes it.
inline QByteArray readUntilClosed(QTcpSocket& data, int timeoutMs = 10000)
{
    QByteArray all;
    while (data.state() == QAbstractSocket::ConnectedState) {
        if (!data.waitForReadyRead(timeoutMs))
            break;
        all += data.readAll();
    }
    all += data.readAll();
    return all;
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

} // namespace ftptest
