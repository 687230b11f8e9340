// The SSH layer against a real sshd: notifications arrive on the creating thread, upload jobs by id,
// the ways a connection fails, host keys recorded and checked, and a server that goes away while
// the channel is idle.
#include "SftpChannel.h"
#include "SshConnection.h"
#include "SshdPeer.h"
#include "TestHttpServer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

using namespace KvSsh;

// Drives SshConnection and SftpChannel against one real sshd that runs out of a temporary
// directory and serves every test. Results come as signals, so each test attaches its spies first,
// starts the action and then waits in the event loop. The connections share a known-hosts file,
// which the first successful login fills and later ones are checked against. The last test kills
// the server, so a test that needs it has to be declared before that one.
class TestSshConnection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void uploadJobs();
    void connectionFailures_data();
    void connectionFailures();
    void serverGoneWhileIdle();

private:
    SshConnectionParameters parameters() const;
    // Declared before sshd_ and so destroyed after it: the directory outlasts the server object
    // whose files lie in it.
    QTemporaryDir dir_;
    ferrytest::SshdPeer sshd_;
    QString user_;
};

void TestSshConnection::initTestCase()
{
    // A skip in initTestCase skips all the tests of the class, not just this function.
    if (!ferrytest::SshdPeer::available())
        QSKIP("OpenSSH server and ssh-keygen are not installed (scripts/packages.txt)");
    user_ = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
    // The folder is made before the server starts with it; uploads to relative names are later
    // looked for there.
    QVERIFY(QDir().mkpath(dir_.filePath("remote")));
    QVERIFY(sshd_.start(dir_.filePath("sshd"), dir_.filePath("remote")));
}

// Gives the settings of a login that works; the failure tests each change one thing in a copy.
// Valid only after sshd_ has started, since the port and the key come from it.
SshConnectionParameters TestSshConnection::parameters() const
{
    SshConnectionParameters p;
    p.host = "127.0.0.1";
    p.port = sshd_.port;
    p.userName = user_;
    p.timeout = 5;
    p.authenticationType = SshConnectionParameters::AuthenticationByKey;
    p.privateKeyFile = sshd_.userKey();
    p.knownHostsFile = dir_.filePath("known_hosts");
    return p;
}

void TestSshConnection::uploadJobs()
{
    SshConnection connection(parameters());
    QThread* const mine = QThread::currentThread();
    bool onMyThread = true;
    connect(&connection, &SshConnection::connected, this, [&] { onMyThread = onMyThread && QThread::currentThread() == mine; });
    QSignalSpy connected(&connection, &SshConnection::connected);
    QSignalSpy failed(&connection, &SshConnection::error);
    connection.connectToHost();
    // The wait counts only signals that arrive after it begins, so connectToHost must return
    // before connected is emitted.
    QVERIFY(connected.wait(10000));
    QCOMPARE(failed.count(), 0);
    QVERIFY(onMyThread);
    // The file did not exist before, so its content shows that the unknown host key was accepted
    // and recorded.
    QVERIFY(QFile(dir_.filePath("known_hosts")).size() > 0);

    QSharedPointer<SftpChannel> channel = connection.createSftpChannel();
    QSignalSpy initialized(channel.data(), &SftpChannel::initialized);
    QSignalSpy finished(channel.data(), &SftpChannel::finished);
    channel->initialize();
    QVERIFY(initialized.wait(10000));

    const QString local = dir_.filePath("big.bin");
    {
        // The block closes the file, so all 7 << 20 = 7340032 bytes are written out before an
        // upload reads them.
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kvtest::patternBytes(0, 7 << 20));
    }
    QFile old(dir_.filePath("remote/big.bin"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(9 << 20, 'x'));  // longer than the upload: replaced, not overwritten in place
    old.close();
    // All three jobs are queued without waiting for one another. The third has a remote folder
    // that does not exist: it still gets a valid id, and its failure arrives later through
    // finished.
    const SftpJobId one = channel->uploadFile(local, dir_.filePath("remote/big.bin"), SftpOverwriteExisting);
    const SftpJobId two = channel->uploadFile(local, "relative.bin", SftpOverwriteExisting);
    const SftpJobId lost = channel->uploadFile(local, dir_.filePath("remote/none/x.bin"), SftpOverwriteExisting);
    QVERIFY(one != SftpInvalidJob && two != SftpInvalidJob && lost != SftpInvalidJob);
    QVERIFY(one != two && two != lost);
    // A missing local file is refused at once with the invalid id and gives no finished signal,
    // which is why exactly three are expected below.
    QCOMPARE(channel->uploadFile(dir_.filePath("no-such-local-file"), "x", SftpOverwriteExisting), SftpInvalidJob);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 20000);
    // Jobs finish in the order they were queued. The signal carries the id and an error text,
    // which is empty on success.
    QCOMPARE(finished.at(0).at(0).value<SftpJobId>(), one);
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    QCOMPARE(finished.at(1).at(0).value<SftpJobId>(), two);
    QCOMPARE(finished.at(1).at(1).toString(), QString());
    QCOMPARE(finished.at(2).at(0).value<SftpJobId>(), lost);
    QVERIFY(!finished.at(2).at(1).toString().isEmpty());
    QFile got(dir_.filePath("remote/big.bin"));
    QVERIFY(got.open(QIODevice::ReadOnly));
    // Comparing the whole content checks the length too: a leftover tail of the old file, 9 - 7 =
    // 2 MiB, would fail here.
    QVERIFY(got.readAll() == kvtest::patternBytes(0, 7 << 20));
    QCOMPARE(QFileInfo(dir_.filePath("remote/relative.bin")).size(), qint64(7 << 20));

    QSignalSpy disconnected(&connection, &SshConnection::disconnected);
    connection.disconnectFromHost();
    QVERIFY(disconnected.wait(10000));
}

void TestSshConnection::connectionFailures_data()
{
    QTest::addColumn<QString>("change");
    // The expected SshError travels as an int column and is cast back for the comparison.
    QTest::addColumn<int>("error");
    QTest::newRow("nothing listening") << "port" << int(SshSocketError);
    QTest::newRow("password only") << "password" << int(SshAuthenticationError);
    QTest::newRow("unknown key") << "key" << int(SshAuthenticationError);
    QTest::newRow("changed host key") << "hostkey" << int(SshHostKeyError);
    QTest::newRow("no known-hosts file") << "noknownhosts" << int(SshHostKeyError);
}

void TestSshConnection::connectionFailures()
{
    QFETCH(QString, change);
    QFETCH(int, error);
    SshConnectionParameters p = parameters();
    if (change == "port") {
        p.port = ferrytest::freePortForTest();
    } else if (change == "password") {
        p.authenticationType = SshConnectionParameters::AuthenticationByPassword;
        p.password = "secret";
    } else if (change == "key") {
        // This key pair is made after the server started, so the server does not know it. The host
        // key still matches, which lets the attempt get as far as authentication.
        QVERIFY(ferrytest::SshdPeer::keygen(dir_.filePath("stranger")));
        p.privateKeyFile = dir_.filePath("stranger");
    } else if (change == "hostkey") {
        // A key recorded for this server earlier that is not the one it shows now.
        QVERIFY(ferrytest::SshdPeer::keygen(dir_.filePath("other_host")));
        QFile pub(dir_.filePath("other_host.pub"));
        QVERIFY(pub.open(QIODevice::ReadOnly));
        // A public key file holds the key type, the key and a comment, split by blanks; a
        // known-hosts line needs the first two.
        const QList<QByteArray> fields = pub.readAll().split(' ');
        QFile known(dir_.filePath("changed_known_hosts"));
        QVERIFY(known.open(QIODevice::WriteOnly));
        known.write(QString("[127.0.0.1]:%1 ").arg(sshd_.port).toUtf8() + fields.at(0) + ' ' + fields.at(1) + '\n');
        known.close();
        p.knownHostsFile = known.fileName();
    } else if (change == "noknownhosts") {
        // With no file to check against, the connection has to fail instead of going on with an
        // unchecked host key.
        p.knownHostsFile.clear();
    }
    // Taken before the attempt: the server's count must not rise, even in the rows where the
    // server is reached and turns the login down.
    const int logins = sshd_.connections();
    SshConnection connection(p);
    QSignalSpy connected(&connection, &SshConnection::connected);
    QSignalSpy failed(&connection, &SshConnection::error);
    connection.connectToHost();
    QVERIFY(failed.wait(15000));
    QCOMPARE(failed.at(0).at(0).value<SshError>(), SshError(error));
    QVERIFY(!connection.errorString().isEmpty());
    QCOMPARE(connected.count(), 0);
    QCOMPARE(sshd_.connections(), logins);
}

// Nothing reads the socket between jobs: a server that goes away then is still noticed.
void TestSshConnection::serverGoneWhileIdle()
{
    SshConnection connection(parameters());
    QSignalSpy connected(&connection, &SshConnection::connected);
    connection.connectToHost();
    QVERIFY(connected.wait(10000));
    QSharedPointer<SftpChannel> channel = connection.createSftpChannel();
    QSignalSpy initialized(channel.data(), &SftpChannel::initialized);
    // No job is started after initialize, so closed has to come from the lost connection itself
    // and not from a failed request.
    QSignalSpy closed(channel.data(), &SftpChannel::closed);
    channel->initialize();
    QVERIFY(initialized.wait(10000));
    sshd_.kill();
    QVERIFY(closed.wait(10000));
}

QTEST_GUILESS_MAIN(TestSshConnection)
#include "tst_sshconnection.moc"
