// The IE kernel's cost as a user feels it, each against the Chrome kernel in the same run:
// - a loaded local page switched to the IE kernel for the first time (the tab makes its IE view)
//   until the IE view has painted it, against a new Chrome tab opened on the page (which makes its
//   view too) and against a Chrome view navigating to it; the later switch back until the Chrome
//   view has painted it again, against that navigation (medians of several tabs);
// - the memory (proportional set size of the browser process and its engine processes) each
//   further IE-kernel tab adds, against each further Chrome tab.

#include "BenchResult.h"
#include "LoadWatchingWindow.h"

#include "Page.h"
#include "QCefView.h"
#include "QCefViewRenderApp.h"
#include "QIeView.h"
#include "RenderHost.h"
#include "TestHttpServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {
const int kRounds = 5;
const int kTabs = 4;
const int kWaitMs = 30000;

// Each request of the page gets the next colour, so a view shows the answer to the request it
// made, not a picture left from before.
const QColor kColours[] = {QColor(200, 30, 30), QColor(30, 160, 60), QColor(40, 60, 200), QColor(210, 160, 20),
                           QColor(120, 40, 160), QColor(20, 150, 160)};
std::atomic<int> g_served{0};

QColor colourOf(int request) { return kColours[request % int(sizeof kColours / sizeof kColours[0])]; }

struct Tab {
    std::unique_ptr<QWidget> holder;
    Page* page = nullptr;
};

// Pop-ups are taken as handled, so a page opens none.
class Delegate : public LoadWatchingWindow {
public:
    void OnNotifyCreatePage(CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&, bool* handled) override
    {
        *handled = true;
    }
};

Delegate g_delegate;

Tab openTab(const QString& url, int kernel)
{
    Tab tab;
    tab.holder.reset(new QWidget);
    tab.holder->resize(800, 600);
    auto* layout = new QVBoxLayout(tab.holder.get());
    layout->setContentsMargins(0, 0, 0, 0);
    tab.page = new Page(&g_delegate, nullptr, url, QString(), kernel, tab.holder.get());
    tab.page->setWindowFlags(Qt::Widget);
    layout->addWidget(tab.page);
    tab.holder->show();
    return tab;
}

void closeTab(Tab& tab)
{
    if (tab.page && tab.page->cefViewWidget())
        tab.page->cefViewWidget()->closeBrowser(true);
    tab.holder.reset();
    tab.page = nullptr;
}

// Milliseconds until the tab shows the colour of a request made after |served|; -1 on time-out.
double untilPainted(Tab& tab, int served, const QElapsedTimer& since)
{
    while (since.elapsed() < kWaitMs) {
        const int now = g_served.load();
        if (now > served) {
            const QImage image = tab.holder->grab().toImage();
            if (image.pixelColor(image.width() / 2, image.height() / 2) == colourOf(now - 1))
                return since.nsecsElapsed() / 1e6;
        }
        QTest::qWait(2);
    }
    return -1;
}

bool waitPainted(Tab& tab, int served)
{
    QElapsedTimer t;
    t.start();
    return untilPainted(tab, served, t) >= 0;
}

double median(std::vector<double> v)
{
    if (v.empty() || std::any_of(v.begin(), v.end(), [](double x) { return x < 0; }))
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Proportional set size in KiB of this process and every process below it.
qint64 treePss(qint64 pid)
{
    qint64 total = 0;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:"))
                total += line.mid(4).trimmed().split(' ').first().toLongLong();
        }
    }
    for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().split(' ')) {
            if (!child.trimmed().isEmpty())
                total += treePss(child.trimmed().toLongLong());
        }
    }
    return total;
}

// The memory |count| more tabs of |kernel| add, in KiB a tab, once their pages have painted.
double perTab(const QString& url, int kernel)
{
    QTest::qWait(500);
    const qint64 before = treePss(QCoreApplication::applicationPid());
    std::vector<Tab> tabs;
    for (int i = 0; i < kTabs; ++i) {
        const int served = g_served.load();
        tabs.push_back(openTab(url, kernel));
        if (!waitPainted(tabs.back(), served))
            return -1;
    }
    QTest::qWait(1500);
    const qint64 after = treePss(QCoreApplication::applicationPid());
    for (Tab& tab : tabs)
        closeTab(tab);
    QTest::qWait(1500);
    return double(after - before) / kTabs;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);

    kvtest::TestHttpServer server;
    if (!server.start())
        return 1;
    server.route("/colour.html", [](const kvtest::HttpRequest&) {
        const QColor c = colourOf(g_served.load());
        const QByteArray page = "<html><head><title>colour</title></head><body style=\"margin:0;background:" +
                                c.name().toLatin1() + "\"><p>a local page</p></body></html>";
        kvtest::HttpResponse r = kvtest::HttpResponse::text(page, 200, "text/html");
        ++g_served;
        return r;
    });
    server.route("/other.html", kvtest::HttpResponse::text("<html><body>other</body></html>", 200, "text/html"));
    const QString url = server.url("/colour.html");

    std::vector<double> chrome, chromeNew, toIe, back;
    for (int round = 0; round < kRounds; ++round) {
        // The baseline of a first switch, which makes the tab's IE view: a new Chrome tab on the page.
        {
            QElapsedTimer t;
            const int served = g_served.load();
            t.start();
            Tab fresh = openTab(url, 0);
            chromeNew.push_back(untilPainted(fresh, served, t));
            closeTab(fresh);
        }

        // The baseline: a Chrome view that shows another page navigates to this one.
        Tab base = openTab(server.url("/other.html"), 0);
        QTest::qWait(1000);
        QElapsedTimer t;
        int served = g_served.load();
        t.start();
        base.page->load(url);
        chrome.push_back(untilPainted(base, served, t));
        closeTab(base);

        // A loaded Chrome-kernel tab goes to the IE kernel (its first IE view), then back.
        served = g_served.load();
        Tab tab = openTab(url, 0);
        if (!waitPainted(tab, served))
            return 2;
        QTest::qWait(300);
        served = g_served.load();
        t.start();
        tab.page->toggleKernel();
        toIe.push_back(untilPainted(tab, served, t));
        QTest::qWait(300);
        served = g_served.load();
        t.start();
        tab.page->toggleKernel();
        back.push_back(untilPainted(tab, served, t));
        closeTab(tab);
    }
    const double base = median(chrome);
    PrintResult("ieview_first_switch_to_ie_vs_new_chrome_tab_ms", median(toIe), median(chromeNew), "ms", "<=", 1.5);
    PrintResult("ieview_first_switch_to_ie_vs_chrome_navigation_ms", median(toIe), base, "ms", "<=", 1.5);
    PrintResult("ieview_switch_back_to_chrome_ms", median(back), base, "ms", "<=", 1.5);

    // One tab of each first, so neither side is charged for its profile's start.
    Tab warmChrome = openTab(url, 0), warmIe = openTab(url, 1);
    QTest::qWait(2000);
    const double chromeTab = perTab(url, 0);
    const double ieTab = perTab(url, 1);
    closeTab(warmChrome);
    closeTab(warmIe);
    PrintResult("ieview_memory_per_ie_tab_kib", ieTab, chromeTab, "KiB", "<=", 1.2);
    return 0;
}
