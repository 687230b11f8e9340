// The instance lock under faults: a lock file that a start left empty or unreadable when it died
// is taken over by the next start; a lock that a live process holds, or is still writing, is not.

#include "QtSingleApplication.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QtTest>

#include <sys/file.h>
#include <unistd.h>

namespace {

QString probeProgram() { return QStringLiteral(KORVANTA_TEST_BIN_DIR "/singleinstance_probe"); }

// Runs the probe with id; its first output line.
QString startProbe(const QString &id, int *exitCode = nullptr)
{
    QProcess p;
    p.start(probeProgram(), {id});
    if (!p.waitForFinished(30000))
        return QStringLiteral("timed out");
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool writeLock(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void leftoverLockIsTakenOver_data();
    void leftoverLockIsTakenOver();
    void liveLockIsKept();
    void lockBeingWrittenIsKept();

private:
    int serial = 0;
    QString freshId() { return QStringLiteral("kv-si-test-%1-%2").arg(::getpid()).arg(++serial); }
};

void TestSingleInstance::initTestCase()
{
    QVERIFY2(QFileInfo(probeProgram()).isExecutable(), qPrintable(probeProgram()));
    QVERIFY(!QtSingleApplication::lockPath(QtSingleApplication::instanceKey(QStringLiteral("x"))).isEmpty());
}

void TestSingleInstance::leftoverLockIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text garbage") << QByteArray("not a lock\n");
    QTest::newRow("binary garbage") << QByteArray("\xff\xfe\x00\x01\x7f", 5);
    QTest::newRow("no pid") << QByteArray("0\nsingleinstance_probe\n\n");
    // What QLockFile itself already recovers from: a holder that is gone.
    QTest::newRow("dead holder") << QByteArray("999999999\nsingleinstance_probe\n\n");
}

void TestSingleInstance::leftoverLockIsTakenOver()
{
    QFETCH(QByteArray, content);
    const QString id = freshId();
    const QString lock = QtSingleApplication::lockPath(QtSingleApplication::instanceKey(id));
    QVERIFY(writeLock(lock, content));
    int code = -1;
    QCOMPARE(startProbe(id, &code), QStringLiteral("primary"));
    QCOMPARE(code, 0);
    // The probe released its lock on exit: the next start is the first again.
    QVERIFY(!QFileInfo::exists(lock));
    QCOMPARE(startProbe(id), QStringLiteral("primary"));
}

void TestSingleInstance::liveLockIsKept()
{
    const QString id = freshId();
    const QString lock = QtSingleApplication::lockPath(QtSingleApplication::instanceKey(id));
    QLockFile held(lock);
    QVERIFY(held.tryLock(0));
    QCOMPARE(startProbe(id), QStringLiteral("running"));
    QVERIFY(held.isLocked());
    QVERIFY(QFileInfo::exists(lock));
}

void TestSingleInstance::lockBeingWrittenIsKept()
{
    // A starting holder between taking the file's flock and writing its content.
    const QString id = freshId();
    const QString lock = QtSingleApplication::lockPath(QtSingleApplication::instanceKey(id));
    QVERIFY(writeLock(lock, QByteArray()));
    QFile file(lock);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(::flock(file.handle(), LOCK_EX | LOCK_NB), 0);
    QCOMPARE(startProbe(id), QStringLiteral("running"));
    QVERIFY(QFileInfo::exists(lock));
    QCOMPARE(QFileInfo(lock).size(), qint64(0));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
