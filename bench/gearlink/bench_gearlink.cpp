// A page's device call ("standin.report" through the devices plugin into a device library) against
// the echo plugin's call from the same page, in the same service and run, interleaved; and the
// registry's resident memory after 10 and after 1 000 refreshes of a 500-device catalogue from a
// local equipment service (the refresh the service runs, in this process).
//
//   bench_gearlink [calls] [refreshes]     prints the figures and their RESULT lines

#include "../BenchResult.h"
#include "../BenchPage.h"
#include "BugReport.h"
#include "DeviceManage.h"
#include "LoadWatchingWindow.h"
#include "Page.h"
#include "ProcessManager.h"
#include "QCefView.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "TrustedTestSites.h"
#include "ZNProcess.h"
#include "file_utils.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWebEnginePage>

namespace {
using kvbench::copyExecutable;
using kvbench::runScript;
using kvbench::waitFor;

// Returns a JSON array of the given number of device records in UTF-8; zero devices give "[]". The
// contents depend on the index alone, so equal counts give equal bytes.
QByteArray catalogue(int devices)
{
    QByteArray json = "[";
    for (int i = 0; i < devices; ++i) {
        // The member calls bind tighter than the plus, so the record is filled in and turned into
        // UTF-8 before the comma goes in front; record 0 gets none. Each arg call replaces every
        // place with its number: device 25 gets equId 25, type t5 (25 % 20) and update time
        // 1700000025.
        json += (i ? "," : "") + QStringLiteral(
                    "{\"equId\":\"%1\",\"equName\":\"设备%1\",\"equTypeId\":\"t%2\",\"equType\":\"类型%2\","
                    "\"lastUpdateTime\":\"%3\",\"comId\":\"c%1\",\"comName\":\"p%1.zip\",\"comVersion\":\"1.0\","
                    "\"dllName\":\"d%1.dll\",\"clsId\":\"0\",\"driver86Name\":\"s%1.exe\",\"isNeedUpdate\":\"false\"}")
                                      .arg(i).arg(i % 20).arg(1700000000 + i)
                                      .toUtf8();
    }
    return json + "]";
}
} // namespace

int main(int argc, char** argv)
{
    // Qt wants this attribute set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    BugReport::instance()->init(false);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    // The total includes the 10 refreshes made before the first memory reading, so the default of
    // 1000 leaves 990 in the timed loop.
    const int refreshes = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1000;
    QTextStream out(stdout);

    // The service with both plugins, and the stand-in device in its devices folder.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("KorvantaHelperService"));
    if (!copyExecutable(QStringLiteral(KV_SERVICE_PROGRAM), program)
        || !copyExecutable(QStringLiteral(KV_ECHO_PLUGIN), dir.filePath(QStringLiteral("plugins/libtestecho.so")))
        || !copyExecutable(QStringLiteral(KV_GEARLINK_PLUGIN), dir.filePath(QStringLiteral("plugins/libGearlink.so")))
        || !copyExecutable(QStringLiteral(KV_STANDIN_LIBRARY), dir.filePath(QStringLiteral("devices/standin/libstandin.so")))) {
        out << "bench_gearlink: cannot set up the service folder\n";
        return 1;
    }
    ProcessManager::SetServiceProgramForTest(program);
    ProcessManager* manager = ProcessManager::instance();
    // The null check comes first because the waiting lambda dereferences process() on each poll.
    if (!manager->process() || !waitFor([&] { return manager->process()->IsLinkUp(); }, 30000)) {
        out << "bench_gearlink: the service did not come up\n";
        return 1;
    }

    kvtest::TestHttpServer server;
    server.start();
    // The bench page is one of the administrator's own sites.
    kvtest::trustSites({server.url(QStringLiteral("/"))});
    server.route("/bench.html", kvtest::HttpResponse::text("<html><body>bench</body></html>", 200, "text/html"));
    LoadWatchingWindow window;
    QWidget holder;
    Page* page = kvbench::openPage(&window, &holder, server.url(QStringLiteral("/bench.html")));
    if (!page) {
        out << "bench_gearlink: the page did not load its scripting objects\n";
        return 1;
    }
    QWebEnginePage* webPage = page->cefViewWidget()->page();

    // Each call waits for the previous one's call-back; the same arguments for both plugins.
    const QString script = QStringLiteral(
        "window.__pc = null;"
        "(function () {"
        " const n = %1; let i = 0; const t = performance.now();"
        " function next() {"
        "  if (i++ === n) { window.__pc = (performance.now() - t) / n; return; }"
        "  QClient.invokeMethod('%2', 'x', function (r) { if (r.code !== 0) window.__pc = -1; else next(); });"
        " }"
        " next();"
        "})(); true");
    // Returns the mean time of one call in microseconds. The script only starts the chain of calls
    // and returns at once; the page then leaves its mean in window.__pc, in milliseconds, so 0.25
    // there comes back as 250.
    auto pageRound = [&](const QString& method, int count) {
        // The script sets window.__pc to null before its first call, so the wait below cannot take
        // the previous round's figure for this one's.
        runScript(webPage, script.arg(count).arg(method));
        // A call answered with a non-zero code stores -1, which is not null either, so it ends the
        // wait early instead of using up the 120 seconds.
        waitFor([&] { return !runScript(webPage, "window.__pc").isNull(); }, 120000);
        return runScript(webPage, "window.__pc").toDouble() * 1000;
    };
    // Warm-up for both methods: the results are dropped, so what only the first calls cost stays
    // out of the averages.
    pageRound(QStringLiteral("standin.report"), 200);
    pageRound(QStringLiteral("plugin.echo.echo"), 200);
    double deviceUs = 0, echoUs = 0;
    const int rounds = 4;
    for (int r = 0; r < rounds; ++r) {
        // Integer division: 2000 calls make four rounds of 500, and 2003 do too.
        deviceUs += pageRound(QStringLiteral("standin.report"), n / rounds);
        echoUs += pageRound(QStringLiteral("plugin.echo.echo"), n / rounds);
    }
    // The rounds are of equal size, so the plain mean of their means is the mean over all calls.
    deviceUs /= rounds;
    echoUs /= rounds;
    // webPage was taken from this page, so pageRound must not be called after this line.
    delete page;
    ProcessManager::release();

    // The registry's refresh, over a 500-device catalogue.
    QTemporaryDir programFolder;
    file_utils::setAppDirForTesting(programFolder.path());
    // The body is built once and served for each refresh, so the catalogue itself never grows
    // between the two memory readings.
    server.route("/korvantaMg/equipmentManageRestService/getEquipmentInfosForKorvanta",
                 kvtest::HttpResponse::json(catalogue(500)));
    DeviceManage::setServiceUrl(server.url(QString()));
    DeviceManage* registry = DeviceManage::instance();
    // What the registry allocates on its first loads falls into the baseline reading, not into the
    // growth.
    for (int i = 0; i < 10; ++i)
        registry->loadPeripheralData();
    const double after10 = kvbench::statusKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    // Counting goes on from 10; with 10 refreshes or fewer asked for, the loop does not run.
    for (int i = 10; i < refreshes; ++i)
        registry->loadPeripheralData();
    const double afterAll = kvbench::statusKiB("VmRSS:");
    // 1980 ms over 990 refreshes gives 2.0 ms; qMax keeps the divisor at 1 or more when the loop
    // above did not run.
    const double perRefreshMs = clock.elapsed() / double(qMax(1, refreshes - 10));

    out << QStringLiteral("page device call round trip: %1 us\n").arg(deviceUs, 0, 'f', 1);
    out << QStringLiteral("page echo call round trip: %1 us\n").arg(echoUs, 0, 'f', 1);
    out << QStringLiteral("registry memory after 10 refreshes: %1 KiB, after %2: %3 KiB (%4 ms a refresh)\n")
               .arg(after10, 0, 'f', 0).arg(refreshes).arg(afterAll, 0, 'f', 0).arg(perRefreshMs, 0, 'f', 1);
    out << QStringLiteral("logging: the browser's log writer, %1\n")
               .arg(QLoggingCategory::defaultCategory()->isInfoEnabled() ? "info and above" : "warnings and above");
    // QTextStream holds text in its own buffer, so this puts the lines above out before the RESULT
    // lines are printed.
    out.flush();
    // The limit is a ratio to the echo call: at 200 us for the echo, the device call may take 240
    // us.
    PrintResult("gearlink-call-vs-echo", deviceUs, echoUs, "us", "<=", 1.2);
    PrintResult("gearlink-registry-memory", afterAll / 1024.0, after10 / 1024.0, "MiB", "<=", 1.05);
    // The exit code tells only whether the setup worked; the figures do not change it.
    return 0;
}
