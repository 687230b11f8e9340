// The browser program and a page that asks for the IE kernel in its META entries: at the load's
// end the page's head is read, and the page is shown again with the IE kernel, whose request
// carries that kernel's user agent. Once the IE kernel has shown a page, the next IE page's view is
// set up ahead; the next such page, handed over by a second start, shows in it with a history of
// its own.

#include "BrowserRun.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

const int kWaitMs = 90000;

// The renderer entry is the head's last META element, as pages write it.
const char kPage[] = R"(<html><head>
<meta charset="utf-8">
<title>meta</title>
<meta name="renderer" content="%1">
</head><body>meta page</body></html>)";

// A page that asks for the IE kernel and, shown in it, reports its first drawn frame and the
// length of its history.
const char kIePage[] = R"(<html><head>
<meta charset="utf-8">
<title>%1</title>
<meta name="renderer" content="ie-comp">
</head><body>%1<script>
if (navigator.userAgent.indexOf('Trident') >= 0) requestAnimationFrame(function () {
  var r = new XMLHttpRequest(); r.open('GET', '/drawn?page=%1&entries=' + history.length); r.send();
});
</script></body></html>)";

QStringList drawnReports(const kvtest::TestHttpServer& server)
{
    QStringList out;
    for (const kvtest::HttpRequest& r : server.requests())
        if (r.path == "/drawn")
            out << QString::fromLatin1(r.query);
    return out;
}

int requestsWith(const kvtest::TestHttpServer& server, const QByteArray& path, const QByteArray& agentPart)
{
    int n = 0;
    for (const kvtest::HttpRequest& r : server.requests())
        if (r.path == path && r.header("User-Agent").contains(agentPart))
            ++n;
    return n;
}

} // namespace

class TestMetaKernel : public QObject {
    Q_OBJECT
private slots:
    void rendererMetaSwitchesTheKernel();
    void laterIePagesTakeTheViewSetUpAhead();
};

void TestMetaKernel::rendererMetaSwitchesTheKernel()
{
    kvtest::TestHttpServer server;
    QVERIFY(server.start());
    server.route("/meta.html", kvtest::HttpResponse::text(QString::fromLatin1(kPage).arg(QStringLiteral("ie-comp|ie-stand")).toUtf8(), 200,
                                                          "text/html"));

    QTemporaryDir data;
    QVERIFY(data.isValid());
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    BrowserRun browser(QStringLiteral(KORVANTA_BIN_DIR "/Korvanta"), {QStringLiteral("--url=") + server.url("/meta.html")},
                       extra);
    QVERIFY(browser.process.waitForStarted());

    QTRY_VERIFY2_WITH_TIMEOUT(server.requestCount("/meta.html") > 0 || browser.process.state() == QProcess::NotRunning,
                              qPrintable(browser.log()), kWaitMs);
    QVERIFY2(requestsWith(server, "/meta.html", "Chrome/") > 0, qPrintable(browser.log()));
    QTRY_VERIFY2_WITH_TIMEOUT(requestsWith(server, "/meta.html", "Trident/7.0") > 0
                                  || browser.process.state() == QProcess::NotRunning,
                              qPrintable(browser.log()), kWaitMs);
    QVERIFY2(requestsWith(server, "/meta.html", "Trident/7.0") == 1, qPrintable(browser.log()));
    QVERIFY(browser.log().contains(QLatin1String("BrowserInvokeBridge::DomMeta")));
    browser.process.terminate();
    QCOMPARE(browser.finish(kWaitMs), 0);
}

void TestMetaKernel::laterIePagesTakeTheViewSetUpAhead()
{
    kvtest::TestHttpServer server;
    QVERIFY(server.start());
    for (const char* name : {"first", "second"})
        server.route(QByteArray("/") + name + ".html",
                     kvtest::HttpResponse::text(QString::fromLatin1(kIePage).arg(QLatin1String(name)).toUtf8(), 200, "text/html"));
    server.route("/drawn", kvtest::HttpResponse::text("ok", 200, "text/plain"));

    QTemporaryDir data;
    QVERIFY(data.isValid());
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    BrowserRun browser(QStringLiteral(KORVANTA_BIN_DIR "/Korvanta"), {QStringLiteral("--url=") + server.url("/first.html")},
                       extra);
    QVERIFY(browser.process.waitForStarted());
    const QString made = QStringLiteral("WebAxWidget::makeSpare a spare view is set up");
    const QString taken = QStringLiteral("WebAxWidget::forProfile takes the spare view");
    const QString shown = QStringLiteral("QIeView::on_WebBrowser_NavigateComplete2");

    // The first IE page makes its own view; the next one is set up only after it has shown.
    QVERIFY2(browser.waitFor(made, kWaitMs), qPrintable(browser.log()));
    QCOMPARE(drawnReports(server), QStringList{QStringLiteral("page=first&entries=1")});
    const QString log = browser.log();
    QVERIFY2(log.indexOf(shown) >= 0 && log.indexOf(shown) < log.indexOf(made), qPrintable(log));
    QCOMPARE(log.count(taken), 0);
    QCOMPARE(log.count(made), 1);

    // A second start hands over the next page: it goes to the IE kernel in the view set up ahead,
    // is drawn there, and its history holds its own entry only.
    BrowserRun second(QStringLiteral(KORVANTA_BIN_DIR "/Korvanta"), {QStringLiteral("--url=") + server.url("/second.html")},
                      extra);
    QCOMPARE(second.finish(kWaitMs), 1);
    QTRY_VERIFY2_WITH_TIMEOUT(drawnReports(server).size() == 2 || browser.process.state() == QProcess::NotRunning,
                              qPrintable(browser.log()), kWaitMs);
    QCOMPARE(drawnReports(server).last(), QStringLiteral("page=second&entries=1"));
    QCOMPARE(browser.log().count(taken), 1);
    QCOMPARE(requestsWith(server, "/second.html", "Trident/7.0"), 1);

    browser.process.terminate();
    QCOMPARE(browser.finish(kWaitMs), 0);
}

QTEST_GUILESS_MAIN(TestMetaKernel)

#include "tst_metakernel.moc"
