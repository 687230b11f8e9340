// The supervisor restarting the real helper service program after it was killed: a copy started
// after a restart pause is linked as soon as it serves, not after the pause a second time.

#include "ServiceProcessSupport.h"
#include "ZNProcess.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <unistd.h>

class TestServiceRestart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(ServicePath()), qPrintable(ServicePath()));
        QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    }

    void linkedOnceTheRestartedServiceServes()
    {
        const int pauseMs = 8000;
        ZNProcess::Timing timing;
        timing.restartBaseMs = pauseMs;
        timing.restartMaxMs = pauseMs;
        timing.heartbeatTimeoutMs = 60000;
        ZNProcess::SetTimingForTest(timing);
        ZNProcess process(ServicePath(), {}, 241);
        QElapsedTimer sinceStart;
        QObject::connect(&process, &ZNProcess::OnProcessStateChanged, &process,
                         [&](ZNProcess* p, ZNProcess::ZNProcessState state) {
                             if (state == ZNProcess::NotRunning)
                                 p->Restart();
                             else if (state == ZNProcess::Running)
                                 sinceStart.start();
                         });
        QSignalSpy linked(&process, &ZNProcess::LinkConnected);
        process.Start({});
        QVERIFY(linked.wait(10000));
        const qint64 first = process.ProcessId();

        // Killed: started again after the pause, and linked as soon as its server is open.
        QVERIFY(::kill(pid_t(first), SIGKILL) == 0);
        QVERIFY(linked.wait(pauseMs + 20000));
        QVERIFY(process.ProcessId() != first);
        QVERIFY2(sinceStart.elapsed() < pauseMs / 2, qPrintable(QString::number(sinceStart.elapsed())));

        Answers answers;
        process.SendMessage(QStringLiteral("plugin.nosuch.after"), {}, [&](const CallbackEvent& e) { answers.code = e.code; });
        QTRY_COMPARE_WITH_TIMEOUT(answers.code, -99, 5000);
        process.Terminate(true);
    }

private:
    struct Answers {
        int code = 0;
    };
};

QTEST_GUILESS_MAIN(TestServiceRestart)
#include "tst_servicerestart.moc"
