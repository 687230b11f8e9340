// The supervisor against the real helper service program: two processes, a real local link.

#include "ServiceProcessSupport.h"
#include "StaleServiceKiller.h"
#include "ZNProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

namespace {

// Plays the process manager's part: restart whenever the service stops.
void RestartWhenStopped(ZNProcess* process)
{
    QObject::connect(process, &ZNProcess::OnProcessStateChanged, process,
                     [](ZNProcess* p, ZNProcess::ZNProcessState state) {
                         if (state == ZNProcess::NotRunning)
                             p->Restart();
                     });
}

struct Reply {
    int calls = 0;
    CallbackEvent last;
};
}  // namespace

class TestServiceProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void commandLineWords();
    void callIsAnsweredUnderItsId();
    void survivesKillOfTheService();
    void exitNoticeEndsTheService();
    void quitBeforeTheLinkEndsTheServiceAtOnce();
    void ignoredExitNoticeEndsInKill();
    void missingProgramRestartsBackOff();
    void staleCopiesAreKilled();
};

void TestServiceProcess::initTestCase()
{
    QVERIFY2(QFile::exists(ServicePath()), qPrintable(ServicePath()));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    ZNProcess::Timing timing;
    timing.restartBaseMs = 50;
    ZNProcess::SetTimingForTest(timing);
}

void TestServiceProcess::commandLineWords()
{
    ZNProcess process(QStringLiteral("/bin/true"), {QStringLiteral("--extra")}, 0);
    const QStringList words = process.CommandLineArguments();
    QCOMPARE(words.size(), 4);
    QCOMPARE(words.at(0), QStringLiteral("--extra"));
    QCOMPARE(words.at(1), QStringLiteral("-s"));
    QVERIFY(QRegularExpression(QStringLiteral("^server_number_\\d{10}_%1$").arg(QCoreApplication::applicationPid()))
                .match(words.at(2))
                .hasMatch());
    QCOMPARE(words.at(3), QStringLiteral("AppName:Korvanta"));
    // Module ids of 0 come from the process-wide counter.
    QVERIFY(process.ModuleId() > 0xFF00);
    ZNProcess second(QStringLiteral("/bin/true"), {}, -5);
    QCOMPARE(second.ModuleId(), process.ModuleId() + 1);
    process.Terminate(false);
    second.Terminate(false);
}

void TestServiceProcess::callIsAnsweredUnderItsId()
{
    ZNProcess process(ServicePath(), {}, 240);
    QSignalSpy linked(&process, &ZNProcess::LinkConnected);
    // Sent before the link is up: held and delivered once it is.
    Reply first, second;
    process.SendMessage(QStringLiteral("plugin.NoSuchPlugin.open"), {QStringLiteral("a"), 1},
                        [&first](const CallbackEvent& e) { ++first.calls; first.last = e; });
    QVERIFY(linked.wait(10000));
    process.SendMessage(QStringLiteral("NoSuchLibrary"), {}, [&second](const CallbackEvent& e) {
        ++second.calls;
        second.last = e;
    });
    // No call-back, no answer wanted.
    process.SendMessage(QStringLiteral("plugin.NoSuchPlugin.quiet"), {}, CallbackFunc());
    QTRY_COMPARE(first.calls, 1);
    QTRY_COMPARE(second.calls, 1);
    QCOMPARE(first.last.code, -99);
    QCOMPARE(first.last.msg, std::string("Plugin is not found"));
    QCOMPARE(first.last.funcName, std::string("callbackFunction"));
    QCOMPARE(second.last.code, -99);
    // Answered calls no longer wait.
    QCOMPARE(process.CallbackCount(), 0);
    process.Terminate(true);
}

void TestServiceProcess::survivesKillOfTheService()
{
    ZNProcess process(ServicePath(), {}, 240);
    RestartWhenStopped(&process);
    QSignalSpy linked(&process, &ZNProcess::LinkConnected);
    QVERIFY(linked.wait(10000));
    const qint64 firstPid = process.ProcessId();
    QVERIFY(IsAlive(firstPid));

    // A call still on its way when the service dies: its call-back waits.
    int staleCalled = 0;
    process.SendMessage(QStringLiteral("browser-request"), {}, [&staleCalled](const CallbackEvent&) { ++staleCalled; });
    QCOMPARE(process.CallbackCount(), 1);

    QSignalSpy states(&process, &ZNProcess::OnProcessStateChanged);
    ::kill(pid_t(firstPid), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && states.first().at(1).toInt() == ZNProcess::NotRunning, 5000);

    // A call made while the service is down reaches the new one.
    Reply reply;
    process.SendMessage(QStringLiteral("plugin.Gone.call"), {}, [&reply](const CallbackEvent& e) {
        ++reply.calls;
        reply.last = e;
    });
    QVERIFY(linked.wait(10000));
    QVERIFY(process.ProcessId() != firstPid);
    QTRY_COMPARE(reply.calls, 1);
    QCOMPARE(reply.last.code, -99);
    // The call lost with the old service has been answered (by it or with an error), once; the held
    // call has been answered by the new one.
    QCOMPARE(staleCalled, 1);
    QCOMPARE(process.CallbackCount(), 0);

    Reply next;
    process.SendMessage(QStringLiteral("plugin.Gone.again"), {}, [&next](const CallbackEvent& e) {
        ++next.calls;
        next.last = e;
    });
    QTRY_COMPARE(next.calls, 1);
    process.Terminate(true);
}

void TestServiceProcess::exitNoticeEndsTheService()
{
    ZNProcess process(ServicePath(), {}, 240);
    QSignalSpy linked(&process, &ZNProcess::LinkConnected);
    QVERIFY(linked.wait(10000));
    const qint64 pid = process.ProcessId();
    QElapsedTimer timer;
    timer.start();
    process.Terminate(true);
    // Well inside the 5000 ms after which it would have been killed.
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!IsAlive(pid));
    QCOMPARE(process.ProcessId(), 0);
}

void TestServiceProcess::quitBeforeTheLinkEndsTheServiceAtOnce()
{
    // The browser quits while its service is still starting: nobody can hear the notice yet, and
    // the quit must not wait out the whole exit time for it.
    ZNProcess process(ServicePath(), {}, 240);
    const qint64 pid = process.ProcessId();
    QVERIFY(IsAlive(pid));
    QElapsedTimer timer;
    timer.start();
    process.Terminate(true);
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!IsAlive(pid));
    QCOMPARE(process.ProcessId(), 0);
}

void TestServiceProcess::ignoredExitNoticeEndsInKill()
{
    ZNProcess::Timing timing = ZNProcess::CurrentTiming();
    const ZNProcess::Timing saved = timing;
    timing.exitWaitMs = 300;
    ZNProcess::SetTimingForTest(timing);
    // A program that neither reads the notice nor ends on SIGTERM.
    ZNProcess process(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec sleep 30")}, 0);
    const qint64 pid = process.ProcessId();
    QVERIFY(IsAlive(pid));
    // Once the program ignores SIGTERM (its mask of ignored signals in /proc).
    const auto ignoresTerm = [pid] {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("SigIgn:"))
                return bool((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1);
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ignoresTerm(), 10000);
    QElapsedTimer timer;
    timer.start();
    process.Terminate(true);
    QVERIFY(timer.elapsed() >= 300);
    QVERIFY(timer.elapsed() < 3000);
    QVERIFY(!IsAlive(pid));
    ZNProcess::SetTimingForTest(saved);
}

void TestServiceProcess::missingProgramRestartsBackOff()
{
    ZNProcess::Timing timing = ZNProcess::CurrentTiming();
    const ZNProcess::Timing saved = timing;
    timing.restartBaseMs = 20;
    timing.restartMaxMs = 160;
    ZNProcess::SetTimingForTest(timing);
    int starts = 0;
    ZNProcess process(QStringLiteral("/nonexistent/KorvantaHelperService"), {}, 0);
    connect(&process, &ZNProcess::OnProcessStateChanged, this, [&starts](ZNProcess*, ZNProcess::ZNProcessState s) {
        if (s == ZNProcess::Starting)
            ++starts;
    });
    RestartWhenStopped(&process);
    process.Restart();
    // The event loop stays free while restarts wait: a short timer still fires on time.
    QElapsedTimer timer;
    timer.start();
    QTest::qWait(1200);
    QVERIFY(timer.elapsed() < 2000);
    // 20, 40, 80, 160, 160, ... ms apart: about eight starts, far from a busy loop.
    QVERIFY2(starts >= 3 && starts <= 12, qPrintable(QString::number(starts)));
    process.Terminate(false);
    QVERIFY(process.IsRestartPending());
    process.Terminate(true);
    QVERIFY(!process.IsRestartPending());
    ZNProcess::SetTimingForTest(saved);
}

void TestServiceProcess::staleCopiesAreKilled()
{
    // A private copy of the program, so that services of tests running beside this one are left alone.
    const QString copy = QDir::currentPath() + QStringLiteral("/stale/KorvantaHelperService");
    QDir().mkpath(QFileInfo(copy).path());
    QFile::remove(copy);
    QVERIFY(QFile::copy(ServicePath(), copy));
    QProcess stale;
    stale.start(copy, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("stale_copy")});
    QVERIFY(stale.waitForStarted(10000));
    QProcess bystander;
    bystander.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30")});
    QVERIFY(bystander.waitForStarted());

    QCOMPARE(StaleServiceKiller::KillRunningCopies(copy, 3000), 1);
    QVERIFY(stale.waitForFinished(3000));
    QCOMPARE(stale.exitStatus(), QProcess::CrashExit);
    QCOMPARE(bystander.state(), QProcess::Running);
    QCOMPARE(StaleServiceKiller::KillRunningCopies(copy, 3000), 0);
    bystander.kill();
    bystander.waitForFinished();
}

QTEST_GUILESS_MAIN(TestServiceProcess)
#include "tst_serviceprocess.moc"
