// ftplib against real servers on 127.0.0.1 (our FtpServer and Debian's vsftpd), and against scripted
// peers for what real servers do not do on demand (silence, odd replies, a dropped data connection).

#include "FtpPeers.h"
#include "ftplib.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace ftptest;

namespace {

// Records the lines ftplib sends through its log callback.
struct SentLog
{
    // Lines are stored without their line ends, so tests compare the bare commands.
    QStringList sent;
    // The callback is static and finds its log through arg, so a test must pass the SentLog to
    // SetCallbackArg before any line is sent.
    static void callback(char* text, void* arg, bool received)
    {
        if (!received)
            static_cast<SentLog*>(arg)->sent.append(QString::fromLatin1(text).trimmed());
    }
};

// A one-connection FTP peer on its own thread that follows a script.
class ScriptedPeer : public QThread
{
public:
    using Script = std::function<void(ScriptedPeer&, QTcpSocket&)>;
    // The script runs on the peer's thread and may capture the test's locals by reference. Those
    // locals must be declared before the peer, so that the destructor joins the thread while they
    // still exist.
    explicit ScriptedPeer(Script script) : script(std::move(script)) {}
    // The release has to come before the wait: a script blocked in holdUntilDone() would otherwise
    // never return and the join would hang. For a script that does not hold, the permit is left
    // unused.
    ~ScriptedPeer() override
    {
        finish.release();
        wait();
    }

    // Returns once run() has stored the port; the semaphore makes sure the value is written before
    // it is read here.
    quint16 begin()
    {
        start();
        ready.acquire();
        return port;
    }

    // Reads one command line (without CR LF); empty when the client went away.
    QString readLine(QTcpSocket& s, int timeoutMs = 10000)
    {
        // A command may arrive in pieces, so this loops until a whole line is there. The time-out
        // applies to each wait, not to the line as a whole, and running into it also gives an
        // empty string without recording anything.
        while (!s.canReadLine()) {
            if (!s.waitForReadyRead(timeoutMs))
                return QString();
        }
        const QString line = QString::fromLatin1(s.readLine()).trimmed();
        // Filled on the peer's thread, so a test should join the thread before it looks at the
        // list.
        received.append(line);
        return line;
    }

    void send(QTcpSocket& s, const QByteArray& text)
    {
        s.write(text);
        // The script runs without an event loop, so the blocking wait is what pushes the bytes
        // out.
        while (s.bytesToWrite() > 0 && s.waitForBytesWritten(5000)) {
        }
    }

    // Answers PASV with a listener of its own and returns it.
    QTcpServer* pasv(QTcpSocket& s)
    {
        // The listener has no parent and belongs to the caller; the scripts put it into a
        // QScopedPointer. Port 0 lets the system pick a free one.
        QTcpServer* data = new QTcpServer;
        data->listen(QHostAddress::LocalHost, 0);
        // The port is split into a high and a low byte: 50000 is sent as 195,80, because 195 * 256
        // + 80 = 50000.
        send(s, QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2).\r\n")
                    .arg(data->serverPort() / 256)
                    .arg(data->serverPort() % 256)
                    .toLatin1());
        return data;
    }

    // Blocks the peer until the test is done with it (a server that stops answering).
    void holdUntilDone() { finish.acquire(); }

    QStringList received;

protected:
    void run() override
    {
        QTcpServer server;
        // Listening starts before the port is handed out, so a client may connect at once, even
        // before this thread waits for it.
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        ready.release();
        // Without a client within 15 seconds the thread ends and the script is not run.
        if (!server.waitForNewConnection(15000))
            return;
        QTcpSocket* s = server.nextPendingConnection();
        script(*this, *s);
        // When the script returns, the control connection is closed here, so a script that wants
        // to look silent rather than gone has to hold.
        delete s;
    }

private:
    Script script;
    quint16 port = 0;
    QSemaphore ready;
    QSemaphore finish;
};

// The same size and seed give the same bytes again, which keeps failures repeatable. Content of
// this kind also holds line breaks and zero bytes at the sizes used here, so an unwanted text
// conversion would show.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char& c : b)
        c = static_cast<char>(gen.generate());
    return b;
}

QByteArray host(quint16 port)
{
    return QByteArrayLiteral("127.0.0.1:") + QByteArray::number(port);
}

} // namespace

class TestFtplib : public QObject
{
    Q_OBJECT

private:
    // Holds the served folders and the local files of the tests, and removes them when the test
    // object is destroyed.
    QTemporaryDir dir;
    QString serverRoot;
    QString vsftpdRoot;
    ServerThread* ours = nullptr;
    VsftpdPeer vsftpd;
    // Stays false when the program is not installed as well as when it does not start.
    bool vsftpdUp = false;

    // Any name other than "vsftpd" stands for our own server, here and in peerRoot().
    quint16 peerPort(const QString& peer)
    {
        return peer == QLatin1String("vsftpd") ? vsftpd.port : ours->port;
    }
    QString peerRoot(const QString& peer)
    {
        return peer == QLatin1String("vsftpd") ? vsftpdRoot : serverRoot;
    }
    // The two servers take different logins: vsftpd is configured for anonymous access, while ours
    // knows the one user it was given in initTestCase(). The server's last words serve as the
    // failure message.
    void loginTo(ftplib& ftp, const QString& peer)
    {
        QVERIFY2(ftp.Connect(host(peerPort(peer)).constData()), ftp.LastResponse());
        if (peer == QLatin1String("vsftpd"))
            QVERIFY2(ftp.Login("anonymous", "guest@example.org"), ftp.LastResponse());
        else
            QVERIFY2(ftp.Login("user", "pw"), ftp.LastResponse());
    }
    // Adds a passive and an active row per server, or just one passive row. The mode column exists
    // either way, so the row names are what differs for a test that ignores the mode.
    void addPeerRows(bool withModes)
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<int>("mode");
        for (const char* peer : {"FtpServer", "vsftpd"}) {
            if (withModes) {
                QTest::addRow("%s passive", peer) << QString::fromLatin1(peer) << int(ftplib::passive);
                QTest::addRow("%s active", peer) << QString::fromLatin1(peer) << int(ftplib::active);
            } else {
                QTest::addRow("%s", peer) << QString::fromLatin1(peer) << int(ftplib::passive);
            }
        }
    }
    void skipWithoutPeer(const QString& peer)
    {
        if (peer == QLatin1String("vsftpd") && !vsftpdUp)
            QSKIP("vsftpd could not be started here");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        serverRoot = dir.path() + QStringLiteral("/ours");
        vsftpdRoot = dir.path() + QStringLiteral("/vsftpd");
        // Both served folders must exist before the servers are started on them.
        QVERIFY(QDir().mkpath(serverRoot));
        QVERIFY(QDir().mkpath(vsftpdRoot));
        ours = new ServerThread(serverRoot, QStringLiteral("user"), QStringLiteral("pw"));
        // Our own server is required, so a failure here ends the run, whereas a vsftpd that does
        // not start merely leaves a warning.
        QVERIFY(ours->begin());
        if (VsftpdPeer::available()) {
            // The configuration and log of vsftpd go into a folder beside its root, so they do not
            // turn up in listings.
            QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/vsftpd-work")));
            vsftpdUp = vsftpd.start(vsftpdRoot, dir.path() + QStringLiteral("/vsftpd-work"));
            if (!vsftpdUp)
                qWarning() << "vsftpd did not start:" << vsftpd.process.readAll();
        }
    }

    void cleanupTestCase()
    {
        // Deleting the thread object also stops the server, since its destructor quits the event
        // loop and joins.
        delete ours;
        vsftpd.stop();
    }

    void session_data() { addPeerRows(true); }
    void session()
    {
        QFETCH(QString, peer);
        QFETCH(int, mode);
        skipWithoutPeer(peer);
        const QString root = peerRoot(peer);
        // Gives each row its own file and folder names: "FtpServer passive" becomes
        // "FtpServer_passive".
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        const QByteArray folder = tag.toLatin1() + "_dir";
        // 1048909 bytes, an odd size, so that the last block of a transfer is a partial one.
        const QByteArray content = randomBytes(1024 * 1024 + 333, 7);
        const QString local = dir.path() + QLatin1Char('/') + tag + QStringLiteral(".bin");
        QVERIFY(writeFile(local, content));

        ftplib ftp;
        ftp.SetConnmode(static_cast<ftplib::connmode>(mode));
        loginTo(ftp, peer);

        // Our server shows its root as "/"; vsftpd without chroot shows the real folder.
        char buf[256];
        QVERIFY(ftp.Pwd(buf, sizeof buf));
        const QByteArray start(buf);
        // The canonical path is needed because the temporary folder may be reached through a
        // symbolic link, which the server would report resolved.
        QCOMPARE(start, peer == QLatin1String("vsftpd") ? QFileInfo(root).canonicalFilePath().toLocal8Bit() : QByteArray("/"));
        QVERIFY(ftp.SysType(buf, sizeof buf));
        QCOMPARE(QByteArray(buf), QByteArray("UNIX"));

        QVERIFY2(ftp.Mkdir(folder.constData()), ftp.LastResponse());
        QVERIFY2(ftp.Chdir(folder.constData()), ftp.LastResponse());
        QVERIFY(ftp.Pwd(buf, sizeof buf));
        // A start of "/" already ends in a slash; any other folder needs one before the new name.
        QCOMPARE(QByteArray(buf), (start == "/" ? start : start + "/") + folder);

        QVERIFY2(ftp.Put(local.toLocal8Bit().constData(), "file.bin", ftplib::binaryMode), ftp.LastResponse());
        // Read straight from the server's folder on disk, so the upload is judged without relying
        // on a download. Put must not return before the server has the whole file.
        QCOMPARE(readFile(root + QLatin1Char('/') + folder + QStringLiteral("/file.bin")), content);
        int size = 0;
        QVERIFY2(ftp.Size("file.bin", &size, ftplib::binaryMode), ftp.LastResponse());
        QCOMPARE(size, content.size());

        const QString listing = dir.path() + QLatin1Char('/') + tag + QStringLiteral(".list");
        QVERIFY2(ftp.Dir(listing.toLocal8Bit().constData(), nullptr), ftp.LastResponse());
        const QByteArray longList = readFile(listing);
        // The space before and the line feed after the name show that it ends its line, and the
        // size must appear in digits as 1048909.
        QVERIFY2(longList.contains(" file.bin\n") && longList.contains(QByteArray::number(content.size())), longList.constData());
        // Listings arrive with CR LF and must be stored with LF alone.
        QVERIFY(!longList.contains('\r'));
        QVERIFY2(ftp.Nlst(listing.toLocal8Bit().constData(), nullptr), ftp.LastResponse());
        // Splitting into lines demands a line that is exactly the name, without a path or a
        // leftover CR.
        QVERIFY(readFile(listing).split('\n').contains("file.bin"));

        const QString back = dir.path() + QLatin1Char('/') + tag + QStringLiteral(".back");
        QVERIFY2(ftp.Get(back.toLocal8Bit().constData(), "file.bin", ftplib::binaryMode), ftp.LastResponse());
        QVERIFY(readFile(back) == content);

        // Resumed download: the local file holds the first part, the rest is appended.
        QVERIFY(writeFile(back, content.left(400000)));
        // The offset equals the length of the part already there. Had the local file been
        // truncated or the offset ignored, the result would not match the content.
        QVERIFY2(ftp.Get(back.toLocal8Bit().constData(), "file.bin", ftplib::binaryMode, 400000), ftp.LastResponse());
        QVERIFY(readFile(back) == content);

        // Resumed upload: the server holds the first part, REST + STOR adds the rest after it.
        const QString remoteResume = root + QLatin1Char('/') + folder + QStringLiteral("/resume.bin");
        QVERIFY(writeFile(remoteResume, content.left(300000)));
        // The local file is the complete one, so the client has to skip its first 300000 bytes and
        // send the remaining 748909.
        QVERIFY2(ftp.Put(local.toLocal8Bit().constData(), "resume.bin", ftplib::binaryMode, 300000), ftp.LastResponse());
        QVERIFY(readFile(remoteResume) == content);

        // Text mode: LF goes out as CR LF, CR LF comes back as LF.
        const QString text = dir.path() + QLatin1Char('/') + tag + QStringLiteral(".txt");
        QVERIFY(writeFile(text, "a\nb\r\nc\n"));
        QVERIFY2(ftp.Put(text.toLocal8Bit().constData(), "text.txt", ftplib::textMode), ftp.LastResponse());
        // The CR LF that was already in the text stays a single pair; it must not become CR CR LF.
        QCOMPARE(readFile(root + QLatin1Char('/') + folder + QStringLiteral("/text.txt")), QByteArray("a\r\nb\r\nc\r\n"));
        QVERIFY2(ftp.Get(text.toLocal8Bit().constData(), "text.txt", ftplib::textMode), ftp.LastResponse());
        // The round trip is not exact: the middle line went out with CR LF and comes back with LF.
        QCOMPARE(readFile(text), QByteArray("a\nb\nc\n"));

        QVERIFY2(ftp.Rename("file.bin", "renamed.bin"), ftp.LastResponse());
        QVERIFY(QFileInfo::exists(root + QLatin1Char('/') + folder + QStringLiteral("/renamed.bin")));
        QVERIFY(!ftp.Get(back.toLocal8Bit().constData(), "file.bin", ftplib::binaryMode));
        // The server's refusal must still be the last response after the failed transfer.
        QVERIFY(QByteArray(ftp.LastResponse()).startsWith("550"));
        // The folder has to be empty before Rmdir, so each file made above is deleted, the renamed
        // one under its new name.
        for (const char* name : {"renamed.bin", "resume.bin", "text.txt"})
            QVERIFY2(ftp.Delete(name), ftp.LastResponse());
        QVERIFY(!ftp.Delete("renamed.bin"));
        // Leaves the folder first, so that it is not the session's current folder when it is
        // removed.
        QVERIFY2(ftp.Cdup(), ftp.LastResponse());
        QVERIFY2(ftp.Rmdir(folder.constData()), ftp.LastResponse());
        QVERIFY(!QFileInfo::exists(root + QLatin1Char('/') + folder));
        QVERIFY2(ftp.Quit(), ftp.LastResponse());
        // A second Quit has no server to talk to and must fail with the library's own text instead
        // of a reply.
        QVERIFY(!ftp.Quit());
        QCOMPARE(QByteArray(ftp.LastResponse()), QByteArray("error: no anwser from server\n"));
    }

    void wrongPassword()
    {
        ftplib ftp;
        QVERIFY(ftp.Connect(host(ours->port).constData()));
        QVERIFY(!ftp.Login("user", "nope"));
        // The response keeps the reply code and ends in a single line feed, not CR LF.
        QCOMPARE(QByteArray(ftp.LastResponse()), QByteArray("530 User name or password was incorrect.\n"));
    }

    void lineBreaksInArgumentsAreNeverSent_data() { addPeerRows(false); }
    void lineBreaksInArgumentsAreNeverSent()
    {
        QFETCH(QString, peer);
        skipWithoutPeer(peer);
        const QString keep = peerRoot(peer) + QStringLiteral("/keep.txt");
        // This file tells whether an embedded command got through: a DELE that reached the server
        // would remove it.
        QVERIFY(writeFile(keep, "keep"));
        ftplib ftp;
        SentLog log;
        ftp.SetCallbackArg(&log);
        ftp.SetCallbackLogFunction(&SentLog::callback);
        loginTo(ftp, peer);
        // Drops the lines of the login, so the comparison below covers just the calls that follow.
        log.sent.clear();
        const QString upload = dir.path() + QStringLiteral("/lb.txt");
        QVERIFY(writeFile(upload, "x"));
        // The calls below try CR LF, LF alone and CR alone, since either character could end a
        // command line.
        QVERIFY(!ftp.Mkdir("x\r\nDELE keep.txt"));
        QVERIFY(!ftp.Delete("x\nDELE keep.txt"));
        // A rename takes two commands. The first carries the clean old name and is sent, the
        // second is refused, which is why RNFR is the one line left in the log.
        QVERIFY(!ftp.Rename("keep.txt", "y\rDELE keep.txt"));
        QVERIFY(!ftp.Put(upload.toLocal8Bit().constData(), "z\r\nDELE keep.txt", ftplib::binaryMode));
        QVERIFY(!ftp.Login("u\r\nDELE keep.txt", "p"));
        QCOMPARE(log.sent, QStringList{"RNFR keep.txt"});
        char buf[64];
        // The session must still be in step: Pwd has to get its own answer and not a late one from
        // an earlier command.
        QVERIFY(ftp.Pwd(buf, sizeof buf));
        QCOMPARE(readFile(keep), QByteArray("keep"));
    }

    void loginLengthAndLog_data()
    {
        QTest::addColumn<int>("userLength");
        QTest::addColumn<bool>("sent");
        // With "USER " in front and CR LF behind, 57 characters make a line of 64 bytes and 58
        // make one of 65; the longer one is refused.
        QTest::newRow("57 characters") << 57 << true;
        QTest::newRow("58 characters") << 58 << false;
    }
    void loginLengthAndLog()
    {
        QFETCH(int, userLength);
        QFETCH(bool, sent);
        ftplib ftp;
        SentLog log;
        ftp.SetCallbackArg(&log);
        ftp.SetCallbackLogFunction(&SentLog::callback);
        QVERIFY(ftp.Connect(host(ours->port).constData()));
        const QByteArray user(userLength, 'u');
        // Fails in both rows, but for different reasons: the shorter name is sent and turned down
        // by the server, the longer one does not leave the client.
        QVERIFY(!ftp.Login(user.constData(), "pw"));
        if (!sent) {
            QCOMPARE(log.sent, QStringList());
            return;
        }
        // The log shows the password masked, while the user name appears in full.
        QCOMPARE(log.sent, (QStringList{"USER " + QString::fromLatin1(user), "PASS ****"}));
        QVERIFY(ftp.Login("user", "pw"));
        // Covers both logins, the refused one and the accepted one: the password must not occur in
        // any logged line.
        QVERIFY(!log.sent.filter(QStringLiteral("pw")).size());
    }

    void connectTargets_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("ok");
        // The port 0 here is a marker, which the test replaces with the server's real port before
        // connecting.
        QTest::newRow("host:port") << host(0) << true;
        QTest::newRow("name:port") << QByteArray("localhost:%1") << true;
        QTest::newRow("unknown service") << QByteArray("127.0.0.1:no-such-service") << false;
    }
    void connectTargets()
    {
        QFETCH(QByteArray, target);
        QFETCH(bool, ok);
        if (target == host(0))
            target = host(ours->port);
        // Puts the real port in place of %1; a target without that mark is left as it is.
        target.replace("%1", QByteArray::number(ours->port));
        ftplib ftp;
        QCOMPARE(ftp.Connect(target.constData()), ok ? 1 : 0);
        if (ok)
            QCOMPARE(QByteArray(ftp.LastResponse()), QByteArray("220 Welcome to the FTP server.\n"));
    }

    void scriptedReplies_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("userReply");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QByteArray>("lastResponse");
        // Lines with "220-" continue the greeting and "220 " ends it. A client that stopped at the
        // first line would take the rest for the answer to USER.
        QTest::newRow("multi-line greeting") << QByteArray("220-Hello\r\n220-there\r\n220 ready\r\n") << QByteArray("331 pw\r\n")
                                             << true << QByteArray("230 in\n");
        // A 230 straight after USER means that the login is complete, so no password may follow.
        QTest::newRow("USER answered 230") << QByteArray("220 ready\r\n") << QByteArray("230 no password needed\r\n") << true
                                           << QByteArray("230 no password needed\n");
        QTest::newRow("USER refused") << QByteArray("220 ready\r\n") << QByteArray("530 go away\r\n") << false
                                      << QByteArray("530 go away\n");
    }
    void scriptedReplies()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, userReply);
        QFETCH(bool, loggedIn);
        QFETCH(QByteArray, lastResponse);
        ScriptedPeer peer([&](ScriptedPeer& p, QTcpSocket& s) {
            p.send(s, greeting);
            if (p.readLine(s).startsWith(QLatin1String("USER")))
                p.send(s, userReply);
            // The short time-out lets the script end by itself in the rows where no PASS comes.
            if (p.readLine(s, 500).startsWith(QLatin1String("PASS")))
                p.send(s, "230 in\r\n");
        });
        const quint16 port = peer.begin();
        ftplib ftp;
        ftp.SetTimeout(2000);
        QVERIFY(ftp.Connect(host(port).constData()));
        // Of a greeting with several lines, the last one is what LastResponse returns.
        if (greeting.startsWith("220-"))
            QCOMPARE(QByteArray(ftp.LastResponse()), QByteArray("220 ready\n"));
        QCOMPARE(ftp.Login("me", "secret"), loggedIn ? 1 : 0);
        QCOMPARE(QByteArray(ftp.LastResponse()), lastResponse);
        // Joins the peer's thread before its list of received lines is read.
        peer.wait(5000);
        const bool passSent = !peer.received.filter(QStringLiteral("PASS")).isEmpty();
        // PASS must be sent exactly when USER was answered with 331.
        QCOMPARE(passSent, userReply.startsWith("331"));
    }

    // Every wait is bounded: a peer that stops answering makes the call fail after the time-out.
    void timeouts_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QByteArray>("response");
        // The stage name selects both the branch of the peer's script and the client call to be
        // timed. The responses are compared in full; the one for the active case has no line feed
        // at its end.
        QTest::newRow("no greeting") << "greeting" << QByteArray("timed out waiting for the server\n");
        QTest::newRow("no reply") << "reply" << QByteArray("timed out waiting for the server\n");
        QTest::newRow("silent data connection") << "data" << QByteArray("timed out waiting for the server\n");
        QTest::newRow("active, never connects") << "active" << QByteArray("timed out waiting for connection");
        QTest::newRow("upload never read") << "upload" << QByteArray("timed out waiting for the server\n");
    }
    void timeouts()
    {
        QFETCH(QString, stage);
        QFETCH(QByteArray, response);
        ScriptedPeer peer([&](ScriptedPeer& p, QTcpSocket& s) {
            if (stage == QLatin1String("greeting")) {
                // Holding keeps the socket open, so the client meets silence rather than a closed
                // connection.
                p.holdUntilDone();
                return;
            }
            p.send(s, "220 ready\r\n");
            if (stage == QLatin1String("reply")) {
                p.readLine(s);
                p.holdUntilDone();
                return;
            }
            // The script moves in step with the client: each readLine takes one command, and the
            // next reply is sent after it.
            p.readLine(s); // TYPE
            p.send(s, "200 ok\r\n");
            if (stage == QLatin1String("data") || stage == QLatin1String("upload")) {
                p.readLine(s); // PASV
                // The listener and the data connection must stay alive while the peer holds.
                // Closing them would end the transfer instead of stalling it.
                QScopedPointer<QTcpServer> data(p.pasv(s));
                p.readLine(s); // RETR or STOR
                data->waitForNewConnection(5000);
                p.send(s, "150 here it comes\r\n");
                QScopedPointer<QTcpSocket> d(data->nextPendingConnection());
                p.holdUntilDone();
                return;
            }
            // The port is accepted and the transfer announced, but no connection is made to it, so
            // the client waits in its accept step.
            p.readLine(s); // PORT
            p.send(s, "200 ok\r\n");
            p.readLine(s); // RETR
            p.send(s, "150 connecting, maybe\r\n");
            p.holdUntilDone();
        });
        const quint16 port = peer.begin();
        ftplib ftp;
        ftp.SetTimeout(300);
        if (stage == QLatin1String("active"))
            ftp.SetConnmode(ftplib::active);
        const QString local = dir.path() + QStringLiteral("/timeout.bin");
        // Far more than the socket buffers hold, so that the upload has to wait for the peer.
        if (stage == QLatin1String("upload"))
            QVERIFY(writeFile(local, randomBytes(64 * 1024 * 1024, 9)));
        QElapsedTimer timer;
        timer.start();
        int rc;
        if (stage == QLatin1String("greeting")) {
            rc = ftp.Connect(host(port).constData());
        } else {
            QVERIFY(ftp.Connect(host(port).constData()));
            if (stage == QLatin1String("reply"))
                rc = ftp.Mkdir("x");
            else if (stage == QLatin1String("upload"))
                rc = ftp.Put(local.toLocal8Bit().constData(), "big.bin", ftplib::binaryMode);
            else
                rc = ftp.Get(local.toLocal8Bit().constData(), "big.bin", ftplib::binaryMode);
        }
        QCOMPARE(rc, 0);
        // The client's limit is 300 ms; the generous bound of 5 seconds leaves room for a slow
        // machine and still catches an endless wait.
        QVERIFY2(timer.elapsed() < 5000, QByteArray::number(timer.elapsed()).constData());
        QCOMPARE(QByteArray(ftp.LastResponse()), response);
    }

    // With an idle callback, a silent peer makes the callback run once per idle time until it says stop.
    void idleCallback()
    {
        ScriptedPeer peer([&](ScriptedPeer& p, QTcpSocket& s) {
            p.send(s, "220 ready\r\n");
            p.readLine(s);
            p.holdUntilDone();
        });
        const quint16 port = peer.begin();
        struct Idle
        {
            int calls = 0;
            // Returns 1 for the first two calls and 0 for the third, which tells the client to
            // give up.
            static int call(void* arg) { return ++static_cast<Idle*>(arg)->calls < 3; }
        } idle;
        ftplib ftp;
        ftp.SetCallbackArg(&idle);
        ftp.SetCallbackIdleFunction(&Idle::call);
        ftp.SetCallbackIdletime(150);
        QVERIFY(ftp.Connect(host(port).constData()));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(ftp.Mkdir("x"), 0);
        QCOMPARE(idle.calls, 3);
        // Three idle periods of 150 ms make 450 ms; the lower bound of 400 allows for timer
        // inaccuracy.
        QVERIFY(timer.elapsed() >= 400 && timer.elapsed() < 5000);
    }

    // Server-to-server copy between our server and vsftpd, both ways round.
    void fxp_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("destination passive") << int(ftplib::destinationPassive);
        QTest::newRow("source passive") << int(ftplib::sourcePassive);
    }
    void fxp()
    {
        QFETCH(int, method);
        skipWithoutPeer(QStringLiteral("vsftpd"));
        const QByteArray content = randomBytes(3 * 1024 * 1024, 5);
        QVERIFY(writeFile(serverRoot + QStringLiteral("/fxp.bin"), content));
        // The method's number in the name gives each row its own target, so one row cannot pass on
        // the file left by the other.
        const QString target = vsftpdRoot + QStringLiteral("/fxp-%1.bin").arg(method);
        ftplib source;
        ftplib destination;
        loginTo(source, QStringLiteral("FtpServer"));
        loginTo(destination, QStringLiteral("vsftpd"));
        const QByteArray targetName = QFileInfo(target).fileName().toLatin1();
        // The client holds two control connections and the servers exchange the data directly, so
        // the result is checked in the target server's folder.
        QCOMPARE(ftplib::Fxp(&source, &destination, "fxp.bin", targetName.constData(), ftplib::binaryMode,
                             static_cast<ftplib::fxpmethod>(method)),
                 1);
        QVERIFY(readFile(target) == content);
    }

    void vsftpdStopsAnswering()
    {
        skipWithoutPeer(QStringLiteral("vsftpd"));
        ftplib ftp;
        loginTo(ftp, QStringLiteral("vsftpd"));
        ftp.SetTimeout(400);
        char buf[64];
        // Shows that the short time-out is enough while the server runs, so the later failure
        // comes from stopping it.
        QVERIFY(ftp.Pwd(buf, sizeof buf));
        // The session process has to be stopped along with the main one, since it is the one that
        // answers. Its connection stays open, so the command is accepted but gets no reply.
        vsftpd.signalTree(SIGSTOP);
        QElapsedTimer timer;
        timer.start();
        const int rc = ftp.Pwd(buf, sizeof buf);
        const qint64 elapsed = timer.elapsed();
        // Has to come before the checks: a failed check returns from the test and would leave the
        // server stopped for the tests after it.
        vsftpd.signalTree(SIGCONT);
        QCOMPARE(rc, 0);
        QVERIFY(elapsed >= 300 && elapsed < 5000);
        QCOMPARE(QByteArray(ftp.LastResponse()), QByteArray("timed out waiting for the server\n"));
    }

    // The server drops the data connection in the middle of an upload and then claims success: the
    // client must neither die of SIGPIPE nor report the upload as done.
    void droppedUploadIsAFailure()
    {
        ScriptedPeer peer([&](ScriptedPeer& p, QTcpSocket& s) {
            p.send(s, "220 ready\r\n");
            p.readLine(s); // TYPE
            p.send(s, "200 ok\r\n");
            p.readLine(s); // PASV
            QScopedPointer<QTcpServer> data(p.pasv(s));
            p.readLine(s); // STOR
            data->waitForNewConnection(5000);
            QScopedPointer<QTcpSocket> d(data->nextPendingConnection());
            p.send(s, "150 go ahead\r\n");
            // Waiting for the first bytes makes sure that the drop falls in the middle of the
            // upload and not before it.
            d->waitForReadyRead(5000);
            d->read(1000);
            // Closes at once with nearly everything unread, so further writes by the client run
            // into an error.
            d->abort();
            p.send(s, "226 Transfer complete.\r\n");
        });
        const quint16 port = peer.begin();
        const QString local = dir.path() + QStringLiteral("/dropped.bin");
        // 32 MiB is enough to keep the client writing when the connection goes away.
        QVERIFY(writeFile(local, randomBytes(32 * 1024 * 1024, 3)));
        ftplib ftp;
        ftp.SetTimeout(3000);
        QVERIFY(ftp.Connect(host(port).constData()));
        QCOMPARE(ftp.Put(local.toLocal8Bit().constData(), "dropped.bin", ftplib::binaryMode), 0);
    }

    void transferCallback()
    {
        const QByteArray content = randomBytes(8 * 1024 * 1024, 11);
        QVERIFY(writeFile(serverRoot + QStringLiteral("/cb.bin"), content));
        struct Progress
        {
            QList<long> seen;
            // 0 means that the callback lets the transfer run to its end.
            long stopAfter = 0;
            static int call(long bytes, void* arg)
            {
                Progress* p = static_cast<Progress*>(arg);
                p->seen.append(bytes);
                // The limit is compared with the running total, so the first call at or above it
                // returns 0 and stops the transfer.
                return p->stopAfter == 0 || bytes < p->stopAfter;
            }
        } progress;
        ftplib ftp;
        ftp.SetCallbackArg(&progress);
        ftp.SetCallbackXferFunction(&Progress::call);
        ftp.SetCallbackBytes(1000000);
        QVERIFY(ftp.Connect(host(ours->port).constData()));
        QVERIFY(ftp.Login("user", "pw"));
        const QString local = dir.path() + QStringLiteral("/cb.back");
        QVERIFY2(ftp.Get(local.toLocal8Bit().constData(), "cb.bin", ftplib::binaryMode), ftp.LastResponse());
        QVERIFY(readFile(local) == content);
        // At a step of 1000000 bytes, a file of 8388608 bytes would give about eight calls; the
        // test asks for three, so it does not depend on block sizes.
        QVERIFY(progress.seen.size() >= 3);
        QVERIFY(progress.seen.last() <= content.size());
        // The values must not fall, because they are totals since the start and not the size of
        // each step.
        QVERIFY(std::is_sorted(progress.seen.begin(), progress.seen.end()));

        // A callback that says stop ends the download, which then does not count as done.
        progress.seen.clear();
        // The stop comes at about 3 of 8.4 million bytes, well before the end of the file.
        progress.stopAfter = 3000000;
        QCOMPARE(ftp.Get(local.toLocal8Bit().constData(), "cb.bin", ftplib::binaryMode), 0);
        // The complete copy from the first download is still there, so this also shows that a
        // download without an offset starts the file afresh.
        QVERIFY(readFile(local).size() < content.size());
        char buf[64];
        // After the broken-off download the connection must still be usable: the late reply of the
        // transfer may not be taken for the answer to Pwd.
        QVERIFY2(ftp.Pwd(buf, sizeof buf), ftp.LastResponse());
    }
};

QTEST_GUILESS_MAIN(TestFtplib)
#include "tst_ftplib.moc"
