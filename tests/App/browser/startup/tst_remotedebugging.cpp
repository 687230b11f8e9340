// The engine's remote-debugging port lets whoever reaches it run script in every page, and a
// loopback port is open to every local user. The browser program, started for real, opens it only
// when its settings or its command line ask, on 127.0.0.1 only; the docked developer tools work
// without it.

#include "../bridge/LoadWatchingWindow.h"
#include "BrowserRun.h"
#include "Page.h"
#include "QCefView.h"
#include "RenderHost.h"
#include "TestHttpServer.h"

#include <QApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {

const int kWaitMs = 60000;
const int kDefaultPort = 33221;

QString browserProgram() { return QStringLiteral(KORVANTA_BIN_DIR "/Korvanta"); }

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool portTaken(quint16 port)
{
    QTcpServer probe;
    return !probe.listen(QHostAddress::LocalHost, port);
}

} // namespace

class TestRemoteDebugging : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void portOpensOnlyWhenAsked_data();
    void portOpensOnlyWhenAsked();
    void dockedDevToolsNeedNoPort();

private:
    kvtest::TestHttpServer server_;
};

void TestRemoteDebugging::initTestCase()
{
    QVERIFY2(QFileInfo(browserProgram()).isExecutable(), qPrintable(browserProgram()));
    QVERIFY(server_.start());
    server_.route("/page.html", kvtest::HttpResponse::text("<html><body>page</body></html>", 200, "text/html"));
}

void TestRemoteDebugging::portOpensOnlyWhenAsked_data()
{
    // %PORT% stands for a free port found when the case runs; expected 1 is that port.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("engineVariable");
    QTest::addColumn<int>("expected");

    const QString on = QStringLiteral("[devTools]\nremoteDebugging=true\nremoteDebuggingPort=%PORT%\n");
    const QString off = QStringLiteral("[devTools]\nremoteDebugging=false\nremoteDebuggingPort=%PORT%\n");
    QTest::newRow("defaults") << QStringList() << QString() << QString() << 0;
    QTest::newRow("setting off, port set") << QStringList() << off << QString() << 0;
    QTest::newRow("inherited engine variable on every address")
        << QStringList() << QString() << QStringLiteral("0.0.0.0:%PORT%") << 0;
    QTest::newRow("port out of range") << QStringList{"--remote-debugging-port=70000"} << QString() << QString() << 0;
    QTest::newRow("setting") << QStringList() << on << QString() << 1;
    QTest::newRow("command line") << QStringList{"--remote-debugging-port=%PORT%"} << QString() << QString() << 1;
    QTest::newRow("command line, address of the variable ignored")
        << QStringList{"--remote-debugging-port=%PORT%"} << QString() << QStringLiteral("0.0.0.0:%PORT%") << 1;
    QTest::newRow("command line, default port") << QStringList{"--remote-debugging-port"} << QString() << QString()
                                                << kDefaultPort;
}

void TestRemoteDebugging::portOpensOnlyWhenAsked()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, settings);
    QFETCH(QString, engineVariable);
    QFETCH(int, expected);

    if (expected == kDefaultPort && portTaken(kDefaultPort))
        QSKIP("port 33221 is taken by another program on this machine");
    const QString port = QString::number(freePort());
    for (QString& word : arguments)
        word.replace(QLatin1String("%PORT%"), port);
    arguments << QStringLiteral("--url=") + server_.url("/page.html");

    // A data folder of its own, so each case starts from its own settings.
    QTemporaryDir data;
    QVERIFY(data.isValid());
    if (!settings.isEmpty()) {
        QVERIFY(QDir(data.path()).mkpath(QStringLiteral("Korvanta/config")));
        QFile ini(data.filePath(QStringLiteral("Korvanta/config/Korvanta.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QString(settings).replace(QLatin1String("%PORT%"), port).toUtf8());
    }
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    if (!engineVariable.isEmpty())
        extra.insert(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING"), engineVariable.replace(QLatin1String("%PORT%"), port));

    server_.clearRequests();
    BrowserRun browser(browserProgram(), arguments, extra);
    QVERIFY(browser.process.waitForStarted());
    // The engine is up once its page is asked for: a port would be open by then.
    QTRY_VERIFY2_WITH_TIMEOUT(server_.requestCount("/page.html") > 0 || browser.process.state() == QProcess::NotRunning,
                              qPrintable(browser.log()), kWaitMs);
    QVERIFY2(browser.process.state() == QProcess::Running, qPrintable(browser.log()));

    const QStringList listening = browser.listeningSockets();
    QStringList wanted;
    if (expected == 1)
        wanted << QStringLiteral("127.0.0.1:") + port;
    else if (expected > 1)
        wanted << QStringLiteral("127.0.0.1:%1").arg(expected);
    QCOMPARE(listening, wanted);
    // Nor did the engine try and fail (another program may hold the port): it says when it does.
    const bool engineTold = browser.log().contains(QLatin1String("Remote debugging server"), Qt::CaseInsensitive)
                            || browser.log().contains(QLatin1String("inspector server"), Qt::CaseInsensitive);
    QCOMPARE(engineTold, !wanted.isEmpty());
    QVERIFY(browser.processTree().size() > 1);  // the engine's processes were looked at too
}

void TestRemoteDebugging::dockedDevToolsNeedNoPort()
{
    LoadWatchingWindow window;
    QWidget holder;
    holder.resize(900, 600);
    auto* layout = new QVBoxLayout(&holder);
    auto* page = new Page(&window, nullptr, server_.url("/page.html"), QString(), 0, &holder);
    page->setWindowFlags(Qt::Widget);
    layout->addWidget(page);
    holder.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.loaded, kWaitMs);

    page->showDevTools(QPoint());
    QWebEngineView* tools = page->cefViewWidget()->devToolsView();
    QVERIFY(tools);
    // The tools' front end names the page it inspects once it is connected to it.
    QTRY_VERIFY_WITH_TIMEOUT(tools->title().contains(QLatin1String("/page.html")), kWaitMs);
    // Nothing of this process listens but the test's own page server.
    QStringList listening = BrowserRun::listeningSocketsOf(QCoreApplication::applicationPid());
    listening.removeAll(QStringLiteral("127.0.0.1:%1").arg(server_.port()));
    QCOMPARE(listening, QStringList());
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::registerBridgeScheme();
    QApplication app(argc, argv);
    TestRemoteDebugging test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_remotedebugging.moc"
