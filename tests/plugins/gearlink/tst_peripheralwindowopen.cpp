// The browser program as shipped, with the helper service, the devices plugin and a stand-in device
// library beside it: the peripheral management window, opened from a page of the browser's window
// and left open well past the service's heartbeat deadline, keeps the service alive (same process,
// no restart in the log), and the page's device calls are answered all the while.

#include "App/browser/startup/BrowserRun.h"
#include "TestHttpServer.h"
#include "WindowManagerFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

using kvtest::HttpResponse;
using kvtest::WindowManagerFixture;

namespace {

// The heartbeat deadline of the browser is 10 s after a 3 s pause: a service taken for dead is
// restarted by 13 s. The window stays open well past that.
const int kHeldOpenMs = 40000;

bool copyExecutable(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

// The page opens the window when asked (/open), and calls the device every 2 s, reporting each
// answer with its number and the time since the page loaded.
const char kPage[] = R"(<html><head><title>Devices</title><script>
function report(path, text) {
  var x = new XMLHttpRequest();
  x.open('GET', path + '?' + encodeURIComponent(text));
  x.send();
}
var n = 0;
function call() {
  var mine = ++n;
  QClient.invokeMethod('standin.report', mine, 'abc', function (r) {
    report('/answer', JSON.stringify([mine, r.code, String(r.data).indexOf('argc=') === 0]));
  });
}
function order(what) {
  if (what === window.done) return;
  window.done = what;
  if (what === 'window') QClient.invokeMethod('showDeviceWidget');
  if (what === 'scan') QClient.invokeMethod('standin.scanModal', function (r) { report('/scanned', r.data); });
  if (what === 'card') QClient.invokeMethod('standin.waitForCard', function (r) { report('/card', r.code + ' ' + r.data); });
}
window.addEventListener('load', function () {
  report('/loaded', typeof QClient);
  setInterval(call, 2000);
  // The test's orders come by polling: the page has no other way in.
  setInterval(function () {
    var x = new XMLHttpRequest();
    x.open('GET', '/order');
    x.onload = function () { if (x.responseText) order(x.responseText); };
    x.send();
  }, 300);
});
</script></head><body>devices</body></html>)";

QStringList windowsNamed(const QString& name)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), name});
    if (!search.waitForFinished(10000))
        return {};
    return QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

qint64 servicePid(const BrowserRun& browser)
{
    for (qint64 pid : browser.processTree()) {
        if (QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName()
            == QLatin1String("KorvantaHelperService"))
            return pid;
    }
    return 0;
}

int answeredCalls(const kvtest::TestHttpServer& server)
{
    return server.requestCount("/answer");
}

}  // namespace

class TestPeripheralWindowOpen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void serviceStaysWhileAPluginWindowIsOpen_data();
    void serviceStaysWhileAPluginWindowIsOpen();
    void serviceInsideADeviceCallIsNotTakenForDead();

private:
    // Starts the browser on the page and waits until a device call of the page is answered; pid: its
    // helper service.
    void startedAndServing(std::unique_ptr<BrowserRun>* browser, qint64* pid);

    QTemporaryDir dir_;
    kvtest::TestHttpServer server_;
    WindowManagerFixture wm_;
};

void TestPeripheralWindowOpen::initTestCase()
{
    QVERIFY(wm_.startWindowManager());
    QVERIFY(server_.start());
    server_.route("/korvantaMg/equipmentManageRestService/getEquipmentInfosForKorvanta",
                  HttpResponse::json(R"([{"equId":"standin","equName":"扫码","equType":"扫码枪","lastUpdateTime":"1","dllName":"standin.dll"}])"));
    server_.route("/app.html", HttpResponse::text(kPage, 200, "text/html"));
    server_.route("/answer", HttpResponse::text("ok"));
    server_.route("/loaded", HttpResponse::text("ok"));
    server_.route("/scanned", HttpResponse::text("ok"));
    server_.route("/card", HttpResponse::text("ok"));
    server_.route("/order", HttpResponse::text(""));
    // The hospital page is on the administrator's list: its device calls reach the machine.
    QVERIFY(trustSiteForBrowser(QUrl(server_.url("/")).toString(QUrl::RemovePath)));
    const QString serviceIni = QDir::homePath() + "/.local/share/Korvanta/config/service.ini";
    QDir().mkpath(QFileInfo(serviceIni).absolutePath());
    QFile ini(serviceIni);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Service]\ndevices_service_url=" + server_.url(QString()).toUtf8() + "\n");
    ini.close();
    // The programs as they are shipped, in a folder of their own.
    for (const char* program : {"Korvanta", "Korvanta Helper", "KorvantaHelperService"})
        QVERIFY2(copyExecutable(QStringLiteral(KORVANTA_BIN_DIR "/") + QLatin1String(program),
                                dir_.filePath(QLatin1String(program))),
                 program);
    QVERIFY(copyExecutable(KV_GEARLINK_PLUGIN, dir_.filePath("plugins/libGearlink.so")));
    QVERIFY(copyExecutable(KV_STANDIN_LIBRARY, dir_.filePath("devices/standin/libstandin.so")));
}

void TestPeripheralWindowOpen::startedAndServing(std::unique_ptr<BrowserRun>* browser, qint64* pid)
{
    server_.route("/order", HttpResponse::text(""));
    const int answeredBefore = answeredCalls(server_);
    browser->reset(new BrowserRun(dir_.filePath(QStringLiteral("Korvanta")), {QStringLiteral("--url=") + server_.url("/app.html")}));
    BrowserRun& run = **browser;
    QVERIFY(run.process.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(answeredCalls(server_) > answeredBefore || run.process.state() == QProcess::NotRunning,
                              qPrintable(run.log()), 60000);
    *pid = servicePid(run);
    QVERIFY(*pid > 0);
}

void TestPeripheralWindowOpen::serviceStaysWhileAPluginWindowIsOpen_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("title");
    QTest::newRow("peripheral management window") << "window" << QStringLiteral("外设管理");
}

void TestPeripheralWindowOpen::serviceStaysWhileAPluginWindowIsOpen()
{
    QFETCH(QString, order);
    QFETCH(QString, title);
    std::unique_ptr<BrowserRun> run;
    qint64 pid = 0;
    startedAndServing(&run, &pid);
    if (QTest::currentTestFailed())
        return;
    BrowserRun& browser = *run;

    server_.route("/order", HttpResponse::text(order.toUtf8()));
    QTRY_VERIFY2_WITH_TIMEOUT(!windowsNamed(title).isEmpty(), qPrintable(browser.log()), 30000);
    server_.route("/order", HttpResponse::text(""));
    const int answeredAtOpen = answeredCalls(server_);
    const int mark = browser.output.size();

    // Held open: all the while the window stays, the service is the same process and the page's
    // device calls keep being answered.
    QElapsedTimer open;
    open.start();
    int answeredLate = 0;
    while (open.elapsed() < kHeldOpenMs) {
        QTest::qWait(500);
        QVERIFY2(servicePid(browser) == pid, qPrintable(browser.logSince(mark)));
        QVERIFY2(!windowsNamed(title).isEmpty(), qPrintable(browser.logSince(mark)));
        if (open.elapsed() > 15000)
            answeredLate = qMax(answeredLate, answeredCalls(server_) - answeredAtOpen);
    }
    QVERIFY2(answeredLate >= 3, qPrintable(QStringLiteral("%1 answers\n").arg(answeredLate) + browser.logSince(mark)));
    QVERIFY2(!browser.logSince(mark).contains(QLatin1String("has not answered")), qPrintable(browser.logSince(mark)));
    QVERIFY(!browser.logSince(mark).contains(QLatin1String("ZNProcess::Restart")));
    const QJsonArray last = QJsonDocument::fromJson(
                                QUrl::fromPercentEncoding(server_.lastRequest("/answer").query).toUtf8())
                                .array();
    QCOMPARE(last.at(1).toInt(-1), 0);
    QVERIFY(last.at(2).toBool());

    // Closed by the user: the window goes, and the service is still the same.
    const QString id = windowsNamed(title).constLast();
    QVERIFY(WindowManagerFixture::xdotool({"windowactivate", "--sync", id}));
    QVERIFY(WindowManagerFixture::xdotool({"key", "--window", id, "Escape"}));
    QTRY_VERIFY_WITH_TIMEOUT(windowsNamed(title).isEmpty(), 20000);
    if (order == QLatin1String("scan"))
        QTRY_VERIFY_WITH_TIMEOUT(server_.requestCount("/scanned") > 0, 20000);
    QCOMPARE(servicePid(browser), pid);
}

// A device library that blocks the service for 20 s (past the heartbeat deadline) while it reads a
// card: the service is left to finish the call, and the page gets the card.
void TestPeripheralWindowOpen::serviceInsideADeviceCallIsNotTakenForDead()
{
    std::unique_ptr<BrowserRun> run;
    qint64 pid = 0;
    startedAndServing(&run, &pid);
    if (QTest::currentTestFailed())
        return;
    BrowserRun& browser = *run;
    const int mark = browser.output.size();
    server_.route("/order", HttpResponse::text("card"));
    QTRY_VERIFY2_WITH_TIMEOUT(server_.requestCount("/card") > 0, qPrintable(browser.logSince(mark)), 60000);
    server_.route("/order", HttpResponse::text(""));
    QCOMPARE(QUrl::fromPercentEncoding(server_.lastRequest("/card").query), QStringLiteral("0 card read"));
    QCOMPARE(servicePid(browser), pid);
    QVERIFY2(browser.logSince(mark).contains(QLatin1String("the service is inside a call")), qPrintable(browser.logSince(mark)));
    QVERIFY2(!browser.logSince(mark).contains(QLatin1String("has not answered")), qPrintable(browser.logSince(mark)));
    // The calls that waited behind it are answered too.
    const int answeredAfterCard = answeredCalls(server_);
    QTRY_VERIFY_WITH_TIMEOUT(answeredCalls(server_) > answeredAfterCard, 20000);
    QCOMPARE(servicePid(browser), pid);
}

QTEST_GUILESS_MAIN(TestPeripheralWindowOpen)

#include "tst_peripheralwindowopen.moc"
