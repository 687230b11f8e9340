// A page's calls through the bridge and the process manager to the real helper service with the
// echo test plugin in its plugins folder, and back as page events: answers with data and code,
// a missing plugin, a list result, and a service killed in the middle of a call.

#include "BridgeTestSupport.h"
#include "BrowserInvokeBridge.h"
#include "Config.h"
#include "ProcessManager.h"
#include "ZNProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
const int kWaitMs = 30000;

bool copyExecutable(const QString& from, const QString& to)
{
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return false;
    return QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}
} // namespace

class TestBridgeService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void pluginCallIsAnswered();
    void missingPluginGetsTheNegativeCode();
    void listResultArrivesAsJson();
    void serviceKilledMidCallIsRestarted();

private:
    QCefEvent waitForEvent(const QString& name);
    QTemporaryDir dir_;
    std::shared_ptr<TargetRecord> record_;
    std::unique_ptr<FakeOwnerPage> owner_;
    std::unique_ptr<BrowserInvokeBridge> bridge_;
};

void TestBridgeService::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(QDir(dir_.path()).mkpath("plugins"));
    const QString program = dir_.filePath("KorvantaHelperService");
    QVERIFY(copyExecutable(KV_SERVICE_PROGRAM, program));
    QVERIFY(copyExecutable(KV_ECHO_PLUGIN, dir_.filePath("plugins/libtestecho.so")));
    ZNProcess::Timing timing = ZNProcess::CurrentTiming();
    timing.restartBaseMs = 50;
    timing.connectDelayMs = 100;
    ZNProcess::SetTimingForTest(timing);
    ProcessManager::SetServiceProgramForTest(program);
    QVERIFY(ProcessManager::instance()->process());

    record_ = std::make_shared<TargetRecord>();
    // The page is one of the administrator's own sites.
    Config::instance()->setValue("Security", "trustedOrigins", "http://a.test");
    owner_.reset(new FakeOwnerPage(7));
    bridge_.reset(new BrowserInvokeBridge(owner_.get(),
                                          std::unique_ptr<BridgeTarget>(new FakeTarget(record_, "http://a.test/"))));
}

void TestBridgeService::cleanupTestCase()
{
    bridge_.reset();
    ProcessManager::release();
}

void TestBridgeService::init()
{
    record_->events.clear();
}

QCefEvent TestBridgeService::waitForEvent(const QString& name)
{
    auto find = [this, &name]() -> const QCefEvent* {
        for (const auto& e : record_->events) {
            if (e.first == name)
                return &e.second;
        }
        return nullptr;
    };
    if (!QTest::qWaitFor([&] { return find() != nullptr; }, kWaitMs))
        qWarning() << "no event" << name;
    return find() ? *find() : QCefEvent();
}

void TestBridgeService::pluginCallIsAnswered()
{
    // The echo plugin answers with its first argument: the page's root-window id.
    bridge_->OnInvokeMethodNotify(1, 5, "invokeMethod", "plugin.echo.echo", QVariantList{"hello", "cb_echo"});
    const QCefEvent event = waitForEvent("cb_echo");
    QCOMPARE(event.eventName(), QStringLiteral("callbackEvent"));
    QCOMPARE(event.property("code").toInt(), 0);
    QCOMPARE(event.property("data").toString(), QStringLiteral("7"));
}

void TestBridgeService::missingPluginGetsTheNegativeCode()
{
    bridge_->OnInvokeMethodNotify(1, 5, "invokeMethod", "plugin.nosuchplugin.run", QVariantList{"cb_none"});
    // To the call's own call-back.
    const QCefEvent event = waitForEvent("cb_none");
    QCOMPARE(event.property("code").toInt(), -99);
    QCOMPARE(event.property("data").toString(), QStringLiteral("Plugin is not found"));
}

void TestBridgeService::listResultArrivesAsJson()
{
    // Without the "plugin." prefix the arguments go as the page gave them: the list comes back.
    const QVariantList list{1, QStringLiteral("a"), true};
    bridge_->OnInvokeMethodNotify(1, 5, "invokeMethod", "echo.echo", QVariantList{QVariant(list), "cb_list"});
    const QCefEvent event = waitForEvent("cb_list");
    QCOMPARE(event.property("code").toInt(), 0);
    QCOMPARE(event.property("data").toString(), QStringLiteral("[1,\"a\",true]"));
}

void TestBridgeService::serviceKilledMidCallIsRestarted()
{
    ZNProcess* service = ProcessManager::instance()->process();
    QTRY_VERIFY_WITH_TIMEOUT(service->IsLinkUp(), kWaitMs);
    // A call the plugin keeps without answering, then the service dies under it.
    bridge_->OnInvokeMethodNotify(1, 5, "invokeMethod", "plugin.echo.never", QVariantList{"cb_never"});
    QTest::qWait(200);
    const qint64 pid = service->ProcessId();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(service->ProcessId() != pid && service->IsLinkUp(), kWaitMs);

    bridge_->OnInvokeMethodNotify(1, 5, "invokeMethod", "plugin.echo.echo", QVariantList{"again", "cb_after"});
    const QCefEvent event = waitForEvent("cb_after");
    QCOMPARE(event.property("code").toInt(), 0);
    QCOMPARE(event.property("data").toString(), QStringLiteral("7"));
    // The lost call hears that the service stopped, under its own call-back.
    const QCefEvent lost = waitForEvent("cb_never");
    QCOMPARE(lost.property("code").toInt(), ZNProcess::kCodeServiceLost);
}

QTEST_MAIN(TestBridgeService)
#include "tst_bridgeservice.moc"
