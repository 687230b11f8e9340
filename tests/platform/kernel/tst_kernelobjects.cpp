#include "CallChannel.h"
#include "KernelName.h"
#include "NamedMutex.h"
#include "NamedSemaphore.h"
#include "RestartMarker.h"
#include "SharedSegment.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A child process running one command of kernel_child; killed (SIGKILL) when it goes out of scope.
class Child
{
public:
    explicit Child(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        m_proc.setProgram(QStringLiteral(KORVANTA_TEST_BIN_DIR "/kernel_child"));
        m_proc.setArguments(args);
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
    }
    ~Child() { kill(); }

    // The next line the child prints, or "<none>" when it prints nothing within timeoutMs.
    QByteArray line(int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!m_proc.canReadLine()) {
            const int left = timeoutMs - int(t.elapsed());
            if (left <= 0 || (!m_proc.waitForReadyRead(left) && m_proc.state() != QProcess::Running
                              && !m_proc.canReadLine()))
                return QByteArrayLiteral("<none>");
        }
        return m_proc.readLine().trimmed();
    }
    void kill()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(10000);
        }
    }
    bool finish() { return m_proc.waitForFinished(10000) && m_proc.exitCode() == 0; }
    void send(const QByteArray &line) { m_proc.write(line + '\n'); }
    qint64 pid() const { return m_proc.processId(); }

private:
    QProcess m_proc;
};

QByteArray readMessage(SharedSegment &seg)
{
    quint32 len = 0;
    std::memcpy(&len, seg.data(), sizeof len);
    if (len > seg.size() - sizeof len)
        return QByteArray();
    return QByteArray(static_cast<const char *>(seg.data()) + sizeof len, int(len));
}

void writeMessage(SharedSegment &seg, const QByteArray &bytes)
{
    const quint32 len = quint32(bytes.size());
    std::memcpy(seg.data(), &len, sizeof len);
    std::memcpy(static_cast<char *>(seg.data()) + sizeof len, bytes.constData(), size_t(bytes.size()));
}

// One call as a client makes it: admission, request, wait for the reply in slices while the server
// lives, reply, admission back. A null result when there is no live server or it never answers.
QByteArray call(CallChannel &ch, const QByteArray &request, int timeoutMs)
{
    if (!ch.refresh() || !ch.ask().acquire(timeoutMs))
        return QByteArray();
    ch.segment().lock();
    writeMessage(ch.segment(), request);
    ch.segment().unlock();
    ch.answer().release();
    QElapsedTimer t;
    t.start();
    bool answered = false;
    while (!answered && t.elapsed() < timeoutMs && ch.serverAlive())
        answered = ch.response().acquire(50);
    QByteArray reply;
    if (answered) {
        ch.segment().lock();
        reply = readMessage(ch.segment());
        ch.segment().unlock();
    }
    ch.ask().release();
    return reply;
}

} // namespace

class tst_KernelObjects : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void osNames_data();
    void osNames();
    void runtimeDirIsPrivate();
    void runtimeDirTakenByAnotherUser();
    void nameKeyIsPrivateAndShared();
    void takenNamesAreRecovered_data();
    void takenNamesAreRecovered();

    void semaphoreKeepsCountAcrossOpensAndProcesses();
    void semaphoreOpenModeNeedsExisting();
    void semaphoreTimeouts();
    void semaphoreReleaseWakesOtherProcess();

    void mutexHeldAndFreedByKill();
    void mutexExcludesWithinOneProcess();

    void segmentSharedBetweenProcesses();
    void segmentOfDeadCreatorIsMissingAndReusable();
    void segmentLockRecoveredAfterHolderKilled();

    void restartMarker_data();
    void restartMarker();

    void callChannelSurvivesServerCrash();
    void callChannelWithoutServer();

private:
    // Unique per test program run and per use, so parallel runs never meet.
    QString unique(const char *what)
    {
        const QString n = QStringLiteral("t%1_%2_%3").arg(::getpid()).arg(++m_counter).arg(QLatin1String(what));
        m_semaphores << n;
        return n;
    }

    int m_counter = 0;
    QStringList m_semaphores;
};

void tst_KernelObjects::cleanup()
{
    for (const QString &n : qAsConst(m_semaphores)) {
        NamedSemaphore::remove(n);
        for (const char *s : {"lockAsk_", "lockAns_", "lockRespone_"})
            NamedSemaphore::remove(n + QLatin1String(s));
    }
    m_semaphores.clear();
}

void tst_KernelObjects::osNames_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<uint>("uidA");
    QTest::addColumn<QString>("b");
    QTest::addColumn<uint>("uidB");
    QTest::addColumn<bool>("same");

    const QString longA = QString(300, QLatin1Char('x')) + QLatin1Char('a');
    const QString longB = QString(300, QLatin1Char('x')) + QLatin1Char('b');
    QTest::newRow("same name, same user") << "lockAsk_" << 1000u << "lockAsk_" << 1000u << true;
    QTest::newRow("two users") << "lockAsk_" << 1000u << "lockAsk_" << 1001u << false;
    QTest::newRow("uid digits do not run into the name") << "a1" << 23u << "a" << 123u << false;
    QTest::newRow("escaped character vs its escape") << "a.b" << 1000u << "a%2Eb" << 1000u << false;
    QTest::newRow("slash and unicode") << "a/b" << 1000u << QString::fromUtf8("a\xC3\xA9") << 1000u << false;
    QTest::newRow("long names differing at the end") << longA << 1000u << longB << 1000u << false;
}

void tst_KernelObjects::osNames()
{
    QFETCH(QString, a);
    QFETCH(uint, uidA);
    QFETCH(QString, b);
    QFETCH(uint, uidB);
    QFETCH(bool, same);

    const QByteArray na = KernelName::osName(a, uidA);
    const QByteArray nb = KernelName::osName(b, uidB);
    QCOMPARE(na == nb, same);
    for (const QByteArray &n : {na, nb}) {
        QVERIFY2(!n.contains('/') && !n.contains('\0'), n.constData());
        QVERIFY2(n.size() <= 200, n.constData());
    }
    QVERIFY(na.contains('.' + QByteArray::number(uidA) + '.'));
}

void tst_KernelObjects::runtimeDirIsPrivate()
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir open;
    QVERIFY(open.isValid());
    QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7777));

    // A folder others may write to is not used: the layer falls back to a private folder of its own.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not a private folder")));
    const QString dir = KernelName::runtimeDir();
    qputenv("XDG_RUNTIME_DIR", saved);

    QVERIFY(!dir.isEmpty());
    QVERIFY(dir != open.path());
    QFileInfo info(dir);
    QVERIFY(info.isDir() && !info.isSymLink());
    QCOMPARE(info.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup
                                   | QFileDevice::WriteGroup),
             QFileDevice::Permissions());
    QCOMPARE(KernelName::runtimeDir(), QString::fromLocal8Bit(saved));
}

void tst_KernelObjects::runtimeDirTakenByAnotherUser()
{
    if (::getuid() != 0)
        QSKIP("needs root: makes the folder another user's");
    // Without XDG_RUNTIME_DIR the folder under the temporary folder is the first choice; when another
    // user made it first, a private folder of our own is used instead, never none.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(::chmod(QFile::encodeName(tmp.path()).constData(), 01777) == 0);
    const QString squatted = tmp.path() + QStringLiteral("/korvanta-runtime-0");
    QVERIFY(QDir().mkdir(squatted));
    QVERIFY(::chown(QFile::encodeName(squatted).constData(), 65534, 65534) == 0);
    QVERIFY(::chmod(QFile::encodeName(squatted).constData(), 0700) == 0);

    const QByteArray savedXdg = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not a private folder")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("using ")));
    const QString dir = KernelName::runtimeDir();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    qputenv("XDG_RUNTIME_DIR", savedXdg);
    qputenv("TMPDIR", savedTmp);
    QVERIFY(KernelName::runtimeDir() == QString::fromLocal8Bit(savedXdg));

    QVERIFY(!dir.isEmpty());
    QVERIFY(dir != squatted);
    struct stat st;
    QVERIFY(::lstat(QFile::encodeName(dir).constData(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 077) == 0);

    // Another program of the user lands in the same folder: one mutex for both.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    const QString name = unique("fallback");
    Child holder({QStringLiteral("mutex-hold"), name}, env);
    QCOMPARE(holder.line(), QByteArray("held"));
    Child other({QStringLiteral("mutex-try"), name, QStringLiteral("0")}, env);
    QCOMPARE(other.line(), QByteArray("busy"));
}

void tst_KernelObjects::nameKeyIsPrivateAndShared()
{
    const QString prefix = unique("key");
    const QByteArray mine = KernelName::osName(prefix + QStringLiteral("DeviceShareMemoryKey"));
    QVERIFY2(mine.endsWith('.' + KernelName::nameKey()), mine.constData());
    const QFileInfo keyFile(KernelName::runtimeDir() + QStringLiteral("/names.key"));
    QVERIFY(keyFile.exists());
    QCOMPARE(int(keyFile.permissions() & 0x0077), 0);

    // Another program of the user finds the same names...
    Child same({QStringLiteral("names"), prefix});
    QCOMPARE(same.line(), mine);

    // ...and a user (or session) with another runtime folder finds other names, not derived from the
    // folder's path: a second fresh folder at the same path gives yet another one.
    QByteArray previous;
    for (int i = 0; i < 2; ++i) {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        Child other({QStringLiteral("names"), prefix}, env);
        const QByteArray theirs = other.line();
        QVERIFY2(theirs.startsWith("kv.") && theirs != mine && theirs != previous, theirs.constData());
        previous = theirs;
    }
}

namespace {

// A user other than the one under test and the one who takes the names (65534).
constexpr uid_t kVictim = 65532;
constexpr uid_t kSquatter = 65534;

// Creates path as the squatter's file, as another user of the machine could.
bool squat(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::fchown(fd, kSquatter, kSquatter) == 0;
    ::close(fd);
    return ok;
}

} // namespace

void tst_KernelObjects::takenNamesAreRecovered_data()
{
    QTest::addColumn<QString>("taken");   // which names another user takes: "segment", "semaphores", "all"
    QTest::addColumn<bool>("clientFirst");   // a client holds the channel before the server (re)starts

    QTest::newRow("every name taken before the first start") << "all" << false;
    QTest::newRow("segment taken") << "segment" << false;
    QTest::newRow("semaphores taken") << "semaphores" << false;
    QTest::newRow("semaphores taken while a client keeps the channel") << "semaphores" << true;
    QTest::newRow("every name taken while a client keeps the channel") << "all" << true;
}

void tst_KernelObjects::takenNamesAreRecovered()
{
    QFETCH(QString, taken);
    QFETCH(bool, clientFirst);
    if (::getuid() != 0)
        QSKIP("needs root: plays the user under test and another user who takes the names first");

    // The user under test: an ordinary user with a runtime folder of its own.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QVERIFY(::chown(QFile::encodeName(runtime.path()).constData(), kVictim, kVictim) == 0);
    QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    const QString uid = QString::number(kVictim);
    const QString prefix = unique("taken");
    auto as = [&](QStringList args) { return QStringList{QStringLiteral("--uid"), uid} + args; };

    QList<QByteArray> squatted;
    auto cleanUp = qScopeGuard([&] {
        for (const QByteArray &path : qAsConst(squatted))
            ::unlink(path.constData());
        QDirIterator it(QStringLiteral("/dev/shm"), QDir::Files | QDir::System | QDir::Hidden);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1Char('.') + prefix))
                QFile::remove(path);
        }
    });
    auto takeNames = [&] {
        Child names(as({QStringLiteral("names"), prefix}), env);
        const QByteArray segment = names.line();
        QList<QByteArray> paths;
        if (taken != QLatin1String("semaphores"))
            paths << "/dev/shm/" + segment;
        for (int i = 0; i < 3; ++i) {
            const QByteArray sem = names.line();
            if (taken != QLatin1String("segment"))
                paths << "/dev/shm/sem." + sem;
        }
        for (const QByteArray &path : qAsConst(paths)) {
            ::unlink(path.constData());   // a dead server's semaphores may be there
            if (!squat(path))
                return false;
            squatted << path;
        }
        return !paths.isEmpty();
    };

    std::unique_ptr<Child> client;
    if (clientFirst) {
        Child first(as({QStringLiteral("serve"), prefix}), env);
        QCOMPARE(first.line(), QByteArray("Created"));
        client.reset(new Child(as({QStringLiteral("client"), prefix}), env));
        QCOMPARE(client->line(), QByteArray("attached"));
        client->send("before");
        QCOMPARE(client->line(), QByteArray("reply echo:before"));
    }   // the first server dies; the client keeps the segment
    QVERIFY(takeNames());

    Child server(as({QStringLiteral("serve"), prefix}), env);
    const QByteArray state = server.line();
    QVERIFY2(state == "Created" || state == "Recovered", state.constData());
    if (!client) {
        client.reset(new Child(as({QStringLiteral("client"), prefix}), env));
        QCOMPARE(client->line(), QByteArray("attached"));
    }
    client->send("after");
    QCOMPARE(client->line(), QByteArray("reply echo:after"));
    QCOMPARE(server.line(), QByteArray("request after"));

    // The names another user holds are left alone, and the key file stays the user's own.
    for (const QByteArray &path : qAsConst(squatted)) {
        struct stat st;
        QVERIFY2(::lstat(path.constData(), &st) == 0 && st.st_uid == kSquatter, path.constData());
    }
    struct stat key;
    QVERIFY(::lstat(QFile::encodeName(runtime.path() + QStringLiteral("/names.key")).constData(), &key) == 0);
    QVERIFY(key.st_uid == kVictim && (key.st_mode & 077) == 0);
}

void tst_KernelObjects::semaphoreKeepsCountAcrossOpensAndProcesses()
{
    const QString name = unique("count");
    {
        NamedSemaphore sem(name, 3);
        QVERIFY2(sem.isValid(), qPrintable(sem.errorString()));
        QVERIFY(sem.release());
        QCOMPARE(sem.available(), 4);
        // A second create-or-open with another count finds the existing one as it is.
        NamedSemaphore again(name, 9);
        QCOMPARE(again.available(), 4);
    }
    // Nobody has it open now; the count lives on and another process sees it, whatever count it gives.
    Child drain({QStringLiteral("sem-drain"), name, QStringLiteral("7")});
    QCOMPARE(drain.line(), QByteArray("4"));
    QVERIFY(drain.finish());

    Child again({QStringLiteral("sem-drain"), name, QStringLiteral("7")});
    QCOMPARE(again.line(), QByteArray("0"));
    QVERIFY(again.finish());
}

void tst_KernelObjects::semaphoreOpenModeNeedsExisting()
{
    const QString name = unique("missing");
    NamedSemaphore sem(name, 1, NamedSemaphore::Open);
    QVERIFY(!sem.isValid());
    QVERIFY(!sem.acquire(0));
    QVERIFY(!sem.release());
    QVERIFY(!NamedSemaphore::remove(name));
}

void tst_KernelObjects::semaphoreTimeouts()
{
    NamedSemaphore sem(unique("timeout"), 0);
    QVERIFY(sem.isValid());

    QElapsedTimer t;
    t.start();
    QVERIFY(!sem.tryAcquire());
    QVERIFY(t.elapsed() < 100);

    t.restart();
    QVERIFY(!sem.acquire(250));
    QVERIFY2(t.elapsed() >= 240, QByteArray::number(t.elapsed()).constData());
    QVERIFY2(t.elapsed() < 2000, QByteArray::number(t.elapsed()).constData());

    QVERIFY(sem.release(2));
    QVERIFY(sem.acquire(250));
    QVERIFY(sem.acquire(0));
    QVERIFY(!sem.acquire(0));
}

void tst_KernelObjects::semaphoreReleaseWakesOtherProcess()
{
    const QString name = unique("wake");
    NamedSemaphore sem(name, 0);
    QVERIFY(sem.isValid());

    Child waiter({QStringLiteral("sem-wait"), name, QStringLiteral("20000")});
    QCOMPARE(waiter.line(), QByteArray("waiting"));
    QElapsedTimer t;
    t.start();
    QVERIFY(sem.release());
    QCOMPARE(waiter.line(), QByteArray("acquired"));
    QVERIFY2(t.elapsed() < 5000, "the waiter slept through the release");
    QVERIFY(waiter.finish());
    QCOMPARE(sem.available(), 0);

    Child timesOut({QStringLiteral("sem-wait"), name, QStringLiteral("200")});
    QCOMPARE(timesOut.line(), QByteArray("waiting"));
    QCOMPARE(timesOut.line(), QByteArray("timeout"));
}

void tst_KernelObjects::mutexHeldAndFreedByKill()
{
    const QString name = unique("mutex");
    QVERIFY(!NamedMutex::isHeld(name));
    QCOMPARE(NamedMutex::holderPid(name), 0);

    Child holder({QStringLiteral("mutex-hold"), name});
    QCOMPARE(holder.line(), QByteArray("held"));
    QVERIFY(NamedMutex::isHeld(name));
    QCOMPARE(NamedMutex::holderPid(name), holder.pid());

    NamedMutex mine(name);
    QVERIFY(!mine.tryLock());
    QElapsedTimer t;
    t.start();
    QVERIFY(!mine.lock(150));
    QVERIFY(t.elapsed() >= 140);

    holder.kill();
    QVERIFY(!NamedMutex::isHeld(name));
    QVERIFY(mine.tryLock());
    QCOMPARE(NamedMutex::holderPid(name), qint64(::getpid()));

    // Now the other way round: the child finds it taken, and can have it once we let go.
    Child busy({QStringLiteral("mutex-try"), name, QStringLiteral("0")});
    QCOMPARE(busy.line(), QByteArray("busy"));
    mine.unlock();
    QVERIFY(!NamedMutex::isHeld(name));
    Child free({QStringLiteral("mutex-try"), name, QStringLiteral("0")});
    QCOMPARE(free.line(), QByteArray("locked"));
}

void tst_KernelObjects::mutexExcludesWithinOneProcess()
{
    const QString name = unique("inproc");
    NamedMutex a(name);
    NamedMutex b(name);
    QVERIFY(a.lock());
    QVERIFY(!b.tryLock());
    QVERIFY(NamedMutex::isHeld(name));

    // A waiter on another thread gets it once the first lets go.
    bool got = false;
    std::unique_ptr<QThread> waiter(QThread::create([&] { got = b.lock(10000); }));
    waiter->start();
    a.unlock();
    QVERIFY(waiter->wait(10000));
    QVERIFY(got);
    QVERIFY(!a.tryLock());
}

void tst_KernelObjects::segmentSharedBetweenProcesses()
{
    const QString name = unique("seg");
    Child creator({QStringLiteral("segment-create"), name, QStringLiteral("65536"), QStringLiteral("hello")});
    QCOMPARE(creator.line(), QByteArray("ready"));

    SharedSegment seg(name);
    QVERIFY2(seg.attach(), qPrintable(seg.errorString()));
    QCOMPARE(seg.size(), 65536);
    QCOMPARE(readMessage(seg), QByteArray("hello"));

    SharedSegment second(name);
    QVERIFY(!second.create(65536));
    QCOMPARE(second.error(), SharedSegment::AlreadyExists);

    // The creator dies; we still hold the segment, so it lives on with its bytes.
    creator.kill();
    SharedSegment third(name);
    QVERIFY2(third.attach(), qPrintable(third.errorString()));
    QCOMPARE(readMessage(third), QByteArray("hello"));
}

void tst_KernelObjects::segmentOfDeadCreatorIsMissingAndReusable()
{
    const QString name = unique("stale");
    {
        Child creator({QStringLiteral("segment-create"), name, QStringLiteral("4096"), QStringLiteral("old")});
        QCOMPARE(creator.line(), QByteArray("ready"));
    }   // killed: nobody holds the segment any more

    SharedSegment seg(name);
    QVERIFY(!seg.attach());
    QCOMPARE(seg.error(), SharedSegment::NotFound);

    QVERIFY2(seg.create(8192), qPrintable(seg.errorString()));
    QCOMPARE(seg.size(), 8192);
    QCOMPARE(readMessage(seg), QByteArray());   // fresh and zeroed

    // The last holder's detach takes the name with it.
    seg.detach();
    QVERIFY(!seg.attach());
    QCOMPARE(seg.error(), SharedSegment::NotFound);
}

void tst_KernelObjects::segmentLockRecoveredAfterHolderKilled()
{
    const QString name = unique("seglock");
    SharedSegment seg(name);
    QVERIFY(seg.create(4096));

    Child locker({QStringLiteral("segment-lock"), name});
    QCOMPARE(locker.line(), QByteArray("locked"));
    QVERIFY(!seg.lock(100));

    locker.kill();
    QVERIFY(seg.lock(5000));
    QVERIFY(seg.lockRecovered());
    QVERIFY(seg.unlock());
    QVERIFY(seg.lock(0));
    QVERIFY(!seg.lockRecovered());
    QVERIFY(seg.unlock());
}

void tst_KernelObjects::restartMarker_data()
{
    QTest::addColumn<QString>("tool");   // what the tool process does before it is killed; "" = no tool
    QTest::addColumn<bool>("inProgress");

    QTest::newRow("no tool") << QString() << false;
    QTest::newRow("tool clearing (guard and marker)") << QStringLiteral("marker-begin") << true;
    QTest::newRow("tool done clearing (marker only)") << QStringLiteral("marker-cleared") << true;
}

void tst_KernelObjects::restartMarker()
{
    QFETCH(QString, tool);
    QFETCH(bool, inProgress);

    std::unique_ptr<Child> child;
    if (!tool.isEmpty()) {
        child.reset(new Child({tool}));
        QCOMPARE(child->line(), QByteArray("held"));
    }
    QCOMPARE(RestartMarker::inProgress(200), inProgress);

    // A crashed tool leaves nothing behind: the next start goes ahead, and a new tool can begin.
    child.reset();
    QVERIFY(!RestartMarker::inProgress(200));
    RestartMarker marker;
    QVERIFY(marker.begin(0));
    QVERIFY(marker.isHeld());
    marker.end();
    QVERIFY(!RestartMarker::inProgress(0));
}

void tst_KernelObjects::callChannelSurvivesServerCrash()
{
    const QString prefix = unique("chan");
    CallChannel::Names names;
    names.segment = prefix + QStringLiteral("DeviceShareMemoryKey");
    names.ask = prefix + QStringLiteral("lockAsk_");
    names.answer = prefix + QStringLiteral("lockAns_");
    names.response = prefix + QStringLiteral("lockRespone_");

    auto hanging = std::make_unique<Child>(QStringList{QStringLiteral("serve"), prefix, QStringLiteral("hang")});
    QCOMPARE(hanging->line(), QByteArray("Created"));

    QString error;
    auto client = CallChannel::attach(names, &error);
    QVERIFY2(client, qPrintable(error));

    // The server takes the request, gives "answer" back as the protocol has it, and dies while working.
    QElapsedTimer t;
    t.start();
    QByteArray reply;
    std::unique_ptr<QThread> caller(QThread::create([&] { reply = call(*client, "first", 30000); }));
    caller->start();
    QCOMPARE(hanging->line(), QByteArray("request first"));
    hanging.reset();
    QVERIFY(caller->wait(10000));
    QVERIFY(reply.isNull());
    QVERIFY2(t.elapsed() < 10000, "the caller did not notice the dead server");

    // A new server takes over the segment our client keeps alive and starts from clean counts: it
    // must not serve the dead server's request again, and the client must reach it.
    Child server({QStringLiteral("serve"), prefix});
    QCOMPARE(server.line(), QByteArray("Recovered"));
    QCOMPARE(call(*client, "second", 10000), QByteArray("echo:second"));
    QCOMPARE(server.line(), QByteArray("request second"));
    QCOMPARE(call(*client, "third", 10000), QByteArray("echo:third"));
    QCOMPARE(client->ask().available(), 1);

    // A second service while the first lives joins it without taking the channel over.
    Child other({QStringLiteral("serve"), prefix, QStringLiteral("hang")});
    QCOMPARE(other.line(), QByteArray("Shared"));
    other.kill();
}

void tst_KernelObjects::callChannelWithoutServer()
{
    const QString prefix = unique("none");
    CallChannel::Names names;
    names.segment = prefix + QStringLiteral("seg");
    QString error;
    QElapsedTimer t;
    t.start();
    QVERIFY(!CallChannel::attach(names, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(t.elapsed() < 1000);
}

QTEST_GUILESS_MAIN(tst_KernelObjects)
#include "tst_kernelobjects.moc"
