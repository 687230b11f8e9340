// The browser program and a page that asks for the IE kernel in its META entries: at the load's
// end the page's head is read, and the page is shown again with the IE kernel, whose request
// carries that kernel's user agent.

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

QTEST_GUILESS_MAIN(TestMetaKernel)

#include "tst_metakernel.moc"
