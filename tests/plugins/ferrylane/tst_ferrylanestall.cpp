// Servers that stop answering in the middle of an upload (SIGSTOP after some megabytes): Debian's
// vsftpd and OpenSSH's sshd on 127.0.0.1, reached through the real plugin with "-t 4". The call is
// answered within its time-out (not after several socket time-outs in a row), and a later SFTP call
// to the same server goes on in a session of its own instead of waiting behind the stalled one.
#include "FerrylaneFixture.h"
#include "FtpPeers.h"
#include "SshdPeer.h"
#include "TestHttpServer.h"

#include <QElapsedTimer>
#include <functional>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kTimeoutSeconds = 4;
constexpr qint64 kBigFile = 512LL << 20;

qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).size();
}

}  // namespace

class TestFerrylaneStall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void stalledFtpServer();
    void stalledSftpServer();

private:
    std::shared_ptr<ferrytest::Answers> upload(const QString& method, const QString& file, const QString& options,
                                               const QString& password);
    QString localFile(const QString& name, qint64 size);
    // Waits until the server has taken some megabytes of the file, then stops the given processes.
    bool stopWhenUnderWay(const QString& remoteFile, const std::function<QList<qint64>()>& processes);

    QTemporaryDir dir_;
    QString big_;
    QList<qint64> stopped_;
    ferrytest::Plugin plugin_;
};

void TestFerrylaneStall::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(plugin_.load());
    big_ = localFile("big.bin", kBigFile);
}

void TestFerrylaneStall::cleanup()
{
    for (qint64 pid : qAsConst(stopped_))
        ::kill(pid_t(pid), SIGCONT);
    stopped_.clear();
}

std::shared_ptr<ferrytest::Answers> TestFerrylaneStall::upload(const QString& method, const QString& file,
                                                              const QString& options, const QString& password)
{
    int returned = -1;
    auto answers = plugin_.call(method, {file, options, password, "cb:" + QFileInfo(file).fileName()}, &returned);
    [&] { QCOMPARE(returned, 0); }();
    return answers;
}

QString TestFerrylaneStall::localFile(const QString& name, qint64 size)
{
    const QString path = dir_.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
        return QString();
    // Sparse but for the first block: what the server stores is checked by size only.
    f.write(kvtest::patternBytes(0, qMin<qint64>(size, 1 << 20)));
    return path;
}

bool TestFerrylaneStall::stopWhenUnderWay(const QString& remoteFile, const std::function<QList<qint64>()>& processes)
{
    if (!QTest::qWaitFor([&] { return sizeOf(remoteFile) >= (8 << 20); }, 30000))
        return false;
    const QList<qint64> pids = processes();
    for (qint64 pid : pids) {
        ::kill(pid_t(pid), SIGSTOP);
        stopped_.append(pid);
    }
    qInfo() << "stopped" << pids << "at" << sizeOf(remoteFile);
    return sizeOf(remoteFile) < kBigFile;
}

// The data connection stops taking bytes: the call fails after one time-out; the transfer's reply
// and QUIT are not waited for again.
void TestFerrylaneStall::stalledFtpServer()
{
    if (!ftptest::VsftpdPeer::available())
        QSKIP("vsftpd is not installed (scripts/packages.txt)");
    const QString root = dir_.filePath("ftp-root");
    QVERIFY(QDir().mkpath(root + "/up"));
    QVERIFY(QDir().mkpath(dir_.filePath("ftp-work")));
    ftptest::VsftpdPeer vsftpd;
    QVERIFY(vsftpd.start(root, dir_.filePath("ftp-work")));
    auto answers = upload("ftp.uploadFile", big_,
                          QString("anonymous@127.0.0.1:up -p %1 -t %2").arg(vsftpd.port).arg(kTimeoutSeconds), "guest");
    QVERIFY(stopWhenUnderWay(root + "/up/big.bin", [&] { return kvtest::processTree(vsftpd.process.processId()); }));
    QElapsedTimer stalled;
    stalled.start();
    QTRY_COMPARE_WITH_TIMEOUT(answers->count(), 1, 3 * kTimeoutSeconds * 1000 + 20000);
    QCOMPARE(answers->last().code, -102);
    QVERIFY2(stalled.elapsed() < (kTimeoutSeconds + 4) * 1000, qPrintable(QString::number(stalled.elapsed())));
    cleanup();
    vsftpd.stop();
}

// The session stops answering: its call is answered within the time-out; a second call to the same
// server, made while the first is stuck, is not held behind it and succeeds in a session of its own.
void TestFerrylaneStall::stalledSftpServer()
{
    if (!ferrytest::SshdPeer::available())
        QSKIP("OpenSSH server and ssh-keygen are not installed (scripts/packages.txt)");
    const QString remote = dir_.filePath("sftp-root");
    QVERIFY(QDir().mkpath(remote));
    ferrytest::SshdPeer sshd;
    QVERIFY(sshd.start(dir_.filePath("sshd"), remote));
    qputenv("KORVANTA_FERRYLANE_SSH_KEY", sshd.userKey().toUtf8());
    const QString user = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
    const QString options = QString("%1@127.0.0.1:%2 -p %3 -t %4").arg(user, remote).arg(sshd.port).arg(kTimeoutSeconds);
    auto first = upload("plugin.sftp.uploadFile", big_, options, "unused");
    // The session's processes stop; the listener goes on taking new connections.
    QVERIFY(stopWhenUnderWay(remote + "/big.bin", [&] {
        QList<qint64> sessions = kvtest::processTree(sshd.process.processId());
        sessions.removeAll(sshd.process.processId());
        return sessions;
    }));
    QVERIFY(!stopped_.isEmpty());
    QElapsedTimer stalled;
    stalled.start();

    const QString small = localFile("small.bin", 4096);
    auto second = upload("plugin.sftp.uploadFile", small, options, "unused");
    QTRY_COMPARE_WITH_TIMEOUT(second->count(), 1, 20000);
    QCOMPARE(second->last().code, 0);
    QCOMPARE(sizeOf(remote + "/small.bin"), qint64(4096));
    QVERIFY2(first->count() == 0 || stalled.elapsed() >= (kTimeoutSeconds - 1) * 1000, "the second call did not wait");

    QTRY_COMPARE_WITH_TIMEOUT(first->count(), 1, 60000);
    QCOMPARE(first->last().code, -102);
    QVERIFY2(stalled.elapsed() < (kTimeoutSeconds + 4) * 1000, qPrintable(QString::number(stalled.elapsed())));
    QCOMPARE(sshd.connections(), 2);
    cleanup();
    sshd.stop();
}

QTEST_GUILESS_MAIN(TestFerrylaneStall)
#include "tst_ferrylanestall.moc"
