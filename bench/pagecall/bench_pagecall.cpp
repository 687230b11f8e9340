// Round trip of a page's "plugin." echo call: page script -> scripting bridge -> process manager ->
// helper service -> echo plugin -> back to the page's call-back, measured in the page. In the same
// run its floors: the raw IPC round trip of the same call from C++ through the process manager (no
// page), and the engine's own round trip on the channel the bridge uses (a prompt answered in the
// browser, then a script call back into the page), on a bare page of the same engine.
//
//   bench_pagecall [calls]     prints the figures and their RESULT lines

#include "../BenchResult.h"
#include "../BenchPage.h"
#include "BrowserInvokeBridge.h"
#include "BugReport.h"
#include "LoadWatchingWindow.h"
#include "Page.h"
#include "ProcessManager.h"
#include "QCefView.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "TrustedTestSites.h"
#include "ZNProcess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QLoggingCategory>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {
using kvbench::copyExecutable;
using kvbench::runScript;
using kvbench::waitFor;

// A bare page answering its prompts at once and calling back into itself.
class FloorPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *result) override
    {
        runJavaScript(QStringLiteral("window.__ev()"));
        *result = QStringLiteral("1");
        return true;
    }
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    // Logs go where the browser's go, through its writer, at the level it ships with.
    BugReport::instance()->init(false);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    QTextStream out(stdout);

    // The service with the echo plugin in its plugins folder.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("plugins"));
    const QString program = dir.filePath(QStringLiteral("KorvantaHelperService"));
    if (!copyExecutable(QStringLiteral(KV_SERVICE_PROGRAM), program) ||
        !copyExecutable(QStringLiteral(KV_ECHO_PLUGIN), dir.filePath(QStringLiteral("plugins/libtestecho.so")))) {
        out << "bench_pagecall: cannot set up the service folder\n";
        return 1;
    }
    ProcessManager::SetServiceProgramForTest(program);
    ProcessManager* manager = ProcessManager::instance();
    if (!manager->process() || !waitFor([&] { return manager->process()->IsLinkUp(); }, 30000)) {
        out << "bench_pagecall: the service did not come up\n";
        return 1;
    }

    // Floor 1: the same call from C++ through the process manager, one at a time.
    auto ipcRound = [&](int count) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i) {
            bool answered = false;
            manager->InvokeMethod(QStringLiteral("plugin.echo.echo"),
                                  QVariantList{QVariant::fromValue<long>(1), QStringLiteral("x"), QStringLiteral("cb")},
                                  [&answered](const CallbackEvent&) { answered = true; });
            QEventLoop loop;
            while (!answered)
                loop.processEvents(QEventLoop::WaitForMoreEvents);
        }
        return timer.nsecsElapsed() / 1000.0 / count;
    };
    ipcRound(200);

    // The page: a real page over the bridge, served from 127.0.0.1.
    kvtest::TestHttpServer server;
    server.start();
    // The bench page is one of the administrator's own sites.
    kvtest::trustSites({server.url(QStringLiteral("/"))});
    server.route("/bench.html", kvtest::HttpResponse::text("<html><body>bench</body></html>", 200, "text/html"));
    LoadWatchingWindow window;
    QWidget holder;
    Page* page = kvbench::openPage(&window, &holder, server.url(QStringLiteral("/bench.html")));
    if (!page) {
        out << "bench_pagecall: the page did not load its scripting objects\n";
        return 1;
    }
    QWebEnginePage* webPage = page->cefViewWidget()->page();

    // Page round trips: each call waits for the previous one's call-back.
    const QString pageScript = QStringLiteral(
        "window.__pc = null;"
        "(function () {"
        " const n = %1; let i = 0; const t = performance.now();"
        " function next() {"
        "  if (i++ === n) { window.__pc = (performance.now() - t) / n; return; }"
        "  QClient.invokeMethod('plugin.echo.echo', 'x', function (r) { if (r.code !== 0) window.__pc = -1; else next(); });"
        " }"
        " next();"
        "})(); true");
    auto pageRound = [&](int count) {
        runScript(webPage, pageScript.arg(count));
        waitFor([&] { return !runScript(webPage, "window.__pc").isNull(); }, 120000);
        return runScript(webPage, "window.__pc").toDouble() * 1000;
    };
    // The channel's floor, on a bare page of the same engine.
    FloorPage floorPage;
    QWebEngineView floorView;
    floorView.setPage(&floorPage);
    floorView.resize(300, 200);
    floorView.show();
    bool floorLoaded = false;
    QObject::connect(&floorPage, &QWebEnginePage::loadFinished, [&] { floorLoaded = true; });
    floorPage.setHtml(QStringLiteral("<html><body>floor</body></html>"), server.url(QStringLiteral("/floor.html")));
    waitFor([&] { return floorLoaded; }, 30000);
    const QString floorScript = QStringLiteral(
        "window.__pc = null;"
        "(function () {"
        " const n = %1; let i = 0; const t = performance.now();"
        " function next() {"
        "  if (i++ === n) { window.__pc = (performance.now() - t) / n; return; }"
        "  window.__ev = next; prompt('x');"
        " }"
        " next();"
        "})(); true");
    auto bareRound = [&](int count) {
        runScript(&floorPage, floorScript.arg(count));
        waitFor([&] { return !runScript(&floorPage, "window.__pc").isNull(); }, 120000);
        return runScript(&floorPage, "window.__pc").toDouble() * 1000;
    };

    pageRound(200);
    bareRound(200);
    // Interleaved rounds, so that the three see the same machine.
    double pageUs = 0, ipcUs = 0, bareUs = 0;
    const int rounds = 4;
    for (int r = 0; r < rounds; ++r) {
        pageUs += pageRound(n / rounds);
        ipcUs += ipcRound(n / rounds);
        bareUs += bareRound(n / rounds);
    }
    pageUs /= rounds;
    ipcUs /= rounds;
    bareUs /= rounds;
    const double floors = ipcUs + bareUs;
    out << QStringLiteral("page plugin echo round trip: %1 us\n").arg(pageUs, 0, 'f', 1);
    out << QStringLiteral("raw IPC round trip: %1 us\n").arg(ipcUs, 0, 'f', 1);
    out << QStringLiteral("engine channel round trip (prompt, then a script call back): %1 us\n").arg(bareUs, 0, 'f', 1);
    out << QStringLiteral("logging: the browser's log writer, %1\n")
               .arg(QLoggingCategory::defaultCategory()->isInfoEnabled() ? "info and above" : "warnings and above");
    out.flush();
    PrintResult("pagecall-vs-ipc", pageUs, ipcUs, "us", "<=", 5);
    PrintResult("pagecall-vs-floors", pageUs, floors, "us", "<=", 1.3);
    out.flush();
    delete page;
    ProcessManager::release();
    return 0;
}
