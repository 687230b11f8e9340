// Load to first paint of a local page, and of one whose script builds 10 000 table rows, with the
// page watermark off and on, in the same run and alternating (median of the rounds). Each load is
// timed from the navigation to the second animation frame after its load end, when the watermark
// (run at load end) is on screen. Run under a display.
#include "../BenchResult.h"
#include "../BenchPage.h"
#include "../BenchSupport.h"
#include "Config.h"
#include "LoadWatchingWindow.h"
#include "Page.h"
#include "QCefView.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "WatermarkManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>

#include <algorithm>
#include <vector>

namespace {

const char kSmall[] = "<html><body><h1>Ward 7</h1><p>Patient list</p></body></html>";
const char kRows[] =
    "<html><body><table id=\"t\"></table><script>"
    "var t = document.getElementById('t'), f = document.createDocumentFragment();"
    "for (var i = 0; i < 10000; ++i) { var r = document.createElement('tr');"
    "r.innerHTML = '<td>' + i + '</td><td>Patient ' + i + '</td><td>Bed ' + (i % 40) + '</td>'; f.appendChild(r); }"
    "t.appendChild(f);</script></body></html>";

class CountingWindow : public LoadWatchingWindow {
public:
    void OnPageLoadEnd(RootPage *page) override
    {
        ++loads;
        LoadWatchingWindow::OnPageLoadEnd(page);
    }
    int loads = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

    kvtest::TestHttpServer server;
    if (!server.start())
        return 1;
    server.route("/small.html", kvtest::HttpResponse::text(kSmall, 200, "text/html"));
    server.route("/rows.html", kvtest::HttpResponse::text(kRows, 200, "text/html"));

    WatermarkParameter p = WatermarkManager::instance()->parameter();
    p.text = QStringLiteral("Korvanta internal");
    WatermarkManager::instance()->setParameter(p);

    CountingWindow window;
    QWidget holder;
    holder.resize(800, 600);
    auto *layout = new QVBoxLayout(&holder);
    auto *page = new Page(&window, nullptr, server.url(QStringLiteral("/small.html")), QString(), 0, &holder);
    page->setWindowFlags(Qt::Widget);
    layout->addWidget(page);
    holder.show();
    if (!kvbench::waitFor([&] { return window.loads > 0; }, 30000))
        return 1;
    QWebEnginePage *web = page->cefViewWidget()->page();

    int serial = 0;
    // One load until painted after its end, in ms; negative when it did not finish.
    auto loadToPaint = [&](const char *path, bool watermark) -> double {
        Config::setEnableWatermark(watermark);
        const int before = window.loads;
        const QString mark = QStringLiteral("painted-%1").arg(++serial);
        QElapsedTimer timer;
        timer.start();
        page->cefViewWidget()->navigateToUrl(server.url(QLatin1String(path)) + QStringLiteral("?n=%1").arg(serial));
        if (!kvbench::waitFor([&] { return window.loads > before; }, 60000))
            return -1;
        web->runJavaScript(QStringLiteral("requestAnimationFrame(function () { requestAnimationFrame(function () {"
                                          " document.title = '%1'; }); }); 0")
                               .arg(mark));
        if (!kvbench::waitFor([&] { return web->title() == mark; }, 60000))
            return -1;
        const double ms = timer.nsecsElapsed() / 1e6;
        if (watermark && kvbench::runScript(web, QStringLiteral("document.getElementsByClassName('__wm').length"))
                                 .toInt() != 1)
            return -1;
        return ms;
    };

    struct Case {
        const char *name;
        const char *path;
        double target;
    };
    const Case cases[] = {{"watermark_small_page_paint", "/small.html", 1.1},
                          {"watermark_10000_rows_paint", "/rows.html", 1.2}};
    for (const Case &c : cases) {
        loadToPaint(c.path, false); // warm both paths once
        loadToPaint(c.path, true);
        std::vector<double> off, on;
        bool failed = false;
        for (int i = 0; i < rounds && !failed; ++i) {
            const double a = loadToPaint(c.path, false);
            const double b = loadToPaint(c.path, true);
            failed = a < 0 || b < 0;
            off.push_back(a);
            on.push_back(b);
        }
        std::printf("%s: off %.2f ms, on %.2f ms (median of %d)\n", c.path, median(off), median(on), rounds);
        PrintResult(c.name, failed ? -1 : median(on), median(off), "ms", "<=", c.target);
    }
    Config::setEnableWatermark(false);
    WatermarkManager::release();
    return 0;
}
