// The supervisor and the real helper service program under faults: peers that hang up, a service
// that stops, dies or stops reading, hostile frames and floods of connections.

#include "ServiceProcessSupport.h"
#include "IPCTransmit.h"
#include "LocalLink.h"
#include "ZNLocalClient.h"
#include "ZNProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A field of /proc/<pid>/status in kB.
qint64 StatusKb(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// What a descriptor refers to ("pipe:[123]", "socket:[456]", a path), as the kernel names it.
QString Target(const QString& link)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer);
    return n > 0 ? QString::fromLocal8Bit(buffer, int(n)) : QString();
}

void RestartWhenStopped(ZNProcess* process)
{
    QObject::connect(process, &ZNProcess::OnProcessStateChanged, process,
                     [](ZNProcess* p, ZNProcess::ZNProcessState state) {
                         if (state == ZNProcess::NotRunning)
                             p->Restart();
                     });
}

QByteArray Request(const std::string& name, const QVariantList& arguments, int id)
{
    ZNProcessMessagePtr m = ZNProcessMessage::Create(name, [](const CallbackEvent&) {});
    for (const QVariant& a : arguments)
        m->AddArgument(a);
    return IPCTransmit::EncodeMessage(m.get(), id);
}

// Answers by call, counted: every call must hear exactly one.
struct Answers {
    QHash<int, int> times;
    QHash<int, int> codes;
    int total = 0;
    CallbackFunc For(int call)
    {
        return [this, call](const CallbackEvent& e) {
            ++times[call];
            codes[call] = e.code;
            ++total;
        };
    }
    int Count(int code) const
    {
        int n = 0;
        for (int c : codes)
            n += c == code ? 1 : 0;
        return n;
    }
    bool EachOnce(int calls) const
    {
        if (times.size() != calls)
            return false;
        for (int t : times) {
            if (t != 1)
                return false;
        }
        return true;
    }
};

// The service with short heartbeats and its restart loop, linked.
struct LinkedService {
    ZNProcess process{ServicePath(), {}, 240};
    std::unique_ptr<QSignalSpy> linked;
    LinkedService()
    {
        RestartWhenStopped(&process);
        linked = std::make_unique<QSignalSpy>(&process, &ZNProcess::LinkConnected);
    }
    ~LinkedService()
    {
        if (process.ProcessId() > 0)
            ::kill(pid_t(process.ProcessId()), SIGCONT);
        process.Terminate(true);
    }
};
}  // namespace

class TestServiceFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void peerThatHangsUpLeavesTheServiceServing();
    void stuckServiceIsKilledAndRestarted();
    void callsInFlightAreAnsweredOnceWhenTheServiceDies_data();
    void callsInFlightAreAnsweredOnceWhenTheServiceDies();
    void queueBehindAStoppedServiceIsBounded();
    void frameOfBrokenItemsDoesNotBloatTheService();
    void runningOutOfDescriptorsKeepsTheServerListening();
    void serviceHoldsOnlyItsOwnDescriptors();
};

void TestServiceFaults::initTestCase()
{
    QVERIFY2(QFile::exists(ServicePath()), qPrintable(ServicePath()));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
}

void TestServiceFaults::init()
{
    ZNProcess::Timing timing;
    timing.restartBaseMs = 50;
    timing.heartbeatIntervalMs = 100;
    timing.heartbeatTimeoutMs = 60000;
    ZNProcess::SetTimingForTest(timing);
    ZNLocalClient::SetMaxQueuedBytesForTest(0);
}

void TestServiceFaults::peerThatHangsUpLeavesTheServiceServing()
{
    LinkedService service;
    QVERIFY(service.linked->wait(10000));
    // Any process of the user: one call that wants an answer, and gone before it comes.
    {
        QLocalSocket stranger;
        stranger.connectToServer(LocalLink::ServerPath(service.process.ServerName()));
        QVERIFY(stranger.waitForConnected(2000));
        stranger.write(Request("plugin.nosuch.call", {QStringLiteral("x")}, 0x7FFF0000));
        QVERIFY(stranger.waitForBytesWritten(2000));
        stranger.abort();
    }
    Answers answers;
    for (int i = 0; i < 20; ++i)
        service.process.SendMessage(QStringLiteral("plugin.nosuch.after"), {i}, answers.For(i));
    QTRY_COMPARE_WITH_TIMEOUT(answers.total, 20, 10000);
    QVERIFY(answers.EachOnce(20));
    QCOMPARE(answers.Count(-99), 20);
}

void TestServiceFaults::stuckServiceIsKilledAndRestarted()
{
    ZNProcess::Timing timing = ZNProcess::CurrentTiming();
    timing.heartbeatTimeoutMs = 500;
    ZNProcess::SetTimingForTest(timing);
    LinkedService service;
    QVERIFY(service.linked->wait(10000));
    const qint64 stuck = service.process.ProcessId();
    QVERIFY(::kill(pid_t(stuck), SIGSTOP) == 0);
    Answers answers;
    service.process.SendMessage(QStringLiteral("plugin.nosuch.during"), {}, answers.For(1));

    QVERIFY(service.linked->wait(10000));
    QVERIFY(service.process.ProcessId() != stuck);
    QTRY_VERIFY_WITH_TIMEOUT(!IsAlive(stuck), 5000);
    // The call the stuck copy held is answered, by the supervisor.
    QTRY_COMPARE(answers.total, 1);
    QCOMPARE(answers.codes.value(1), ZNProcess::kCodeServiceLost);
    // The new copy serves.
    service.process.SendMessage(QStringLiteral("plugin.nosuch.after"), {}, answers.For(2));
    QTRY_COMPARE_WITH_TIMEOUT(answers.codes.value(2, 0), -99, 5000);
}

void TestServiceFaults::callsInFlightAreAnsweredOnceWhenTheServiceDies_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("kill -9 while it answers") << false;
    QTest::newRow("stopped, then killed") << true;
}

void TestServiceFaults::callsInFlightAreAnsweredOnceWhenTheServiceDies()
{
    QFETCH(bool, stopFirst);
    LinkedService service;
    QVERIFY(service.linked->wait(10000));
    const qint64 pid = service.process.ProcessId();
    if (stopFirst)
        ::kill(pid_t(pid), SIGSTOP);
    Answers answers;
    const int calls = 208;
    for (int i = 0; i < calls; ++i)
        service.process.SendMessage(QStringLiteral("plugin.nosuch.call"), {QString(200, QLatin1Char('a'))},
                                    answers.For(i));
    if (!stopFirst)
        QTRY_VERIFY(answers.total > 0);  // killed in the middle of its answers
    ::kill(pid_t(pid), SIGKILL);
    QTRY_COMPARE_WITH_TIMEOUT(answers.total, calls, 10000);
    QVERIFY(answers.EachOnce(calls));
    QCOMPARE(answers.Count(-99) + answers.Count(ZNProcess::kCodeServiceLost), calls);
    if (stopFirst)
        QCOMPARE(answers.Count(ZNProcess::kCodeServiceLost), calls);
    QCOMPARE(service.process.CallbackCount(), 0);
    // Nothing more comes later, and the next copy answers.
    QVERIFY(service.linked->wait(10000));
    service.process.SendMessage(QStringLiteral("plugin.nosuch.after"), {}, answers.For(calls));
    QTRY_COMPARE_WITH_TIMEOUT(answers.total, calls + 1, 5000);
    QVERIFY(answers.EachOnce(calls + 1));
}

void TestServiceFaults::queueBehindAStoppedServiceIsBounded()
{
    const qint64 bound = 1 << 20;
    ZNLocalClient::SetMaxQueuedBytesForTest(bound);
    LinkedService service;
    QVERIFY(service.linked->wait(10000));
    const qint64 pid = service.process.ProcessId();
    ::kill(pid_t(pid), SIGSTOP);
    Answers answers;
    const QString payload(64 * 1024 / 2, QLatin1Char('p'));  // 64 KiB of UTF-16, 32 KiB on the wire
    const int calls = 200;
    for (int i = 0; i < calls; ++i)
        service.process.SendMessage(QStringLiteral("plugin.nosuch.big"), {payload}, answers.For(i));
    // What does not fit is refused at once; what fits waits.
    QVERIFY(answers.Count(ZNProcess::kCodeLinkBusy) > 0);
    QCOMPARE(answers.total, answers.Count(ZNProcess::kCodeLinkBusy));
    QVERIFY(answers.total < calls);
    ::kill(pid_t(pid), SIGCONT);
    QTRY_COMPARE_WITH_TIMEOUT(answers.total, calls, 10000);
    QVERIFY(answers.EachOnce(calls));
    QCOMPARE(answers.Count(-99) + answers.Count(ZNProcess::kCodeLinkBusy), calls);
}

void TestServiceFaults::frameOfBrokenItemsDoesNotBloatTheService()
{
    LinkedService service;
    QVERIFY(service.linked->wait(10000));
    const qint64 pid = service.process.ProcessId();
    const qint64 before = StatusKb(pid, "VmRSS:");
    QVERIFY(before > 0);
    // One request whose argument list claims 16 million items of two bytes each: 32 MiB.
    const int items = 16 * 1024 * 1024;
    IPCPacket packet(5);
    packet.WriteInt32(IPCTransmit::kKindRequest);
    packet.WriteString(std::string("plugin.nosuch.call"));
    packet.WriteInt32(items);
    const QByteArray broken = QByteArray::fromHex("0400").repeated(items);
    packet.WriteRaw(broken.constData(), broken.size());
    packet.WriteBool(true);
    service.process.SendBytes(packet.Finish());
    Answers answers;
    service.process.SendMessage(QStringLiteral("plugin.nosuch.after"), {}, answers.For(1));
    QTRY_COMPARE_WITH_TIMEOUT(answers.total, 1, 30000);
    QCOMPARE(answers.codes.value(1), -99);
    // The frame itself passes through (a copy or two); decoded, it would be many times its size.
    const qint64 peak = StatusKb(pid, "VmHWM:");
    QVERIFY2(peak - before < 6 * 32 * 1024, qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(before).arg(peak)));
}

void TestServiceFaults::runningOutOfDescriptorsKeepsTheServerListening()
{
    // The service inherits a small descriptor limit, so that a few hundred connections use it up.
    rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 256;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &small), 0);
    LinkedService service;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    QVERIFY(service.linked->wait(10000));
    const QString path = LocalLink::ServerPath(service.process.ServerName());

    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 400; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(path);
        idle.back()->waitForConnected(1000);
    }
    // Give the service time to take (and drop) all of them: a call over the link comes back
    // only after it has gone through its queue of connections.
    Answers answers;
    service.process.SendMessage(QStringLiteral("plugin.nosuch.during"), {}, answers.For(1));
    QTRY_COMPARE_WITH_TIMEOUT(answers.codes.value(1, 0), -99, 10000);
    idle.clear();

    // Once they are gone, a new browser link connects and is served.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(QStringLiteral("/proc/%1/fd").arg(service.process.ProcessId())).count() < 200, 5000);
    ZNLocalClient fresh(service.process.ServerName());
    QSignalSpy replies(&fresh, &ZNLocalClient::IncomingData);
    fresh.ConnectLocalServer(service.process.ServerName());
    QVERIFY(fresh.IsConnected());
    fresh.SendBytes(Request("plugin.nosuch.fresh", {}, 999999));
    QTRY_VERIFY_WITH_TIMEOUT(!replies.isEmpty(), 5000);
}

void TestServiceFaults::serviceHoldsOnlyItsOwnDescriptors()
{
    // Descriptors of the browser's own that a child would inherit: a pipe, a listening socket,
    // a shared-memory file.
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    const int listenerFd = ::dup(int(listener.socketDescriptor()));
    const int memFd = ::open(QFile::encodeName(QDir::tempPath() + "/tst_servicefaults_shm").constData(),
                             O_RDWR | O_CREAT, 0600);
    QVERIFY(listenerFd >= 0 && memFd >= 0);
    QStringList leaked;
    for (int fd : {pipeFds[0], pipeFds[1], listenerFd, memFd})
        leaked << Target(QStringLiteral("/proc/self/fd/%1").arg(fd));

    LinkedService service;
    QVERIFY(service.linked->wait(10000));
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(service.process.ProcessId());
    QStringList held;
    for (const QString& entry : QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot))
        held << Target(fdDir + QLatin1Char('/') + entry);
    QVERIFY(!held.isEmpty());
    for (const QString& target : qAsConst(leaked))
        QVERIFY2(!held.contains(target), qPrintable(target));
    for (int fd : {pipeFds[0], pipeFds[1], listenerFd, memFd})
        ::close(fd);
    QFile::remove(QDir::tempPath() + "/tst_servicefaults_shm");
}

QTEST_GUILESS_MAIN(TestServiceFaults)
#include "tst_servicefaults.moc"
