// The real service program serving shared-memory calls: callers in this process and in a second one,
// a call that times out, and a service killed with SIGKILL in the middle of a call and started again.

#include "ShmTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <thread>

using namespace shmtest;

namespace {
// JSON written with ' for " (easier to read in a table).
QString J(const char* text)
{
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}
}  // namespace

class TstShmService : public QObject {
    Q_OBJECT

    QString serviceDir_;
    QProcess* service_ = nullptr;

    void StartService()
    {
        delete service_;
        service_ = new QProcess(this);
        service_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        service_->setStandardOutputFile(QProcess::nullDevice());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KORVANTA_SHM_CALL_TIMEOUT_MS", "500");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        service_->setProcessEnvironment(env);
        service_->start(serviceDir_ + "/KorvantaHelperService",
                        {"-a", "-s", QStringLiteral("shm_service_%1").arg(QCoreApplication::applicationPid())});
        QVERIFY(service_->waitForStarted());
        ZNSharedMemoryCallback probe;
        QTRY_COMPARE_WITH_TIMEOUT(Call(probe, Request("QSignature")).text,
                                  J("{'code':-1,'data':'unknown'}"), 20000);
    }

private slots:
    void initTestCase()
    {
        // The service with a plugins folder of its own beside it.
        serviceDir_ = QDir::currentPath() + "/service";
        QDir().mkpath(serviceDir_ + "/plugins");
        QVERIFY(QFile::copy(KORVANTA_BIN_DIR "/KorvantaHelperService", serviceDir_ + "/KorvantaHelperService"));
        QFile::setPermissions(serviceDir_ + "/KorvantaHelperService",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(QFile::copy(KV_TEST_PLUGINS "/plugins/libtestecho.so", serviceDir_ + "/plugins/libtestecho.so"));
        StartService();
    }
    void cleanupTestCase()
    {
        if (service_) {
            service_->terminate();
            if (!service_->waitForFinished(10000))
                service_->kill();
            service_->waitForFinished();
        }
    }

    // The service keeps a 4 MB segment for the life of the browser; calls use its first pages. What
    // it has not written must not be resident in it (a fresh segment is zeros without being written).
    void freshSegmentIsNotMadeResident()
    {
        ZNSharedMemoryCallback client;
        QCOMPARE(Call(client, Sync("plugin.echo.echo", {"touch"})).text, J("{'code':0,'data':'touch'}"));
        QFile smaps(QStringLiteral("/proc/%1/smaps").arg(service_->processId()));
        QVERIFY(smaps.open(QIODevice::ReadOnly));
        qint64 mappedKiB = -1, residentKiB = -1;
        bool inSegment = false;
        for (const QByteArray& line : smaps.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (!fields.isEmpty() && !fields.at(0).isEmpty() && !fields.at(0).endsWith(':'))
                inSegment = line.contains("DeviceShareMemoryKey");   // a mapping's first line
            if (!inSegment || fields.size() < 2)
                continue;
            if (fields.at(0) == "Size:")
                mappedKiB = fields.at(1).toLongLong();
            else if (fields.at(0) == "Rss:")
                residentKiB = fields.at(1).toLongLong();
        }
        QVERIFY2(mappedKiB >= 4096, qPrintable(QString::number(mappedKiB)));
        QVERIFY2(residentKiB >= 0 && residentKiB < 256, qPrintable(QString::number(residentKiB)));
    }

    void pluginCallByAlias()
    {
        ZNSharedMemoryCallback client;
        QCOMPARE(Call(client, Sync("plugin.echo.echo", {"from a page"})).text,
                 J("{'code':0,'data':'from a page'}"));
        QCOMPARE(Call(client, Sync("sftp.json")).text, J("{'code':0,'data':{'a':1,'b':[true,'x']}}"));
    }

    void concurrentCallersAreSerialised()
    {
        QList<QProcess*> others;
        for (int p = 0; p < 2; ++p) {
            auto* other = new QProcess(this);
            other->start(KORVANTA_TEST_BIN_DIR "/kv_shm_caller", {"25", QStringLiteral("proc%1").arg(p)});
            others << other;
        }
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([t, &wrong] {
                ZNSharedMemoryCallback client;
                for (int i = 0; i < 25; ++i) {
                    const QString text = QStringLiteral("thread%1-%2").arg(t).arg(i);
                    if (client.Call(Sync("plugin.echo.echo", {text})) != J("{'code':0,'data':'%1'}").arg(text))
                        ++wrong;
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(wrong.load(), 0);
        for (QProcess* other : others) {
            QVERIFY(other->waitForFinished(60000));
            QCOMPARE(other->readAllStandardOutput().trimmed(), QByteArray("ok 25"));
            QCOMPARE(other->exitCode(), 0);
        }
    }

    void callTimesOut()
    {
        ZNSharedMemoryCallback client;
        const Result r = Call(client, Sync("plugin.echo.never"));
        QCOMPARE(r.text, J("{'code':-100,'data':'invoke time out!'}"));
        QVERIFY(r.elapsedMs >= 500);
        QCOMPARE(Call(client, Sync("plugin.echo.echo", {"next"})).text, J("{'code':0,'data':'next'}"));
    }

    void recoveryAfterKill()
    {
        ZNSharedMemoryCallback client;
        QCOMPARE(Call(client, Sync("plugin.echo.echo", {"before"})).text, J("{'code':0,'data':'before'}"));

        // A call in progress when the service dies: it ends with the empty reply.
        auto probe = CallChannel::attach(CallChannel::Names());
        QVERIFY(probe && probe->refresh());
        QString pending = QStringLiteral("pending");
        std::atomic<bool> done{false};
        std::thread caller([&] {
            ZNSharedMemoryCallback c;
            pending = c.Call(Sync("plugin.echo.late", {20000}));
            done = true;
        });
        QTRY_COMPARE(probe->ask().available(), 0);
        service_->kill();
        QVERIFY(service_->waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
        caller.join();
        QCOMPARE(pending, QString());

        // Nothing left behind makes a call wait: it fails at once while no service runs.
        const Result none = Call(client, Request("QSignature"));
        QCOMPARE(none.text, QString());
        QVERIFY2(none.elapsedMs < 500, qPrintable(QString::number(none.elapsedMs)));

        // A new service serves at once, also the client that stayed attached through the crash.
        StartService();
        QCOMPARE(Call(client, Sync("plugin.echo.echo", {"after"})).text, J("{'code':0,'data':'after'}"));
        probe.reset();
    }
};

QTEST_MAIN(TstShmService)
#include "tst_shmservice.moc"
