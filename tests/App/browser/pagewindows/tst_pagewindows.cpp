// The browser program as a user runs it: a page of its window opens a page window
// (QClient.openUrl, mode 3), whose window.open and target=_blank links must open real windows and
// tabs with the page objects, and the browser must still quit cleanly on SIGTERM.

#include "../startup/BrowserRun.h"
#include "TestHttpServer.h"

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

} // namespace

class TestPageWindows : public QObject {
    Q_OBJECT
private slots:
    void popupsAndTabsOfAPageWindowOpenAndTheBrowserQuits();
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

QTEST_GUILESS_MAIN(TestPageWindows)
#include "tst_pagewindows.moc"
