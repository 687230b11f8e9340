// The browser program as the run script starts it, with the helper service and the echo test
// plugin beside it: a page of a listed site that the user opens in its window reaches the plugin
// through QClient.invokeMethod and gets the answer back, so the window's page has the whole
// bridge; a site the user blocked in an earlier run is refused.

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
    void siteTheUserBlockedIsRefused();

private:
    QString answerOf(const QStringList& settings);
};

// Runs the shipped programs on a page of a new local site, with the Security settings made by
// |settings| ("key" then a value with %1 for the site's origin), and gives the page's report.
QString TestBrowserPageCall::answerOf(const QStringList& settings)
{
    // The programs as they are shipped, in a folder of their own with the test plugin in the
    // service's plugins folder.
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("plugins")))
        return QStringLiteral("no folder");
    for (const char* program : {"Korvanta", "Korvanta Helper", "KorvantaHelperService"})
        if (!copyExecutable(QStringLiteral(KORVANTA_BIN_DIR "/") + QLatin1String(program),
                            dir.filePath(QLatin1String(program))))
            return QStringLiteral("no program");
    if (!copyExecutable(QStringLiteral(KV_ECHO_PLUGIN), dir.filePath(QStringLiteral("plugins/libtestecho.so"))))
        return QStringLiteral("no plugin");

    kvtest::TestHttpServer server;
    if (!server.start())
        return QStringLiteral("no server");
    const QString origin = QUrl(server.url("/")).toString(QUrl::RemovePath);
    for (int i = 0; i + 1 < settings.size(); i += 2)
        if (!setSecurityForBrowser(settings.at(i).toUtf8(), settings.at(i + 1).arg(origin)))
            return QStringLiteral("no settings");
    server.route("/app.html", kvtest::HttpResponse::text(kPage, 200, "text/html"));
    server.route("/answer", kvtest::HttpResponse::text("ok"));

    BrowserRun browser(dir.filePath(QStringLiteral("Korvanta")), {QStringLiteral("--url=") + server.url("/app.html")});
    if (!browser.process.waitForStarted())
        return QStringLiteral("not started");
    const bool ended = QTest::qWaitFor(
        [&] { return server.requestCount("/answer") > 0 || browser.process.state() == QProcess::NotRunning; }, kWaitMs);
    if (!ended || server.requestCount("/answer") == 0)
        return browser.log();
    return QUrl::fromPercentEncoding(server.lastRequest("/answer").query);
}

void TestBrowserPageCall::pageOfTheWindowReachesThePlugin()
{
    const QString answer = answerOf({QStringLiteral("trustedOrigins"), QStringLiteral("%1")});
    const QJsonArray got = QJsonDocument::fromJson(answer.toUtf8()).array();
    QVERIFY2(got.size() == 3, qPrintable(answer));
    QCOMPARE(got.at(0).toString(), QStringLiteral("string"));
    QCOMPARE(got.at(2).toInt(-1), 0);
    // The echo plugin answers with its first argument, the calling page's root-window id: the
    // page belongs to the browser's window.
    bool isNumber = false;
    QVERIFY2(got.at(1).toString().toInt(&isNumber) > 0 && isNumber, qPrintable(answer));
}

void TestBrowserPageCall::siteTheUserBlockedIsRefused()
{
    // The user's Block, as a run before this one stored it: refused at once, nothing asked.
    const QString answer = answerOf({QStringLiteral("trustedOrigins"), QString(), QStringLiteral("blockedOrigins"),
                                     QStringLiteral("%1")});
    QCOMPARE(answer, QStringLiteral("[\"string\",\"this site may not reach this computer\",-403]"));
}

QTEST_GUILESS_MAIN(TestBrowserPageCall)

#include "tst_browserpagecall.moc"
