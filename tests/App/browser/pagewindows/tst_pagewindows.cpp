// The browser program as a user runs it: a page of its window opens a page window
// (QClient.openUrl, mode 3), whose window.open and target=_blank links must open real windows and
// tabs with the page objects, and the browser must still quit cleanly on SIGTERM.

#include "../startup/BrowserRun.h"
#include "TestHttpServer.h"
#include "WindowManagerFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <signal.h>

namespace {

const int kWaitMs = 90000;

// Every page reports itself by asking the test's server for /report?<json>.
const char kReport[] = R"(<script>
function report(what) {
  var x = new XMLHttpRequest();
  x.open('GET', '/report?' + encodeURIComponent(JSON.stringify(what)));
  x.send();
}
</script>)";

QByteArray page(const QByteArray& script)
{
    return QByteArray("<html><head>") + kReport + "<script>" + script + "</script></head><body>page</body></html>";
}

QJsonObject reportFrom(const kvtest::TestHttpServer& server, const QString& name)
{
    for (const kvtest::HttpRequest& r : server.requests()) {
        if (r.path != "/report")
            continue;
        const QJsonObject o = QJsonDocument::fromJson(QUrl::fromPercentEncoding(r.query).toUtf8()).object();
        if (o.value(QStringLiteral("page")).toString() == name)
            return o;
    }
    return QJsonObject();
}

// The window's geometry as xdotool reads it (x, y, width, height).
QRect windowGeometry(const QString& window)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    if (!tool.waitForFinished(10000))
        return QRect();
    QHash<QString, int> v;
    for (const QByteArray& line : tool.readAllStandardOutput().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            v.insert(QString::fromLatin1(line.left(eq)), line.mid(eq + 1).toInt());
    }
    return QRect(v.value("X"), v.value("Y"), v.value("WIDTH"), v.value("HEIGHT"));
}

QString findWindow(const QString& name)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), name});
    if (!tool.waitForFinished(10000))
        return QString();
    return QString::fromLatin1(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
}

bool drag(const QPoint& from, const QPoint& to, bool alt = false)
{
    using kvtest::WindowManagerFixture;
    const QString x0 = QString::number(from.x()), y0 = QString::number(from.y());
    QStringList steps{QStringLiteral("mousemove"), x0, y0};
    if (alt)
        steps << QStringLiteral("keydown") << QStringLiteral("alt");
    steps << QStringLiteral("mousedown") << QStringLiteral("1");
    // In steps, as a hand would, so the window follows each move.
    for (int i = 1; i <= 4; ++i) {
        const QPoint p = from + (to - from) * i / 4;
        steps << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mousemove")
              << QString::number(p.x()) << QString::number(p.y());
    }
    steps << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mouseup") << QStringLiteral("1");
    if (alt)
        steps << QStringLiteral("keyup") << QStringLiteral("alt");
    return WindowManagerFixture::xdotool(steps);
}

} // namespace

class TestPageWindows : public QObject {
    Q_OBJECT
private slots:
    void popupsAndTabsOfAPageWindowOpenAndTheBrowserQuits();
    void framelessPageWindowMovesAndResizes();
};

void TestPageWindows::popupsAndTabsOfAPageWindowOpenAndTheBrowserQuits()
{
    kvtest::TestHttpServer server;
    QVERIFY(server.start());
    const QByteArray objects = "{page: '%1', client: typeof QClient, print: typeof (window.QClient && QClient.print)}";
    server.route("/app.html", kvtest::HttpResponse::text(page(
        "window.addEventListener('load', function () { QClient.openUrl(location.origin + '/pw.html', 3, 0); });"),
        200, "text/html"));
    server.route("/pw.html", kvtest::HttpResponse::text(page(
        "window.addEventListener('load', function () {"
        "  report(" + QByteArray(objects).replace("%1", "pagewindow") + ");"
        "  window.open('/popup.html', 'pop', 'width=420,height=320');"
        "  var a = document.createElement('a'); a.href = '/tab.html'; a.target = '_blank';"
        "  document.body.appendChild(a); a.click();"
        "});"), 200, "text/html"));
    server.route("/popup.html", kvtest::HttpResponse::text(page(
        "window.addEventListener('load', function () { report(" + QByteArray(objects).replace("%1", "popup")
        + "); });"), 200, "text/html"));
    server.route("/tab.html", kvtest::HttpResponse::text(page(
        "window.addEventListener('load', function () { report(" + QByteArray(objects).replace("%1", "tab")
        + "); });"), 200, "text/html"));

    BrowserRun browser(QProcessEnvironment::systemEnvironment(), {QStringLiteral("--url=") + server.url("/app.html")});
    QVERIFY(browser.process.waitForStarted());
    auto reported = [&](const char* name) { return !reportFrom(server, QLatin1String(name)).isEmpty(); };
    QTRY_VERIFY2_WITH_TIMEOUT((reported("popup") && reported("tab")) || browser.process.state() == QProcess::NotRunning,
                              qPrintable(browser.log()), kWaitMs);
    for (const char* name : {"pagewindow", "popup", "tab"}) {
        const QJsonObject o = reportFrom(server, QLatin1String(name));
        QVERIFY2(!o.isEmpty(), name);
        // Each has the page objects of a browser page.
        QCOMPARE(o.value(QStringLiteral("client")).toString(), QStringLiteral("object"));
        QCOMPARE(o.value(QStringLiteral("print")).toString(), QStringLiteral("function"));
    }
    // The pop-up got a window of its own (kind 3); the tab went to the main window.
    QVERIFY2(browser.log().contains(QStringLiteral("RootWindowManagerImpl::CreateRootWindowAsPopup")), qPrintable(browser.log()));
    QVERIFY2(browser.log().contains(QStringLiteral("RootWindowQt::AddWindowPage")), qPrintable(browser.log()));

    const int mark = browser.output.size();
    ::kill(pid_t(browser.process.processId()), SIGTERM);
    QCOMPARE(browser.finish(), 0);
    const QString log = browser.logSince(mark);
    // Three windows close (main, page window, pop-up) and the process ends its own way.
    QVERIFY2(log.contains(QStringLiteral("RootWindowManagerImpl::CloseAllWindows 3")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("ZNApplication::~ZNApplication")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("RootPopupWindow::~RootPopupWindow")), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("pop-up page not taken")), qPrintable(log));
}

void TestPageWindows::framelessPageWindowMovesAndResizes()
{
    kvtest::TestHttpServer server;
    QVERIFY(server.start());
    // Mode 4: a page window without the window system's controls.
    server.route("/app.html", kvtest::HttpResponse::text(page(
        "window.addEventListener('load', function () {"
        "  QClient.openUrl(location.origin + '/frameless.html', 4, 0, -1, 'left=200,top=150,width=500,height=400');"
        "});"), 200, "text/html"));
    server.route("/frameless.html", kvtest::HttpResponse::text(
        QByteArray("<html><head><title>FramelessProbe</title>") + kReport
        + "<script>window.addEventListener('load', function () { report({page: 'frameless'}); });</script>"
          "</head><body style='margin:0;background:#8ad'>frameless</body></html>", 200, "text/html"));

    BrowserRun browser(QProcessEnvironment::systemEnvironment(), {QStringLiteral("--url=") + server.url("/app.html")});
    QVERIFY(browser.process.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(!reportFrom(server, QStringLiteral("frameless")).isEmpty()
                                  || browser.process.state() == QProcess::NotRunning,
                              qPrintable(browser.log()), kWaitMs);
    QString window;
    QTRY_VERIFY_WITH_TIMEOUT(!(window = findWindow(QStringLiteral("FramelessProbe"))).isEmpty(), 20000);
    QRect g;
    QTRY_VERIFY_WITH_TIMEOUT((g = windowGeometry(window)).width() == 500, 20000);
    QCOMPARE(g.height(), 400);

    // No window manager on the display: the frame follows the pointer itself. The bottom-right
    // corner resizes ...
    QVERIFY(drag(g.topLeft() + QPoint(g.width() - 2, g.height() - 2), g.topLeft() + QPoint(g.width() + 98, g.height() + 58)));
    QTRY_COMPARE_WITH_TIMEOUT(windowGeometry(window).size(), QSize(600, 460), 10000);
    QCOMPARE(windowGeometry(window).topLeft(), g.topLeft());
    // ... and a drag with Alt held moves.
    g = windowGeometry(window);
    QVERIFY(drag(g.center(), g.center() + QPoint(80, 50), true));
    QTRY_COMPARE_WITH_TIMEOUT(windowGeometry(window).topLeft(), g.topLeft() + QPoint(80, 50), 10000);
    QCOMPARE(windowGeometry(window).size(), QSize(600, 460));

    // With a window manager the border asks it to resize.
    kvtest::WindowManagerFixture wm;
    QVERIFY(wm.startWindowManager());
    QTest::qWait(0);
    QTRY_VERIFY_WITH_TIMEOUT((g = windowGeometry(window)).width() == 600, 20000);
    QVERIFY(drag(g.topLeft() + QPoint(g.width() - 2, g.height() - 2), g.topLeft() + QPoint(g.width() + 48, g.height() + 38)));
    QTRY_VERIFY2_WITH_TIMEOUT(windowGeometry(window).width() >= 640, qPrintable(QStringLiteral("%1x%2").arg(windowGeometry(window).width()).arg(windowGeometry(window).height())), 10000);
    QVERIFY(windowGeometry(window).height() >= 490);

    ::kill(pid_t(browser.process.processId()), SIGTERM);
    QCOMPARE(browser.finish(), 0);
}

QTEST_GUILESS_MAIN(TestPageWindows)
#include "tst_pagewindows.moc"
