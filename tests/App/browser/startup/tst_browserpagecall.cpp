// The browser program as the run script starts it, with the helper service and the echo test
// plugin beside it: a page that the user opens in its window reaches the plugin through
// QClient.invokeMethod and gets the answer back, so the window's page has the whole bridge.

#include "BrowserRun.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>

namespace {

const int kWaitMs = 60000;

bool copyExecutable(const QString& from, const QString& to)
{
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

// The page reports what it got by asking the test's server for /answer?<text>.
const char kPage[] = R"(<html><head><script>
function report(text) {
  var x = new XMLHttpRequest();
  x.open('GET', '/answer?' + encodeURIComponent(text));
  x.send();
}
window.addEventListener('load', function () {
  if (typeof QClient !== 'object') { report('no QClient'); return; }
  QClient.invokeMethod('plugin.echo.echo', 'hello', function (r) {
    report(JSON.stringify([typeof r.data, r.data, r.code]));
  });
});
</script></head><body>app</body></html>)";

} // namespace

class TestBrowserPageCall : public QObject {
    Q_OBJECT
private slots:
    void pageOfTheWindowReachesThePlugin();
};

void TestBrowserPageCall::pageOfTheWindowReachesThePlugin()
{
    // The programs as they are shipped, in a folder of their own with the test plugin in the
    // service's plugins folder.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("plugins")));
    for (const char* program : {"Korvanta", "Korvanta Helper", "KorvantaHelperService"})
        QVERIFY2(copyExecutable(QStringLiteral(KORVANTA_BIN_DIR "/") + QLatin1String(program),
                                dir.filePath(QLatin1String(program))),
                 program);
    QVERIFY(copyExecutable(QStringLiteral(KV_ECHO_PLUGIN), dir.filePath(QStringLiteral("plugins/libtestecho.so"))));

    kvtest::TestHttpServer server;
    QVERIFY(server.start());
    QVERIFY(trustSiteForBrowser(QUrl(server.url("/")).toString(QUrl::RemovePath)));
    server.route("/app.html", kvtest::HttpResponse::text(kPage, 200, "text/html"));
    server.route("/answer", kvtest::HttpResponse::text("ok"));

    BrowserRun browser(dir.filePath(QStringLiteral("Korvanta")), {QStringLiteral("--url=") + server.url("/app.html")});
    QVERIFY(browser.process.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(server.requestCount("/answer") > 0 || browser.process.state() == QProcess::NotRunning,
                              qPrintable(browser.log()), kWaitMs);
    QVERIFY2(server.requestCount("/answer") > 0, qPrintable(browser.log()));

    const QString answer = QUrl::fromPercentEncoding(server.lastRequest("/answer").query);
    const QJsonArray got = QJsonDocument::fromJson(answer.toUtf8()).array();
    QVERIFY2(got.size() == 3, qPrintable(answer));
    QCOMPARE(got.at(0).toString(), QStringLiteral("string"));
    QCOMPARE(got.at(2).toInt(-1), 0);
    // The echo plugin answers with its first argument, the calling page's root-window id: the
    // page belongs to the browser's window.
    bool isNumber = false;
    QVERIFY2(got.at(1).toString().toInt(&isNumber) > 0 && isNumber, qPrintable(answer));
}

QTEST_GUILESS_MAIN(TestBrowserPageCall)

#include "tst_browserpagecall.moc"
