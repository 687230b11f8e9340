// "sftp.uploadFile" through the real plugin against real sshd servers on 127.0.0.1: sessions kept
// and reused per server, every call answered once with its own result, failures, a server that goes
// away, host keys checked against the recorded ones, and a password login checked by the system's
// own password store.
#include "FerrylaneFixture.h"
#include "SshdPeer.h"
#include "TestHttpServer.h"
#include "paths.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>

#include <pwd.h>
#include <unistd.h>

namespace {

// Everything the process writes to its standard output and error (the plugin's lines, Qt's
// messages) while it lives; handed on to the real streams at its end, so nothing is hidden.
class CapturedOutput {
public:
    CapturedOutput()
    {
        file_.open();
        fflush(stdout);
        fflush(stderr);
        out_ = dup(STDOUT_FILENO);
        err_ = dup(STDERR_FILENO);
        dup2(file_.handle(), STDOUT_FILENO);
        dup2(file_.handle(), STDERR_FILENO);
    }
    ~CapturedOutput() { text(); }
    QByteArray text()
    {
        if (out_ >= 0) {
            fflush(stdout);
            fflush(stderr);
            dup2(out_, STDOUT_FILENO);
            dup2(err_, STDERR_FILENO);
            close(out_);
            close(err_);
            out_ = err_ = -1;
            file_.seek(0);
            text_ = file_.readAll();
            fwrite(text_.constData(), 1, size_t(text_.size()), stdout);
            fflush(stdout);
        }
        return text_;
    }

private:
    QTemporaryFile file_;
    int out_ = -1, err_ = -1;
    QByteArray text_;
};

int runWithInput(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
    if (!p.waitForStarted(10000))
        return -1;
    p.write(input);
    p.closeWriteChannel();
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The files below folder that hold needle.
QStringList filesHolding(const QString& folder, const QByteArray& needle)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            found << f.fileName();
    }
    return found;
}

}  // namespace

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
    void passwordLogin_data();
    void passwordLogin();
    void cleanupTestCase();

private:
    QString options(const ferrytest::SshdPeer& peer, const QString& folder, const QString& host = "127.0.0.1") const;
    std::shared_ptr<ferrytest::Answers> upload(const QString& file, const QString& options,
                                               const QString& password = QStringLiteral("unused-password"));
    bool startPasswordServer();
    QString localFile(const QString& name, qint64 size);
    static QByteArray read(const QString& path);

    QString user_;
    QTemporaryDir dir_;
    QString remote_;
    ferrytest::SshdPeer a_, b_;
    // The server that checks passwords, its throw-away user and folder (made by the first row).
    ferrytest::SshdPeer p_;
    QString passwordUser_, password_;
    QTemporaryDir passwordHome_{QDir::tempPath() + QStringLiteral("/kvsftp-XXXXXX")};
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

std::shared_ptr<ferrytest::Answers> TestFerrylaneSftp::upload(const QString& file, const QString& options,
                                                              const QString& password)
{
    int returned = -1;
    auto answers = plugin_.call("plugin.sftp.uploadFile", {file, options, password, "cb:" + file}, &returned);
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
    QVERIFY(b_.kill());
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
    QVERIFY(b_.kill());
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

// A user of this machine with a password that chpasswd sets, a folder of its own, and an sshd that
// takes passwords only.
bool TestFerrylaneSftp::startPasswordServer()
{
    const quint32 tag = QRandomGenerator::global()->generate();
    passwordUser_ = QStringLiteral("kvsftp%1").arg(tag, 8, 16, QLatin1Char('0'));
    password_ = QStringLiteral("Pw-%1-%2").arg(QRandomGenerator::global()->generate64(), 0, 36).arg(tag, 0, 36);
    // The session runs as that user: its folder must be reachable and its own.
    if (!passwordHome_.isValid() || !QFile::setPermissions(passwordHome_.path(), QFileDevice::Permissions(0x7755)))
        return false;
    const QString home = passwordHome_.filePath("home");
    if (!QDir().mkpath(home + "/uploads"))
        return false;
    if (runWithInput("/usr/sbin/useradd", {"-M", "-s", "/bin/sh", "-d", home, passwordUser_}) != 0) {
        passwordUser_.clear();
        return false;
    }
    if (runWithInput("/usr/sbin/chpasswd", {}, (passwordUser_ + ':' + password_ + '\n').toUtf8()) != 0
        || runWithInput("/bin/chown", {"-R", passwordUser_ + ':', home}) != 0)
        return false;
    p_.passwordLogins = true;
    return p_.start(dir_.filePath("sshd-p"), home);
}

void TestFerrylaneSftp::passwordLogin_data()
{
    QTest::addColumn<bool>("right");
    QTest::newRow("right password") << true;
    QTest::newRow("wrong password") << false;
}

// The page's password logs the plugin in (no key of the tests'), a wrong one is refused, and the
// password is in no log: not the plugin's or Qt's lines, not the server's log, not a file the plugin
// keeps.
void TestFerrylaneSftp::passwordLogin()
{
    if (geteuid() != 0)
        QSKIP("a server that checks the system's passwords needs root (a throw-away user, the shadow file)");
    QFETCH(bool, right);
    qunsetenv("KORVANTA_FERRYLANE_SSH_KEY");
    if (passwordUser_.isEmpty() || p_.process.state() != QProcess::Running)
        QVERIFY(startPasswordServer());
    const QString remote = passwordHome_.filePath("home/uploads");
    const QString file = localFile(right ? "by-password.bin" : "wrong-password.bin", 200000);
    const QString given = right ? password_ : password_ + "x";
    const QString options = QStringLiteral("%1@127.0.0.1:uploads -p %2 -t 10").arg(passwordUser_).arg(p_.port);
    const int logged = p_.log().size();
    {
        CapturedOutput output;
        auto answers = upload(file, options, given);
        expectAnswer(answers, right ? 0 : -102, file);
        const QByteArray printed = output.text();
        QVERIFY(printed.contains("Connecting to host"));
        QVERIFY2(!printed.contains(password_.toUtf8()), "the password was printed");
    }
    const QString serverLog = p_.log().mid(logged);
    if (right) {
        QVERIFY2(serverLog.contains("Accepted password for " + passwordUser_), qPrintable(serverLog));
        QCOMPARE(read(remote + "/by-password.bin"), read(file));
        QCOMPARE(QFileInfo(remote + "/by-password.bin").ownerId(), getpwnam(passwordUser_.toUtf8().constData())->pw_uid);
    } else {
        QVERIFY2(serverLog.contains("Failed password for " + passwordUser_), qPrintable(serverLog));
        QVERIFY(!serverLog.contains("Accepted"));
        QVERIFY(!QFile::exists(remote + "/wrong-password.bin"));
    }
    QVERIFY(!p_.log().contains(password_));
    QCOMPARE(filesHolding(QString::fromStdString(GetAppDataPath()), password_.toUtf8()), QStringList());
}

void TestFerrylaneSftp::cleanupTestCase()
{
    // The user's sessions go with the server; a user with a live process would stay.
    p_.kill();
    if (!passwordUser_.isEmpty() && runWithInput("/usr/sbin/userdel", {passwordUser_}) != 0)
        qWarning() << "could not remove the test user" << passwordUser_;
}

QTEST_GUILESS_MAIN(TestFerrylaneSftp)
#include "tst_ferrylanesftp.moc"
