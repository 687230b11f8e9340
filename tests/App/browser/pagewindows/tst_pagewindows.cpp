// The browser program as a user runs it: a page of its window opens a page window
// (QClient.openUrl, mode 3), whose window.open and target=_blank links must open real windows and
// tabs with the page objects, and the browser must still quit cleanly on SIGTERM.

#include "../startup/BrowserRun.h"
#include "TestHttpServer.h"
#include "WindowManagerFixture.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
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

// Whether a window manager has taken the window in (it set the window's WM_STATE).
bool managed(const QString& window)
{
    QProcess tool;
    tool.start(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_STATE")});
    return tool.waitForFinished(10000) && tool.readAllStandardOutput().contains("Normal");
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

// A print queue of its own: cupsd on a socket in a temporary folder, with one cups-pdf printer whose
// PDF files land in that folder. Ends cupsd and removes its printer's configuration when it goes.
class PrintQueue {
public:
    ~PrintQueue()
    {
        if (cupsd.state() != QProcess::NotRunning) {
            cupsd.terminate();
            if (!cupsd.waitForFinished(10000))
                cupsd.kill();
            cupsd.waitForFinished(5000);
        }
        if (!instanceConfig.isEmpty())
            QFile::remove(instanceConfig);
    }
    // Empty when it started; else why not.
    QString start(const QString& printer)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty()
            || !QFileInfo::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")))
            return QStringLiteral("cups or cups-pdf is not installed");
        if (!dir.isValid())
            return QStringLiteral("no temporary folder");
        const QString d = dir.path();
        for (const char* sub : {"spool", "cache", "state", "log", "tmp", "out", "pdfspool"})
            QDir(d).mkpath(QLatin1String(sub));
        QFile::setPermissions(d + "/tmp", QFileDevice::Permissions(0x7777));
        QFile::setPermissions(d + "/out", QFileDevice::Permissions(0x7777));
        socket = d + "/cups.sock";
        write(d + "/cupsd.conf", QStringLiteral("Listen %1\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                 "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                                      .arg(socket));
        write(d + "/cups-files.conf",
              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\nStateDir %1/state\n"
                             "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\nPageLog %1/log/page_log\n"
                             "Printcap %1/printcap\nSystemGroup root\n").arg(d));
        // The backend reads its settings from the system's folder only, by the device's instance name.
        const QString instance = QStringLiteral("kvtest%1").arg(QCoreApplication::applicationPid());
        instanceConfig = QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(instance);
        if (!write(instanceConfig, QStringLiteral("Out %1/out\nAnonDirName %1/out\nSpool %1/pdfspool\nLabel 0\n"
                                                  "UserUMask 0000\nGrp root\nLog %1/log\n").arg(d))) {
            instanceConfig.clear();
            return QStringLiteral("/etc/cups is not writable");
        }
        cupsd.setProcessChannelMode(QProcess::MergedChannels);
        cupsd.start(QStringLiteral("cupsd"), {"-f", "-c", d + "/cupsd.conf", "-s", d + "/cups-files.conf"});
        if (!cupsd.waitForStarted(10000))
            return QStringLiteral("cupsd did not start");
        QDeadlineTimer deadline(20000);
        while (!QFileInfo::exists(socket) && !deadline.hasExpired() && cupsd.state() == QProcess::Running)
            QTest::qWait(50);
        if (!QFileInfo::exists(socket))
            return QStringLiteral("cupsd did not listen: ") + QString::fromUtf8(cupsd.readAll());
        if (!run("lpadmin", {"-p", printer, "-E", "-v", "cups-pdf:/" + instance, "-P",
                             "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"})
            || !run("lpadmin", {"-d", printer}))
            return QStringLiteral("the printer could not be added");
        return QString();
    }
    QStringList pdfFiles() const
    {
        return QDir(dir.path() + "/out").entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    }
    // The first page of a PDF file as a grey image (the engine prints pages as pictures, so there
    // is no text to read back); null when it is not a whole PDF (yet).
    QImage firstPage(const QString& file) const
    {
        QProcess tool;
        tool.start(QStringLiteral("pdftoppm"), {"-gray", "-r", "30", "-f", "1", "-l", "1", dir.path() + "/out/" + file});
        if (!tool.waitForFinished(20000) || tool.exitCode() != 0)
            return QImage();
        return QImage::fromData(tool.readAllStandardOutput(), "PGM");
    }

    QTemporaryDir dir;
    QProcess cupsd;
    QString socket;
    QString instanceConfig;

private:
    static bool write(const QString& path, const QString& text)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) > 0;
    }
    bool run(const QString& program, const QStringList& args)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), socket);
        tool.setProcessEnvironment(env);
        tool.start(program, args);
        return tool.waitForFinished(20000) && tool.exitCode() == 0;
    }
};

int reportCount(const kvtest::TestHttpServer& server, const QString& name)
{
    int n = 0;
    for (const kvtest::HttpRequest& r : server.requests())
        if (r.path == "/report"
            && QJsonDocument::fromJson(QUrl::fromPercentEncoding(r.query).toUtf8()).object().value("page").toString() == name)
            ++n;
    return n;
}

} // namespace

class TestPageWindows : public QObject {
    Q_OBJECT
private slots:
    void popupsAndTabsOfAPageWindowOpenAndTheBrowserQuits();
    void popupOfAPrivateWindowOutlivesIt();
    void framelessPageWindowMovesAndResizes();
    void printGoesToTheQueueAndTheModalDialogOpens();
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

void TestPageWindows::popupOfAPrivateWindowOutlivesIt()
{
    kvtest::TestHttpServer server;
    QVERIFY(server.start());
    // The start page opens a private page window (mode 3, in-private) whose page opens a pop-up and
    // then closes its own window; the pop-up keeps reporting.
    server.route("/app.html", kvtest::HttpResponse::text(page(
        "window.addEventListener('load', function () {"
        "  QClient.openUrl(location.origin + '/private.html', 3, 0, -1, 'inprivate=yes');"
        "});"), 200, "text/html"));
    server.route("/private.html", kvtest::HttpResponse::text(page(
        "window.addEventListener('load', function () {"
        "  window.open('/ticker.html', 't', 'width=300,height=200');"
        "  (function ask() {"
        "    var x = new XMLHttpRequest(); x.open('GET', '/ticking');"
        "    x.onload = function () { if (x.responseText === 'yes') QClient.invokeMethod('closeWindow'); else setTimeout(ask, 100); };"
        "    x.send();"
        "  })();"
        "});"),
        200, "text/html"));
    // Once the pop-up runs, its opener's window may go.
    server.route("/ticking", [&server](const kvtest::HttpRequest&) {
        return kvtest::HttpResponse::text(reportCount(server, QStringLiteral("tick")) > 0 ? "yes" : "no");
    });
    server.route("/ticker.html", kvtest::HttpResponse::text(page(
        "var n = 0; window.addEventListener('load', function () {"
        "  setInterval(function () { report({page: 'tick', n: ++n, client: typeof QClient}); }, 200);"
        "});"), 200, "text/html"));

    BrowserRun browser(QProcessEnvironment::systemEnvironment(), {QStringLiteral("--url=") + server.url("/app.html")});
    QVERIFY(browser.process.waitForStarted());
    // The private window goes: its root window is destroyed while the pop-up's stays.
    QVERIFY2(browser.waitFor(QStringLiteral("RootWindowManagerImpl::CreateRootWindowAsPopup"), kWaitMs), qPrintable(browser.log()));
    QVERIFY2(browser.waitFor(QStringLiteral("root_windows_ size: 2"), kWaitMs), qPrintable(browser.log()));
    const int ticks = reportCount(server, QStringLiteral("tick"));
    QTRY_VERIFY2_WITH_TIMEOUT(reportCount(server, QStringLiteral("tick")) > ticks + 3 || browser.process.state() == QProcess::NotRunning,
                              qPrintable(browser.log()), 30000);
    const int mark = browser.output.size();
    ::kill(pid_t(browser.process.processId()), SIGTERM);
    QCOMPARE(browser.finish(), 0);
    QVERIFY2(!browser.logSince(mark).contains(QStringLiteral("Expect troubles")), qPrintable(browser.logSince(mark)));
    QVERIFY2(!browser.log().contains(QStringLiteral("Release of profile requested")), qPrintable(browser.log()));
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
    // The manager takes the window in after it starts: a resize asked of it before then is lost.
    QTRY_VERIFY_WITH_TIMEOUT(managed(window), 20000);
    QTRY_VERIFY_WITH_TIMEOUT((g = windowGeometry(window)).width() == 600, 20000);
    QVERIFY(drag(g.topLeft() + QPoint(g.width() - 2, g.height() - 2), g.topLeft() + QPoint(g.width() + 48, g.height() + 38)));
    QTRY_VERIFY2_WITH_TIMEOUT(windowGeometry(window).width() >= 640, qPrintable(QStringLiteral("%1x%2").arg(windowGeometry(window).width()).arg(windowGeometry(window).height())), 10000);
    QVERIFY(windowGeometry(window).height() >= 490);

    ::kill(pid_t(browser.process.processId()), SIGTERM);
    QCOMPARE(browser.finish(), 0);
}

void TestPageWindows::printGoesToTheQueueAndTheModalDialogOpens()
{
    PrintQueue queue;
    const QString why = queue.start(QStringLiteral("KvPdf"));
    if (!why.isEmpty())
        QSKIP(qPrintable(why));

    kvtest::TestHttpServer server;
    QVERIFY(server.start());
    // A hospital site the administrator lists: its modal dialog's return value reaches the machine.
    QVERIFY(trustSiteForBrowser(QUrl(server.url("/")).toString(QUrl::RemovePath)));
    // The default printer, then the same by its name, then a name no printer has; then a modal
    // dialog whose page hands its value back and closes.
    server.route("/app.html", kvtest::HttpResponse::text(
        QByteArray("<html><head><title>PrintProbe</title>") + kReport + R"(<script>
window.addEventListener('load', function () {
  QClient.print('', function (e) {
    report({page: 'print-default', code: e.code, data: e.data});
    QClient.print('KvPdf', function (e) {
      report({page: 'print-named', code: e.code, data: e.data});
      QClient.print('NoSuchPrinter', function (e) {
        report({page: 'print-unknown', code: e.code, data: e.data});
        report({page: 'modal-asked', result: showModalDialog('/modal.html')});
      });
    });
  });
});
</script></head><body><h1>KORVANTA PRINT PROBE</h1></body></html>)", 200, "text/html"));
    server.route("/modal.html", kvtest::HttpResponse::text(page(
        "window.addEventListener('load', function () {"
        "  var x = new XMLHttpRequest();"
        "  x.open('GET', '/report?' + encodeURIComponent(JSON.stringify({page: 'modal', client: typeof QClient})));"
        "  x.onloadend = function () { QClient.invokeMethod('WindowReturnValue', 'result', '{\"ok\":1}'); };"
        "  x.send();"
        "});"), 200, "text/html"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), queue.socket);
    BrowserRun browser(env, {QStringLiteral("--url=") + server.url("/app.html")});
    QVERIFY(browser.process.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(reportCount(server, "modal-asked") > 0 || browser.process.state() == QProcess::NotRunning,
                              qPrintable(browser.log()), kWaitMs);

    const QJsonObject byDefault = reportFrom(server, QStringLiteral("print-default"));
    QCOMPARE(byDefault.value("code").toInt(-9), 0);
    const QJsonObject named = reportFrom(server, QStringLiteral("print-named"));
    QCOMPARE(named.value("code").toInt(-9), 0);
    QCOMPARE(named.value("data").toString(), QStringLiteral("KvPdf"));
    const QJsonObject unknown = reportFrom(server, QStringLiteral("print-unknown"));
    QVERIFY(unknown.value("code").toInt(0) != 0);
    QVERIFY2(unknown.value("data").toString().contains(QStringLiteral("NoSuchPrinter")), qPrintable(unknown.value("data").toString()));
    QCOMPARE(reportFrom(server, QStringLiteral("modal-asked")).value("result").toBool(), true);
    QCOMPARE(reportFrom(server, QStringLiteral("modal")).value("client").toString(), QStringLiteral("object"));
    // The opener's script waited in showModalDialog until the dialog handed back its value and went.
    QStringList order;
    for (const kvtest::HttpRequest& r : server.requests())
        if (r.path == "/report")
            order << QJsonDocument::fromJson(QUrl::fromPercentEncoding(r.query).toUtf8()).object().value("page").toString();
    QVERIFY2(order.indexOf("modal") >= 0 && order.indexOf("modal") < order.indexOf("modal-asked"), qPrintable(order.join(',')));

    // Both printed pages reached the queue as PDF files with the page's text.
    QTRY_COMPARE_WITH_TIMEOUT(queue.pdfFiles().size(), 2, 60000);
    for (const QString& file : queue.pdfFiles()) {
        QImage image;
        QTRY_VERIFY2_WITH_TIMEOUT(!(image = queue.firstPage(file)).isNull(), qPrintable(file), 30000);
        // The heading is on it: dark ink on the white page.
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 100;
        QVERIFY2(dark > 20, qPrintable(QStringLiteral("%1: %2 dark pixels").arg(file).arg(dark)));
    }

    // The modal window went once its page handed back its value; each call-back was answered once.
    QVERIFY2(browser.waitFor(QStringLiteral("RootWindowManagerImpl::ShowModalPageWindow")), qPrintable(browser.log()));
    QTRY_VERIFY2_WITH_TIMEOUT(browser.log().contains(QStringLiteral("root_windows_ size: 1")), qPrintable(browser.log()), 30000);
    for (const char* name : {"print-default", "print-named", "print-unknown"})
        QCOMPARE(reportCount(server, QLatin1String(name)), 1);

    ::kill(pid_t(browser.process.processId()), SIGTERM);
    QCOMPARE(browser.finish(), 0);
}

QTEST_GUILESS_MAIN(TestPageWindows)
#include "tst_pagewindows.moc"
