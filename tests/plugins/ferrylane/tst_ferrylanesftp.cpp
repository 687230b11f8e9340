// "sftp.uploadFile" through the real plugin against real sshd servers on 127.0.0.1: sessions kept
// and reused per server, every call answered once with its own result, failures, a server that goes
// away, and host keys checked against the recorded ones.
#include "FerrylaneFixture.h"
#include "SshdPeer.h"
#include "TestHttpServer.h"
#include "paths.h"

#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

class TestFerrylaneSftp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void twoCallsOneSession();
    void laterCallReusesSession();
    void twoServersEachGetTheirOwn();
    void missingRemoteFolder();
    void missingLocalFile();
    void serverKilledMidSession();
    void changedHostKeyRefused();
    void passwordOnlySessionFails();

private:
    QString options(const ferrytest::SshdPeer& peer, const QString& folder, const QString& host = "127.0.0.1") const;
    std::shared_ptr<ferrytest::Answers> upload(const QString& file, const QString& options);
    QString localFile(const QString& name, qint64 size);
    static QByteArray read(const QString& path);

    QString user_;
    QTemporaryDir dir_;
    QString remote_;
    ferrytest::SshdPeer a_, b_;
    ferrytest::Plugin plugin_;
};

void TestFerrylaneSftp::initTestCase()
{
    if (!ferrytest::SshdPeer::available())
        QSKIP("OpenSSH server and ssh-keygen are not installed (scripts/packages.txt)");
    user_ = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
    remote_ = dir_.filePath("remote");
    QVERIFY(QDir().mkpath(remote_ + "/a/inbox"));
    QVERIFY(QDir().mkpath(remote_ + "/b/inbox"));
    QVERIFY(a_.start(dir_.filePath("sshd-a"), remote_ + "/a"));
    QVERIFY(b_.start(dir_.filePath("sshd-b"), remote_ + "/b"));
    // Both servers accept the same user key; the plugin logs in with it through the test hook.
    QFile::remove(dir_.filePath("sshd-b/authorized_keys"));
    QVERIFY(QFile::copy(dir_.filePath("sshd-a/user_key.pub"), dir_.filePath("sshd-b/authorized_keys")));
    qputenv("KORVANTA_FERRYLANE_SSH_KEY", a_.userKey().toUtf8());
    QVERIFY(plugin_.load());
}

QString TestFerrylaneSftp::options(const ferrytest::SshdPeer& peer, const QString& folder, const QString& host) const
{
    return QString("%1@%2:%3 -p %4 -t 5").arg(user_, host, folder).arg(peer.port);
}

std::shared_ptr<ferrytest::Answers> TestFerrylaneSftp::upload(const QString& file, const QString& options)
{
    int returned = -1;
    auto answers = plugin_.call("plugin.sftp.uploadFile", {file, options, "unused-password", "cb:" + file}, &returned);
    [&] { QCOMPARE(returned, 0); }();
    return answers;
}

QString TestFerrylaneSftp::localFile(const QString& name, qint64 size)
{
    const QString path = dir_.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    for (qint64 done = 0; done < size; done += 1 << 20)
        f.write(kvtest::patternBytes(done, qMin<qint64>(1 << 20, size - done)));
    return path;
}

QByteArray TestFerrylaneSftp::read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

static void expectAnswer(const std::shared_ptr<ferrytest::Answers>& answers, int code, const QString& file)
{
    QTRY_COMPARE_WITH_TIMEOUT(answers->count(), 1, 20000);
    QCOMPARE(answers->last().code, code);
    QCOMPARE(QString::fromStdString(answers->last().funcName), "cb:" + file);
    QCOMPARE(answers->last().response.toString(), code == 0 ? QString("upload file success!") : QString());
}

void TestFerrylaneSftp::twoCallsOneSession()
{
    const QString one = localFile("one.bin", 3 << 20);
    const QString two = localFile("two.txt", 1000);
    auto first = upload(one, options(a_, remote_ + "/a"));
    auto second = upload(two, options(a_, remote_ + "/a"));
    expectAnswer(first, 0, one);
    expectAnswer(second, 0, two);
    QVERIFY(read(remote_ + "/a/one.bin") == read(one));
    QCOMPARE(read(remote_ + "/a/two.txt"), read(two));
    QCOMPARE(a_.connections(), 1);
    QCOMPARE(first->count(), 1);
}

void TestFerrylaneSftp::laterCallReusesSession()
{
    const QString three = localFile("three.bin", 5000);
    auto answers = upload(three, options(a_, remote_ + "/b"));
    expectAnswer(answers, 0, three);
    QCOMPARE(read(remote_ + "/b/three.bin"), read(three));
    QCOMPARE(a_.connections(), 1);
}

// Interleaved calls to two servers, each naming the relative folder "inbox": each file goes to the
// server its call names (each server starts relative paths in a folder of its own), and each call
// gets its own answer.
void TestFerrylaneSftp::twoServersEachGetTheirOwn()
{
    const QString forA = localFile("for-a.bin", 2 << 20);
    const QString forB = localFile("for-b.bin", 4000);
    auto toA = upload(forA, options(a_, "inbox"));
    auto toB = upload(forB, options(b_, "inbox"));
    expectAnswer(toA, 0, forA);
    expectAnswer(toB, 0, forB);
    QVERIFY(read(remote_ + "/a/inbox/for-a.bin") == read(forA));
    QCOMPARE(read(remote_ + "/b/inbox/for-b.bin"), read(forB));
    QVERIFY(!QFile::exists(remote_ + "/a/inbox/for-b.bin"));
    QVERIFY(!QFile::exists(remote_ + "/b/inbox/for-a.bin"));
    QCOMPARE(a_.connections(), 1);
    QCOMPARE(b_.connections(), 1);
}

void TestFerrylaneSftp::missingRemoteFolder()
{
    const QString lost = localFile("lost.bin", 100);
    auto answers = upload(lost, options(b_, remote_ + "/no/such/folder"));
    expectAnswer(answers, -102, lost);
    QCOMPARE(QString::fromStdString(answers->last().msg), QString("upload file failed!"));
    // The failed session is closed; the next call connects again and works.
    const QString after = localFile("after.bin", 100);
    auto next = upload(after, options(b_, remote_ + "/b"));
    expectAnswer(next, 0, after);
    QCOMPARE(answers->count(), 1);
    QCOMPARE(b_.connections(), 2);
}

// A call whose file does not exist starts no job and is still answered, once; the session stays.
void TestFerrylaneSftp::missingLocalFile()
{
    const int logins = b_.connections();
    const QString none = dir_.filePath("not-there.bin");
    auto answers = upload(none, options(b_, remote_ + "/b"));
    expectAnswer(answers, -102, none);
    const QString next = localFile("next.bin", 100);
    auto after = upload(next, options(b_, remote_ + "/b"));
    expectAnswer(after, 0, next);
    QCOMPARE(answers->count(), 1);
    QCOMPARE(b_.connections(), logins);
}

void TestFerrylaneSftp::serverKilledMidSession()
{
    const quint16 port = b_.port;
    b_.kill();
    const QString during = localFile("during.bin", 1 << 20);
    auto failed = upload(during, options(b_, remote_ + "/b"));
    expectAnswer(failed, -102, during);
    QVERIFY(b_.start(dir_.filePath("sshd-b"), remote_ + "/b", port));
    const QString back = localFile("back.bin", 1000);
    auto answers = upload(back, options(b_, remote_ + "/b"));
    expectAnswer(answers, 0, back);
    QCOMPARE(read(remote_ + "/b/back.bin"), read(back));
    QCOMPARE(failed->count(), 1);
}

void TestFerrylaneSftp::changedHostKeyRefused()
{
    const quint16 port = b_.port;
    b_.kill();
    QVERIFY(ferrytest::SshdPeer::keygen(dir_.filePath("sshd-b/host_key")));
    const int logged = b_.log().size();
    QVERIFY(b_.start(dir_.filePath("sshd-b"), remote_ + "/b", port));
    // The first call may still meet the old session's end; either way the next one connects anew
    // and meets the new key.
    const QString refused = localFile("refused.bin", 100);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto answers = upload(refused, options(b_, remote_ + "/b"));
        expectAnswer(answers, -102, refused);
    }
    QVERIFY(!QFile::exists(remote_ + "/b/refused.bin"));
    QVERIFY(b_.log().mid(logged).contains("Connection from 127.0.0.1"));
    QVERIFY(!b_.log().mid(logged).contains("Accepted publickey"));
    const QString knownHosts = QString::fromStdString(GetAppDataPath()) + "/sftp_known_hosts";
    const QFileDevice::Permissions modes = QFile::permissions(knownHosts);
    QVERIFY(modes & QFileDevice::ReadOwner);
    QCOMPARE(int(modes & 0x0077), 0);  // nothing for group and others
    QVERIFY(QFile(knownHosts).size() > 0);
}

// Without the tests' key the plugin logs in by password, which a test server does not take.
void TestFerrylaneSftp::passwordOnlySessionFails()
{
    qunsetenv("KORVANTA_FERRYLANE_SSH_KEY");
    const QString file = localFile("password.bin", 100);
    auto answers = upload(file, options(a_, remote_ + "/a", "localhost"));
    expectAnswer(answers, -102, file);
    QVERIFY(!QFile::exists(remote_ + "/a/password.bin"));
    // An answer that came once stays the only one, also after the next call is done.
    auto again = upload(file, options(a_, remote_ + "/a", "localhost"));
    expectAnswer(again, -102, file);
    QCOMPARE(answers->count(), 1);
}

QTEST_GUILESS_MAIN(TestFerrylaneSftp)
#include "tst_ferrylanesftp.moc"
