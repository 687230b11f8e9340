// FtpServer at the reply level: a blocking line client on 127.0.0.1 against the server on its own
// thread.

#include "FtpPeers.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace ftptest;

namespace {
QMutex logMutex;
QStringList logLines;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&logMutex);
    logLines.append(text);
}
} // namespace

class TestFtpServerProtocol : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString root;
    QString outside;

    void openDataFor(LineClient& c, QTcpSocket& data)
    {
        const quint16 dataPort = c.pasv();
        QVERIFY(dataPort != 0);
        data.connectToHost(QHostAddress::LocalHost, dataPort);
        QVERIFY(data.waitForConnected(5000));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        root = dir.path() + QStringLiteral("/root");
        outside = dir.path() + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(writeFile(root + QStringLiteral("/hello.txt"), "0123456789"));
        QVERIFY(writeFile(outside + QStringLiteral("/secret.txt"), "secret"));
        QVERIFY(QFile::link(outside, root + QStringLiteral("/escape")));
    }

    // No key configured: this installation makes its own key and certificate on first use, in an
    // owner-only folder, and says so; later uses keep them, TLS sessions run on them, and another
    // installation gets another key.
    void installationKey()
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
                               + QCoreApplication::applicationName() + QStringLiteral("/ftpserver-tls");
        const QString keyPath = folder + QStringLiteral("/key.pem");
        QDir(folder).removeRecursively();
        FtpServerSettings::setPrivateKeyFile(QString());
        {
            QMutexLocker lock(&logMutex);
            logLines.clear();
        }
        QtMessageHandler previous = qInstallMessageHandler(captureLog);
        QCOMPARE(FtpServerSettings::certificateFile(), folder + QStringLiteral("/cert.pem"));
        QCOMPARE(FtpServerSettings::privateKeyFile(), keyPath);
        qInstallMessageHandler(previous);
        {
            QMutexLocker lock(&logMutex);
            QCOMPARE(logLines.filter(QStringLiteral("made one for this installation")).size(), 1);
        }
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(keyPath).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        const QByteArray made = readFile(keyPath);
        QVERIFY(made.startsWith("-----BEGIN PRIVATE KEY-----"));
        QVERIFY(readFile(FtpServerSettings::certificateFile()).startsWith("-----BEGIN CERTIFICATE-----"));
        QCOMPARE(FtpServerSettings::privateKeyPassPhrase(), QString());

        ServerThread server(root, QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QCOMPARE(c.command(QStringLiteral("AUTH TLS")), QStringLiteral("234 Initializing SSL connection."));
        QVERIFY(c.startTls());
        QVERIFY(c.login(QStringLiteral("u"), QStringLiteral("p")));
        QCOMPARE(readFile(keyPath), made);

        QDir(folder).removeRecursively();
        FtpServerSettings::setPrivateKeyFile(QString());
        FtpServerSettings::certificateFile();
        const QByteArray other = readFile(keyPath);
        QVERIFY(other.contains("-----BEGIN PRIVATE KEY-----"));
        QVERIFY(other != made);
    }

    void greetingAndLoginGate_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reply");
        QTest::newRow("PWD") << "PWD" << "530 You must log in first.";
        QTest::newRow("SYST") << "SYST" << "530 You must log in first.";
        QTest::newRow("NOOP lower case") << "noop" << "530 You must log in first.";
        QTest::newRow("RETR") << "RETR hello.txt" << "530 You must log in first.";
        QTest::newRow("STOR") << "STOR x" << "530 You must log in first.";
        QTest::newRow("FEAT") << "FEAT" << "211-Features:\nUTF8\n211 End";
        QTest::newRow("USER") << "USER anyone" << "331 User name OK, need password.";
        QTest::newRow("unknown") << "XYZZ" << "502 Command not implemented.";
    }
    void greetingAndLoginGate()
    {
        QFETCH(QString, line);
        QFETCH(QString, reply);
        ServerThread server(root, QStringLiteral("user"), QStringLiteral("pw"));
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        QCOMPARE(c.readReply(), QStringLiteral("220 Welcome to the FTP server."));
        QCOMPARE(c.command(line), reply);
    }

    void login_data()
    {
        QTest::addColumn<QString>("serverPassword");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("right pair") << "pw" << QStringList{"USER user", "PASS pw"} << true;
        QTest::newRow("refused line between") << "pw" << QStringList{"USER user", "NOOP", "PASS pw"} << true;
        QTest::newRow("wrong password") << "pw" << QStringList{"USER user", "PASS PW"} << false;
        QTest::newRow("wrong user") << "pw" << QStringList{"USER other", "PASS pw"} << false;
        QTest::newRow("PASS without USER") << "pw" << QStringList{"PASS pw"} << false;
        QTest::newRow("accepted line between") << "pw" << QStringList{"USER user", "FEAT", "PASS pw"} << false;
        QTest::newRow("empty password takes any") << "" << QStringList{"PASS whatever"} << true;
    }
    void login()
    {
        QFETCH(QString, serverPassword);
        QFETCH(QStringList, lines);
        QFETCH(bool, loggedIn);
        ServerThread server(root, QStringLiteral("user"), serverPassword);
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QString last;
        for (const QString& line : lines)
            last = c.command(line);
        QCOMPARE(last, loggedIn ? QStringLiteral("230 You are logged in.")
                                : QStringLiteral("530 User name or password was incorrect."));
        QCOMPARE(c.command(QStringLiteral("PWD")).startsWith(QLatin1String("257")), loggedIn);
    }

    void passwordsAreNotLogged()
    {
        {
            QMutexLocker lock(&logMutex);
            logLines.clear();
        }
        QLoggingCategory::defaultCategory()->setEnabled(QtDebugMsg, true);
        QtMessageHandler previous = qInstallMessageHandler(captureLog);
        {
            ServerThread server(root, QStringLiteral("user"), QStringLiteral("Sup3rSecret"));
            QVERIFY(server.begin());
            LineClient c;
            QVERIFY(c.connectTo(server.port));
            c.readReply();
            QVERIFY(!c.login(QStringLiteral("user"), QStringLiteral("Wr0ngSecret")));
            QVERIFY(c.login(QStringLiteral("user"), QStringLiteral("Sup3rSecret")));
        }
        qInstallMessageHandler(previous);
        QMutexLocker lock(&logMutex);
        QVERIFY(!logLines.isEmpty());
        QVERIFY(logLines.filter(QStringLiteral("PASS")).size() >= 2);
        QCOMPARE(logLines.filter(QStringLiteral("Secret")), QStringList());
    }

    void cwdStaysInsideRoot_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("lastReply");
        QTest::addColumn<QString>("pwd");
        QTest::newRow("climb above root") << QStringList{"CWD ../../.."} << "250 Requested file action okay, completed." << "/";
        QTest::newRow("down and beyond") << QStringList{"CWD sub/../../../sub"} << "250 Requested file action okay, completed." << "/sub";
        QTest::newRow("backslashes") << QStringList{"CWD \\sub\\..\\..\\sub"} << "250 Requested file action okay, completed." << "/sub";
        QTest::newRow("CDUP at root") << QStringList{"CDUP"} << "250 Requested file action okay, completed." << "/";
        QTest::newRow("CDUP from sub") << QStringList{"CWD sub", "CDUP"} << "250 Requested file action okay, completed." << "/";
        QTest::newRow("missing folder") << QStringList{"CWD nothere"} << "550 Requested action not taken; file unavailable." << "/";
        QTest::newRow("link leading out") << QStringList{"CWD escape"} << "550 Requested action not taken; file unavailable." << "/";
    }
    void cwdStaysInsideRoot()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, lastReply);
        QFETCH(QString, pwd);
        ServerThread server(root, QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QVERIFY(c.login(QStringLiteral("u"), QStringLiteral("p")));
        QString last;
        for (const QString& line : lines)
            last = c.command(line);
        QCOMPARE(last, lastReply);
        QCOMPARE(c.command(QStringLiteral("PWD")), QStringLiteral("257 \"%1\"").arg(pwd));
    }

    void pathsLeadingOutAreRefused_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reply");
        QTest::newRow("RETR through ..") << "RETR ../outside/secret.txt" << "550 Requested action not taken; file unavailable.";
        QTest::newRow("RETR through link") << "RETR escape/secret.txt" << "550 Requested action not taken; file unavailable.";
        QTest::newRow("STOR through link") << "STOR escape/new.txt" << "451 Requested action aborted: local error in processing.";
    }
    void pathsLeadingOutAreRefused()
    {
        QFETCH(QString, line);
        QFETCH(QString, reply);
        ServerThread server(root, QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QVERIFY(c.login(QStringLiteral("u"), QStringLiteral("p")));
        QTcpSocket data;
        openDataFor(c, data);
        c.send(line);
        QCOMPARE(c.readReply(), reply);
        QCOMPARE(readUntilClosed(data), QByteArray());
        QVERIFY(!QFile::exists(outside + QStringLiteral("/new.txt")));
        QCOMPARE(c.command(QStringLiteral("SIZE escape/secret.txt")),
                 QStringLiteral("550 Requested action not taken; file unavailable."));
        QCOMPARE(c.command(QStringLiteral("DELE ../outside/secret.txt")),
                 QStringLiteral("550 Requested action not taken; file unavailable."));
        QVERIFY(QFile::exists(outside + QStringLiteral("/secret.txt")));
    }

    void commandLineIsBounded_data()
    {
        // Sizes count the line end ("\r\n"); the bound is 4096 bytes.
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("lineEnd");
        QTest::addColumn<QString>("reply");
        QTest::newRow("at the bound") << 4096 << true << "502 Command not implemented.";
        QTest::newRow("one byte over") << 4097 << true << "500 Command line too long.";
        QTest::newRow("no line end, 8 MiB") << (8 << 20) << false << "500 Command line too long.";
    }
    void commandLineIsBounded()
    {
        QFETCH(int, bytes);
        QFETCH(bool, lineEnd);
        QFETCH(QString, reply);
        ServerThread server(root, QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        // Before login: no command is needed to be held.
        QByteArray line(lineEnd ? bytes - 2 : bytes, 'X');
        if (lineEnd)
            line += "\r\n";
        c.socket.write(line);
        QCOMPARE(c.readReply(10000), reply);
        if (reply.startsWith(QLatin1String("500")))
            QVERIFY(c.waitForClosed(10000));
        else
            QCOMPARE(c.command(QStringLiteral("NOOP")), QStringLiteral("530 You must log in first."));
    }

    void readOnlyRefusesWrites_data()
    {
        QTest::addColumn<QString>("line");
        for (const char* l : {"MKD newdir", "RMD sub", "DELE hello.txt", "STOR x.txt", "APPE hello.txt", "RNFR hello.txt", "RNTO y.txt"})
            QTest::newRow(l) << QString::fromLatin1(l);
    }
    void readOnlyRefusesWrites()
    {
        QFETCH(QString, line);
        ServerThread server(root, QStringLiteral("u"), QStringLiteral("p"), true);
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QVERIFY(c.login(QStringLiteral("u"), QStringLiteral("p")));
        QCOMPARE(c.command(line), QStringLiteral("550 Can't do that in read-only mode."));
        QVERIFY(!QFile::exists(root + QStringLiteral("/newdir")));
        QVERIFY(QFile::exists(root + QStringLiteral("/sub")));
        QCOMPARE(readFile(root + QStringLiteral("/hello.txt")), QByteArray("0123456789"));
        QCOMPARE(c.command(QStringLiteral("SIZE hello.txt")), QStringLiteral("213 10"));
    }

    void onlyOneClientAddress()
    {
        ServerThread server(root, QStringLiteral("u"), QStringLiteral("p"), false, true);
        QVERIFY(server.begin());
        LineClient first;
        QVERIFY(first.connectTo(server.port));
        QCOMPARE(first.readReply(), QStringLiteral("220 Welcome to the FTP server."));
        LineClient sameAddress;
        QVERIFY(sameAddress.connectTo(server.port));
        QCOMPARE(sameAddress.readReply(), QStringLiteral("220 Welcome to the FTP server."));
        LineClient otherAddress;
        QVERIFY(otherAddress.connectTo(server.port, QHostAddress(QStringLiteral("127.0.0.2"))));
        QCOMPARE(otherAddress.readReply(2000), QString());
        QVERIFY(otherAddress.waitForClosed());
    }

    void pasvReplyAndPeerCheck()
    {
        ServerThread server(root, QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QVERIFY(c.login(QStringLiteral("u"), QStringLiteral("p")));
        const QString r = c.command(QStringLiteral("PASV"));
        const QRegularExpression re(QStringLiteral("^227 Entering Passive Mode \\(127,0,0,1,(\\d+),(\\d+)\\)\\.$"));
        const QRegularExpressionMatch m = re.match(r);
        QVERIFY2(m.hasMatch(), qPrintable(r));
        const quint16 dataPort = static_cast<quint16>(m.captured(1).toInt() * 256 + m.captured(2).toInt());

        // A data connection from an address other than the control connection's peer is dropped.
        QTcpSocket intruder;
        intruder.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0);
        intruder.connectToHost(QHostAddress::LocalHost, dataPort);
        QVERIFY(intruder.waitForConnected(5000));
        c.send(QStringLiteral("RETR hello.txt"));
        QVERIFY(intruder.waitForDisconnected(5000) || intruder.state() == QAbstractSocket::UnconnectedState);
        QCOMPARE(intruder.readAll(), QByteArray());

        QTcpSocket data;
        data.connectToHost(QHostAddress::LocalHost, dataPort);
        QVERIFY(data.waitForConnected(5000));
        QCOMPARE(c.readReply(), QStringLiteral("150 File status okay; about to open data connection."));
        QCOMPARE(readUntilClosed(data), QByteArray("0123456789"));
        QCOMPARE(c.readReply(), QStringLiteral("226 Closing data connection."));
    }

    void portGoesOnlyToThePeer_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("control peer") << "127,0,0,1" << true;
        QTest::newRow("another address") << "127,0,0,2" << false;
    }
    void portGoesOnlyToThePeer()
    {
        QFETCH(QString, host);
        QFETCH(bool, accepted);
        ServerThread server(root, QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(server.begin());
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::Any, 0));
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QVERIFY(c.login(QStringLiteral("u"), QStringLiteral("p")));
        const QString port = QStringLiteral("PORT %1,%2,%3").arg(host).arg(listener.serverPort() / 256).arg(listener.serverPort() % 256);
        QCOMPARE(c.command(port), accepted ? QStringLiteral("200 Command okay.") : QStringLiteral("500 Illegal PORT command."));
        c.send(QStringLiteral("RETR hello.txt"));
        if (!accepted) {
            QCOMPARE(c.readReply(), QStringLiteral("425 Can't open data connection."));
            QVERIFY(!listener.waitForNewConnection(300));
            return;
        }
        QVERIFY(listener.waitForNewConnection(5000));
        QTcpSocket* data = listener.nextPendingConnection();
        QCOMPARE(c.readReply(), QStringLiteral("150 File status okay; about to open data connection."));
        QCOMPARE(readUntilClosed(*data), QByteArray("0123456789"));
        QCOMPARE(c.readReply(), QStringLiteral("226 Closing data connection."));
    }

    // Active mode with PROT P: the "150" reply comes before the data connection's TLS handshake, which
    // the client starts only once it has seen it.
    void activeTlsTransfers_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::newRow("RETR") << false;
        QTest::newRow("STOR") << true;
    }
    void activeTlsTransfers()
    {
        QFETCH(bool, upload);
        QVERIFY(writeFile(root + QStringLiteral("/tls-up.txt"), "old"));
        ServerThread server(root, QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QCOMPARE(c.command(QStringLiteral("AUTH TLS")), QStringLiteral("234 Initializing SSL connection."));
        QVERIFY(c.startTls());
        QVERIFY(c.login(QStringLiteral("u"), QStringLiteral("p")));
        QCOMPARE(c.command(QStringLiteral("PBSZ 0")), QStringLiteral("200 Command okay."));
        QCOMPARE(c.command(QStringLiteral("PROT P")), QStringLiteral("200 Command okay."));
        SslListener listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        QCOMPARE(c.command(QStringLiteral("PORT 127,0,0,1,%1,%2").arg(listener.serverPort() / 256).arg(listener.serverPort() % 256)),
                 QStringLiteral("200 Command okay."));
        QCOMPARE(c.command(upload ? QStringLiteral("STOR tls-up.txt") : QStringLiteral("RETR hello.txt")),
                 QStringLiteral("150 File status okay; about to open data connection."));
        QVERIFY(listener.waitForNewConnection(5000));
        QSslSocket* data = static_cast<QSslSocket*>(listener.nextPendingConnection());
        data->setSslConfiguration(LineClient::trustingConfiguration());
        data->setPeerVerifyName(QStringLiteral("localhost"));
        data->startClientEncryption();
        QVERIFY2(data->waitForEncrypted(5000), qPrintable(data->errorString()));
        if (upload) {
            data->write("secured");
            QVERIFY(data->waitForBytesWritten(5000));
            data->disconnectFromHost();
            if (data->state() != QAbstractSocket::UnconnectedState)
                data->waitForDisconnected(5000);
        } else {
            QCOMPARE(readUntilClosed(*data), QByteArray("0123456789"));
        }
        QCOMPARE(c.readReply(), QStringLiteral("226 Closing data connection."));
        if (upload)
            QCOMPARE(readFile(root + QStringLiteral("/tls-up.txt")), QByteArray("secured"));
    }

    void malformedPortIsRefused()
    {
        ServerThread server(root, QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QVERIFY(c.login(QStringLiteral("u"), QStringLiteral("p")));
        QCOMPARE(c.command(QStringLiteral("PORT 127,0,0")), QStringLiteral("501 Syntax error in parameters or arguments."));
        QCOMPARE(c.command(QStringLiteral("RETR hello.txt")), QStringLiteral("425 Can't open data connection."));
    }

    void retrErrors()
    {
        ServerThread server(root, QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QVERIFY(c.login(QStringLiteral("u"), QStringLiteral("p")));
        QCOMPARE(c.command(QStringLiteral("RETR hello.txt")), QStringLiteral("425 Can't open data connection."));
        QTcpSocket data;
        openDataFor(c, data);
        QCOMPARE(c.command(QStringLiteral("RETR missing.txt")), QStringLiteral("550 Requested action not taken; file unavailable."));
        QCOMPARE(readUntilClosed(data), QByteArray());
    }

    void retrOffsets_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no REST") << QStringList() << QByteArray("0123456789");
        QTest::newRow("REST 4") << QStringList{"REST 4"} << QByteArray("456789");
        QTest::newRow("REST then NOOP") << QStringList{"REST 4", "NOOP"} << QByteArray("0123456789");
        QTest::newRow("REST at the end") << QStringList{"REST 10"} << QByteArray();
    }
    void retrOffsets()
    {
        QFETCH(QStringList, before);
        QFETCH(QByteArray, content);
        ServerThread server(root, QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QVERIFY(c.login(QStringLiteral("u"), QStringLiteral("p")));
        QTcpSocket data;
        openDataFor(c, data);
        for (const QString& line : before)
            c.command(line);
        QCOMPARE(c.command(QStringLiteral("RETR hello.txt")), QStringLiteral("150 File status okay; about to open data connection."));
        QCOMPARE(readUntilClosed(data), content);
        QCOMPARE(c.readReply(), QStringLiteral("226 Closing data connection."));
    }

    // The client resets the data connection in the middle of a download: the server reports the
    // download as failed, lives on (no SIGPIPE) and serves the next one whole.
    void retrCutByTheClient()
    {
        const QByteArray content = QByteArray(48 * 1024 * 1024, 'x');
        QVERIFY(writeFile(root + QStringLiteral("/large.bin"), content));
        ServerThread server(root, QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QVERIFY(c.login(QStringLiteral("u"), QStringLiteral("p")));
        {
            QTcpSocket data;
            openDataFor(c, data);
            QCOMPARE(c.command(QStringLiteral("RETR large.bin")),
                     QStringLiteral("150 File status okay; about to open data connection."));
            QVERIFY(data.waitForReadyRead(5000));
            QVERIFY(data.read(1000).size() > 0);
            // Unread data in the receive queue makes the close a reset.
            data.abort();
        }
        QCOMPARE(c.readReply(10000), QStringLiteral("550 Requested action not taken; file unavailable."));
        QTcpSocket data;
        openDataFor(c, data);
        QCOMPARE(c.command(QStringLiteral("RETR large.bin")),
                 QStringLiteral("150 File status okay; about to open data connection."));
        QVERIFY(readUntilClosed(data) == content);
        QCOMPARE(c.readReply(), QStringLiteral("226 Closing data connection."));
        QFile::remove(root + QStringLiteral("/large.bin"));
    }

    // The client stops reading a download and ends its session: the download ends with it, its data
    // connection is closed, and the server stops without waiting for a reader that never comes.
    void retrEndsWithTheSession()
    {
        const QByteArray content = QByteArray(48 * 1024 * 1024, 'y');
        QVERIFY(writeFile(root + QStringLiteral("/unread.bin"), content));
        ServerThread server(root, QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QVERIFY(c.login(QStringLiteral("u"), QStringLiteral("p")));
        QTcpSocket data;
        openDataFor(c, data);
        QCOMPARE(c.command(QStringLiteral("RETR unread.bin")),
                 QStringLiteral("150 File status okay; about to open data connection."));
        c.socket.disconnectFromHost();
        QVERIFY(c.waitForClosed());
        const QByteArray got = readUntilClosed(data);
        QCOMPARE(data.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(got.size() < content.size());
        server.stop();
        QVERIFY(server.isFinished());
        QFile::remove(root + QStringLiteral("/unread.bin"));
    }

    void uploads_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("STOR replaces") << QStringList{"STOR up.txt"} << QByteArray("new");
        QTest::newRow("APPE appends") << QStringList{"APPE up.txt"} << QByteArray("ABCDEFGHnew");
        QTest::newRow("REST STOR resumes at the offset") << QStringList{"REST 3", "STOR up.txt"} << QByteArray("ABCnew");
        QTest::newRow("REST STOR past the end") << QStringList{"REST 10", "STOR up.txt"} << QByteArray("ABCDEFGH\0\0new", 13);
        QTest::newRow("STOR new file") << QStringList{"STOR sub/fresh.txt"} << QByteArray("new");
    }
    void uploads()
    {
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, result);
        const QString target = lines.last().endsWith(QLatin1String("fresh.txt")) ? root + QStringLiteral("/sub/fresh.txt")
                                                                                 : root + QStringLiteral("/up.txt");
        QFile::remove(target);
        if (!target.endsWith(QLatin1String("fresh.txt")))
            QVERIFY(writeFile(target, "ABCDEFGH"));
        ServerThread server(root, QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QVERIFY(c.login(QStringLiteral("u"), QStringLiteral("p")));
        QTcpSocket data;
        openDataFor(c, data);
        QString last;
        for (const QString& line : lines)
            last = c.command(line);
        QCOMPARE(last, QStringLiteral("150 File status okay; about to open data connection."));
        data.write("new");
        QVERIFY(data.waitForBytesWritten(5000));
        data.disconnectFromHost();
        QCOMPARE(c.readReply(), QStringLiteral("226 Closing data connection."));
        QCOMPARE(readFile(target), result);
    }

    void fileCommands()
    {
        QTemporaryDir work;
        const QString r = work.path();
        QVERIFY(writeFile(r + QStringLiteral("/a.txt"), "a"));
        ServerThread server(r, QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QVERIFY(c.login(QStringLiteral("u"), QStringLiteral("p")));
        QCOMPARE(c.command(QStringLiteral("MKD d")), QStringLiteral("257 \"%1/d\" created.").arg(r));
        QVERIFY(QFileInfo(r + QStringLiteral("/d")).isDir());
        QCOMPARE(c.command(QStringLiteral("MKD d")), QStringLiteral("550 Requested action not taken; file unavailable."));
        QCOMPARE(c.command(QStringLiteral("RNFR a.txt")), QStringLiteral("350 Requested file action pending further information."));
        QCOMPARE(c.command(QStringLiteral("RNTO d/b.txt")), QStringLiteral("250 Requested file action okay, completed."));
        QCOMPARE(readFile(r + QStringLiteral("/d/b.txt")), QByteArray("a"));
        QCOMPARE(c.command(QStringLiteral("RNTO c.txt")), QStringLiteral("550 Requested action not taken; file unavailable."));
        QCOMPARE(c.command(QStringLiteral("RMD d")), QStringLiteral("550 Requested action not taken; file unavailable."));
        QCOMPARE(c.command(QStringLiteral("DELE d/b.txt")), QStringLiteral("250 Requested file action okay, completed."));
        QCOMPARE(c.command(QStringLiteral("DELE d/b.txt")), QStringLiteral("550 Requested action not taken; file unavailable."));
        QCOMPARE(c.command(QStringLiteral("RMD d")), QStringLiteral("250 Requested file action okay, completed."));
        QVERIFY(!QFileInfo::exists(r + QStringLiteral("/d")));
        QCOMPARE(c.command(QStringLiteral("SIZE sub")), QStringLiteral("550 Requested action not taken; file unavailable."));
        QCOMPARE(c.command(QStringLiteral("SYST")), QStringLiteral("215 UNIX"));
        QCOMPARE(c.command(QStringLiteral("QUIT")), QStringLiteral("221 Quitting..."));
        QVERIFY(c.waitForClosed());
    }

    void listings()
    {
        QTemporaryDir work;
        const QString r = work.path();
        for (int i = 0; i < 22; ++i)
            QVERIFY(writeFile(r + QStringLiteral("/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x"));
        QVERIFY(writeFile(r + QStringLiteral("/Old.bin"), "1234567"));
        QVERIFY(QDir().mkdir(r + QStringLiteral("/dir")));
        {
            QFile old(r + QStringLiteral("/Old.bin"));
            QVERIFY(old.open(QIODevice::ReadWrite));
            QVERIFY(old.setFileTime(QDateTime(QDate(QDate::currentDate().year() - 1, 3, 7), QTime(10, 20)),
                                    QFileDevice::FileModificationTime));
        }
        const QDateTime now = QFileInfo(r + QStringLiteral("/f00.txt")).lastModified();

        ServerThread server(r, QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(server.begin());
        LineClient c;
        QVERIFY(c.connectTo(server.port));
        c.readReply();
        QVERIFY(c.login(QStringLiteral("u"), QStringLiteral("p")));

        // 22 + 1 files, one folder, "." and "..": 26 entries, sorted by name without regard to case.
        QTcpSocket data;
        openDataFor(c, data);
        QCOMPARE(c.command(QStringLiteral("LIST -l")), QStringLiteral("150 File status okay; about to open data connection."));
        const QStringList lines = QString::fromUtf8(readUntilClosed(data)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(c.readReply(), QStringLiteral("226 Closing data connection."));
        QCOMPARE(lines.size(), 26);
        QVERIFY(lines.at(0).startsWith(QLatin1Char('d')) && lines.at(0).endsWith(QLatin1String(" .")));
        QVERIFY(lines.at(1).endsWith(QLatin1String(" ..")));
        QVERIFY(lines.at(2).startsWith(QLatin1String("d")) && lines.at(2).endsWith(QLatin1String(" dir")));
        const QString oldLine = lines.at(25);
        const QString oldDate = QStringLiteral("Mar 07  %1").arg(QDate::currentDate().year() - 1);
        QVERIFY2(oldLine.endsWith(QStringLiteral(" %1 Old.bin").arg(oldDate)), qPrintable(oldLine));
        QVERIFY2(oldLine.startsWith(QLatin1String("-rw")), qPrintable(oldLine));
        QVERIFY2(oldLine.contains(QStringLiteral("%1 ").arg(QStringLiteral("7"), 15)), qPrintable(oldLine));
        const QString newDate = QLocale(QLocale::English).toString(now, QStringLiteral("MMM dd hh:mm"));
        QVERIFY2(lines.at(3).endsWith(QStringLiteral(" %1 f00.txt").arg(newDate)), qPrintable(lines.at(3)));

        QTcpSocket names;
        openDataFor(c, names);
        QCOMPARE(c.command(QStringLiteral("NLST")), QStringLiteral("150 File status okay; about to open data connection."));
        const QStringList nameLines = QString::fromUtf8(readUntilClosed(names)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(c.readReply(), QStringLiteral("226 Closing data connection."));
        QCOMPARE(nameLines.size(), 26);
        QCOMPARE(nameLines.at(3), QStringLiteral("f00.txt"));
        QCOMPARE(nameLines.last(), QStringLiteral("Old.bin"));

        // "-la" is a path, not a flag.
        QTcpSocket missing;
        openDataFor(c, missing);
        QCOMPARE(c.command(QStringLiteral("LIST -la")), QStringLiteral("425 File or directory is not readable or doesn't exist."));
        QCOMPARE(readUntilClosed(missing), QByteArray());

        QTcpSocket one;
        openDataFor(c, one);
        QCOMPARE(c.command(QStringLiteral("LIST -L Old.bin")), QStringLiteral("150 File status okay; about to open data connection."));
        const QByteArray single = readUntilClosed(one);
        QCOMPARE(single.count("\r\n"), 1);
        QVERIFY(single.endsWith(" Old.bin\r\n"));
        QCOMPARE(c.readReply(), QStringLiteral("226 Closing data connection."));
    }

    void lanIpIsNotLoopback()
    {
        const QString ip = FtpServer::lanIp();
        QVERIFY(ip != QLatin1String("127.0.0.1"));
        if (!ip.isEmpty())
            QCOMPARE(QHostAddress(ip).protocol(), QAbstractSocket::IPv4Protocol);
    }
};

QTEST_GUILESS_MAIN(TestFtpServerProtocol)
#include "tst_ftpserver_protocol.moc"
