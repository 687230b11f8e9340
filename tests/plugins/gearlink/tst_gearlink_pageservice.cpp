// End to end: the real helper service loads libGearlink.so from its plugins folder; a real page's
// QClient call reaches the stand-in device library in the service's devices/ folder and its answer
// comes back as "callbackEvent"; the browser's "device-plugin-show-manager" opens the management
// window in the service and is answered 1 once the window is closed.

#include "PageTestSupport.h"
#include "Page.h"
#include "ProcessManager.h"
#include "ProcessWindows.h"
#include "QCefView.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "TrustedTestSites.h"
#include "ZNProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

namespace {
using pagetest::copyExecutable;
using pagetest::kWaitMs;
} // namespace

class TestGearlinkPageService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageCallReachesTheDeviceLibrary();
    void pageCallReachesTheInsuranceBridge();
    void managerRequestIsAnsweredWhenTheWindowCloses();

private:
    QVariant js(const QString& script) { return host_.js(script); }
    QTemporaryDir dir_;
    kvtest::TestHttpServer server_;
    pagetest::HostedPage host_;
    Page* page_ = nullptr;
};

void TestGearlinkPageService::initTestCase()
{
    QVERIFY(server_.start());
    // The test pages are the administrator's own sites.
    kvtest::trustSites({server_.url("/")});
    server_.route("/korvantaMg/equipmentManageRestService/getEquipmentInfosForKorvanta",
                  kvtest::HttpResponse::json(R"([{"equId":"standin","equName":"扫码","equType":"扫码枪","lastUpdateTime":"1","dllName":"standin.dll"}])"));
    server_.route("/app.html", kvtest::HttpResponse::text("<html><body>app</body></html>", 200, "text/html"));
    // The service's equipment address, in the private home the test runs in.
    const QString serviceIni = QDir::homePath() + "/.local/share/Korvanta/config/service.ini";
    QDir().mkpath(QFileInfo(serviceIni).absolutePath());
    QFile ini(serviceIni);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Service]\ndevices_service_url=" + server_.url(QString()).toUtf8() + "\n");
    ini.close();

    const QString program = dir_.filePath("KorvantaHelperService");
    QVERIFY(copyExecutable(KV_SERVICE_PROGRAM, program));
    QVERIFY(copyExecutable(KV_GEARLINK_PLUGIN, dir_.filePath("plugins/libGearlink.so")));
    QVERIFY(copyExecutable(KV_STANDIN_LIBRARY, dir_.filePath("devices/standin/libstandin.so")));
    QVERIFY(copyExecutable(KV_VENDRAL_LIBRARY, dir_.filePath("devices/Vendral/libVendral.so")));
    // The bridge's component, for the service that inherits this environment.
    QFile classes(dir_.filePath("classes.ini"));
    QVERIFY(classes.open(QIODevice::WriteOnly));
    classes.write(QByteArray("[Morvik.CHS.Interfaceport]\nLibrary=") + KV_FAKE_COMPONENT + "\nCallTimeout=1000\n");
    classes.close();
    qputenv("KV_COM_CLASSES", dir_.filePath("classes.ini").toLocal8Bit());
    ProcessManager::SetServiceProgramForTest(program);
    QVERIFY(ProcessManager::instance()->process());

    page_ = host_.open(server_.url("/app.html"));
    QVERIFY(host_.ready());
}

void TestGearlinkPageService::cleanupTestCase()
{
    host_.close();
    ProcessManager::release();
}

void TestGearlinkPageService::pageCallReachesTheDeviceLibrary()
{
    js("window.got = null; QClient.invokeMethod('standin.report', 7, 'abc', function (r) {"
       " window.got = JSON.stringify([typeof r.data, r.data, r.code]); }); true");
    QTRY_VERIFY_WITH_TIMEOUT(!js("window.got").isNull(), kWaitMs);
    const QJsonArray got = QJsonDocument::fromJson(js("window.got").toString().toUtf8()).array();
    QCOMPARE(got[0].toString(), QStringLiteral("string"));
    QCOMPARE(got[2].toInt(), 0);
    // The int and the text reached the library as 4 bytes and a terminated 3-byte text.
    const QString data = got[1].toString();
    QVERIFY2(data.startsWith("argc=") && data.contains("07000000|616263+nul"), qPrintable(data));
}

void TestGearlinkPageService::pageCallReachesTheInsuranceBridge()
{
    js("window.mi = null; QClient.invokeMethod('Vendral.mv_interface_init', function (r) {"
       " QClient.invokeMethod('Vendral.mv_interface_call', '1101', '{}', function (r2) {"
       "  window.mi = JSON.stringify([r.code, r2.data, r2.code]); }); }); true");
    QTRY_VERIFY_WITH_TIMEOUT(!js("window.mi").isNull(), kWaitMs);
    // The fake component answers a call with its function number and input.
    QCOMPARE(js("window.mi").toString(), QStringLiteral("[0,\"call:1101|{}\",0]"));
}

void TestGearlinkPageService::managerRequestIsAnsweredWhenTheWindowCloses()
{
    int code = 0;
    bool answered = false;
    ProcessManager::instance()->InvokeCommandByType(0x8003, [&](const CallbackEvent& event) {
        code = event.code;
        answered = true;
    });
    const qint64 pid = ProcessManager::instance()->process()->ProcessId();
    QVERIFY(pid > 0);
    // The service's windows are asked to close until the modal window has gone and answered.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (!answered)
                for (const xwindows::TopLevelWindow& w : xwindows::listTopLevel(pid))
                    xwindows::close(w.id);
            return answered;
        }(),
        kWaitMs);
    QCOMPARE(code, 1);
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    TestGearlinkPageService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gearlink_pageservice.moc"
