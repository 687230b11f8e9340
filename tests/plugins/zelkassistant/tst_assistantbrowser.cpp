// End to end under Xvfb: the real browser starts the real helper service from a private program
// folder holding the assistant plugin and this test's ini; curl posts to the route, the forwarding
// service asks for a detail window on a local page and the browser opens it; hovering the sprite
// with xdotool opens the tips page at the tips rectangle; the detail page's return value then ends
// the route and closes the window. Windows are found by their titles.

#include "AssistantTestSupport.h"
#include "BrowserRun.h"
#include "TestHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <unistd.h>

using namespace assistanttest;

namespace {
const int kWaitMs = 60000;

bool placeExecutable(const QString& from, const QString& to)
{
    QFile::remove(to);
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The first visible window whose name matches, "" when there is none.
QString windowNamed(const QString& pattern)
{
    return run("xdotool", {"search", "--onlyvisible", "--name", pattern}).section('\n', 0, 0);
}

QRect windowGeometry(const QString& window)
{
    // "X=..\nY=..\nWIDTH=..\nHEIGHT=.." with --shell
    const QString text = run("xdotool", {"getwindowgeometry", "--shell", window});
    auto value = [&text](const char* key) {
        const QRegularExpression re(QStringLiteral("%1=(-?\\d+)").arg(key));
        return re.match(text).captured(1).toInt();
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

QByteArray page(const char* title, const QByteArray& script = QByteArray())
{
    return QByteArray("<html><head><title>") + title + "</title>" + script + "</head><body>" + title +
           "</body></html>";
}

// The detail page answers the route once the test's server serves /go, so the window stays up
// while the test looks at the sprite first.
const char kDetailScript[] = R"(<script>
function poll() {
  var x = new XMLHttpRequest();
  x.open('GET', '/go');
  x.onloadend = function () {
    if (x.status === 200)
      QClient.invokeMethod('WindowReturnValue', 'result', '{"ok":1}');
    else
      setTimeout(poll, 50);
  };
  x.send();
}
window.addEventListener('load', poll);
</script>)";
}  // namespace

class TestAssistantBrowser : public QObject {
    Q_OBJECT
private slots:
    void detailAndTipsWindows();
};

void TestAssistantBrowser::detailAndTipsWindows()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("plugins"));
    for (const char* program : {"Korvanta", "Korvanta Helper", "KorvantaHelperService"})
        QVERIFY2(placeExecutable(QStringLiteral(KORVANTA_BIN_DIR "/") + program, dir.filePath(program)), program);
    QVERIFY(placeExecutable(KV_ASSISTANT_PLUGIN, dir.filePath("plugins/libZELKAssistantPlugin.so")));

    kvtest::TestHttpServer server;
    QVERIFY(server.start());
    QVERIFY(trustSiteForBrowser(QUrl(server.url("/")).toString(QUrl::RemovePath)));
    server.route("/app.html", kvtest::HttpResponse::text(page("assistant-app"), 200, "text/html"));
    server.route("/detail.html",
                 kvtest::HttpResponse::text(page("assistant-detail", kDetailScript), 200, "text/html"));
    server.route("/tips.html", kvtest::HttpResponse::text(page("assistant-tips"), 200, "text/html"));
    server.route("/forward", kvtest::HttpResponse::json(
                                 QStringLiteral(R"({"code":0,"msg":"ok","data":{"hisdata":{"url":"%1","width":400,)"
                                                R"("height":300,"winid":77}}})")
                                     .arg(server.url("/detail.html"))
                                     .toUtf8()));
    const quint16 port = FreePort();
    WriteIni(dir.path(), "port=" + QByteArray::number(port) + "\nwait_times=30\nenable_tips=true\ntipsAddress=" +
                             server.url("/tips.html").toUtf8() + "\nforwardServiceAddress=" +
                             server.url("/forward").toUtf8());

    BrowserRun browser(dir.filePath("Korvanta"), {"--url=" + server.url("/app.html")});
    QVERIFY(browser.process.waitForStarted());
    const QString route = QStringLiteral("http://127.0.0.1:%1/hsp/hisDataTrans").arg(port);
    // The service is up once its route answers.
    QTRY_VERIFY2_WITH_TIMEOUT(run("curl", {"-s", route}).contains("-999") ||
                                  browser.process.state() == QProcess::NotRunning,
                              qPrintable(browser.log()), kWaitMs);
    QVERIFY2(browser.process.state() != QProcess::NotRunning, qPrintable(browser.log()));
    // The service drops what its plugins ask of the browser until the browser's link is up.
    QVERIFY2(browser.waitFor("connect local server successful", kWaitMs), qPrintable(browser.log()));

    QProcess curl;
    curl.start("curl", {"-s", "-S", "--max-time", "60", "-H", "Expect:", "--data-binary", "patient=1", route});
    QTRY_VERIFY2_WITH_TIMEOUT(!windowNamed("assistant-detail").isEmpty(), qPrintable(browser.log()), kWaitMs);
    QCOMPARE(server.requestCount("/forward"), 1);
    // The route waits for the page's answer meanwhile.
    QVERIFY(curl.state() != QProcess::NotRunning);

    // The sprite: 112 x 104, 40 px from the top right corner of the 1920 x 1080 screen; its tips
    // window goes 20 px below it, right-aligned.
    const QRect sprite(1920 - 112 - 40, 40, 112, 104);
    QCOMPARE(run("xdotool", {"mousemove", QString::number(sprite.center().x()), QString::number(sprite.center().y())}),
             QString());
    QTRY_VERIFY2_WITH_TIMEOUT(!windowNamed("assistant-tips").isEmpty(), qPrintable(browser.log()), kWaitMs);
    const QRect tips = windowGeometry(windowNamed("assistant-tips"));
    QCOMPARE(tips.topLeft(), QPoint(sprite.right() + 1 - 326, sprite.bottom() + 1 + 20));
    QCOMPARE(tips.size(), QSize(326, 255));
    run("xdotool", {"mousemove", "10", "1000"});
    QVERIFY(curl.state() != QProcess::NotRunning);

    // The page's value goes back through the service to the waiting route, and its window closes.
    server.route("/go", kvtest::HttpResponse::text("go"));
    QVERIFY2(curl.waitForFinished(kWaitMs), qPrintable(browser.log()));
    const QJsonObject answer = QJsonDocument::fromJson(curl.readAllStandardOutput()).object();
    QCOMPARE(answer.value("code").toInt(-5), 0);
    QCOMPARE(answer.value("data").toObject(), (QJsonObject{{"ok", 1}}));
    QTRY_VERIFY2_WITH_TIMEOUT(windowNamed("assistant-detail").isEmpty(), qPrintable(browser.log()), kWaitMs);
}

QTEST_GUILESS_MAIN(TestAssistantBrowser)
#include "tst_assistantbrowser.moc"
