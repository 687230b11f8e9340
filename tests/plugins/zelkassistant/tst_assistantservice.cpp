// The real helper service program, started by the browser's process manager from a private program
// folder holding the assistant plugin, the echo test plugin and this test's ini: curl posts to the
// route, the forwarding service asks for a detail window, the browser side gets the window request,
// the browser's return-value call ends the route with the value, and the service keeps answering
// other plugins meanwhile, also while the listen warning shows. Another local user is refused, and
// its flood of connections neither stops the service nor keeps this user's calls from answers.

#include "AssistantTestSupport.h"
#include "OtherUser.h"
#include "ProcessManager.h"
#include "ProcessManagerHost.h"
#include "TestHttpServer.h"
#include "ZNProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

using namespace assistanttest;

namespace {
const int kWaitMs = 30000;

QString run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Hard link where the file system allows it, else a copy.
bool placeExecutable(const QString& from, const QString& to)
{
    QFile::remove(to);
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

// The browser's window layer as the process manager sees it: records what the service asks.
class RecordingHost : public ProcessManagerHost {
public:
    int OpenUrl(const QString& url, int sessionId, const QRect& rect, int, int openFlags) override
    {
        calls << QStringLiteral("OpenUrl %1 %2 %3,%4,%5x%6 0x%7")
                     .arg(url)
                     .arg(sessionId)
                     .arg(rect.x())
                     .arg(rect.y())
                     .arg(rect.width())
                     .arg(rect.height())
                     .arg(openFlags, 3, 16, QLatin1Char('0'));
        return 0;
    }
    bool HasRootWindow(int) override { return false; }
    void CloseRootWindow(int, bool) override {}
    void HideRootWindow(int) override {}
    QRect RootWindowGeometry(int) override { return QRect(); }
    void PushUserLogin(const QString& userId) override { calls << "login " + userId; }
    void PushClearMessages(const QString& userId) override { calls << "clear " + userId; }
    QStringList calls;
};

// Every connection to port has reached the server program: none waits in the kernel to be
// accepted, and no client's bytes wait to be taken in.
bool connectionsDelivered(quint16 port)
{
    const QByteArray hexPort = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).simplified().split(' ');
        if (f.size() < 5)
            continue;
        const QList<QByteArray> queues = f.at(4).split(':');
        const bool listening = f.at(1).endsWith(':' + hexPort) && f.at(3) == "0A";
        const bool synReceived = f.at(1).endsWith(':' + hexPort) && f.at(3) == "03";
        const bool unsent = f.at(2).endsWith(':' + hexPort) && queues.value(0).toUInt(nullptr, 16) != 0;
        if ((listening && queues.value(1).toUInt(nullptr, 16) != 0) || synReceived || unsent)
            return false;
    }
    return true;
}

struct Answer {
    bool done = false;
    CallbackEvent event;
};

}  // namespace

class TestAssistantService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void routeWaitsForTheBrowsersReturnValue();
    void listenWarningDoesNotStopTheService_data();
    void listenWarningDoesNotStopTheService();
    void hoverOpensTheTipsWindow();
    void otherUserIsRefusedAndItsFloodIsSurvived();

private:
    void startService(const QByteArray& ini);
    bool echoAnswered(const QString& text);
    QProcess* post(const QByteArray& body);

    QTemporaryDir uuidDir_;
    std::unique_ptr<QTemporaryDir> folder_;
    kvtest::TestHttpServer forward_;
    RecordingHost host_;
    quint16 port_ = 0;
};

void TestAssistantService::initTestCase()
{
    QVERIFY(forward_.start());
    forward_.route("/page.html", kvtest::HttpResponse::text("<html><title>detail</title></html>", 200, "text/html"));
    ZNProcess::Timing timing = ZNProcess::CurrentTiming();
    timing.restartBaseMs = 50;
    timing.connectDelayMs = 100;
    ZNProcess::SetTimingForTest(timing);
    ProcessManager::SetHost(&host_);
}

void TestAssistantService::cleanup()
{
    ProcessManager::release();
    folder_.reset();
    host_.calls.clear();
}

void TestAssistantService::startService(const QByteArray& ini)
{
    folder_ = std::make_unique<QTemporaryDir>();
    const QString dir = folder_->path();
    QVERIFY(QDir(dir).mkpath("plugins"));
    QVERIFY(placeExecutable(KV_SERVICE_PROGRAM, dir + "/KorvantaHelperService"));
    QVERIFY(placeExecutable(KV_ASSISTANT_PLUGIN, dir + "/plugins/libZELKAssistantPlugin.so"));
    QVERIFY(placeExecutable(KV_ECHO_PLUGIN, dir + "/plugins/libtestecho.so"));
    WriteIni(dir, ini);
    ProcessManager::SetServiceProgramForTest(dir + "/KorvantaHelperService");
    QVERIFY(ProcessManager::instance()->process());
    QVERIFY(echoAnswered("ready"));
}

bool TestAssistantService::echoAnswered(const QString& text)
{
    auto answer = std::make_shared<Answer>();
    ProcessManager::instance()->InvokeMethod("plugin.echo.echo", {text, "onEcho"}, [answer](const CallbackEvent& e) {
        answer->event = e;
        answer->done = true;
    });
    if (!QTest::qWaitFor([&] { return answer->done; }, kWaitMs))
        return false;
    return answer->event.code == 0 && answer->event.response.toString() == text;
}

QProcess* TestAssistantService::post(const QByteArray& body)
{
    auto* curl = new QProcess(this);
    curl->start("curl", {"-s", "-S", "--max-time", "60", "-H", "Expect:", "--data-binary", body,
                         QStringLiteral("http://127.0.0.1:%1/hsp/hisDataTrans").arg(port_)});
    return curl;
}

void TestAssistantService::routeWaitsForTheBrowsersReturnValue()
{
    forward_.route("/forward", kvtest::HttpResponse::json(
                                   QStringLiteral(R"({"code":0,"msg":"ok","data":{"hisdata":{"url":"%1","width":400,)"
                                                  R"("height":300,"winid":77}}})")
                                       .arg(forward_.url("/page.html"))
                                       .toUtf8()));
    port_ = FreePort();
    startService("port=" + QByteArray::number(port_) + "\nwait_times=60\nforwardServiceAddress=" +
                 forward_.url("/forward").toUtf8());
    QProcess* curl = post("patient=1");
    const QString expected = QStringLiteral("OpenUrl %1 77 -1,-1,400x300 0x201").arg(forward_.url("/page.html"));
    QTRY_VERIFY_WITH_TIMEOUT(host_.calls.contains(expected), kWaitMs);
    // The route waits; the service goes on answering.
    QVERIFY(curl->state() != QProcess::NotRunning);
    QVERIFY(echoAnswered("while the route waits"));
    QVERIFY(curl->state() != QProcess::NotRunning);

    // A page in another window does not end the route; the page in the window it opened does (the
    // browser names the page's window after its texts).
    ProcessManager::instance()->InvokeMethod("plugin.ZELKA.WindowReturnValue", {"result", "other", 78},
                                             CallbackFunc());
    QVERIFY(echoAnswered("after another window's value"));
    QVERIFY(curl->state() != QProcess::NotRunning);
    ProcessManager::instance()->InvokeMethod("plugin.ZELKA.WindowReturnValue", {"result", R"({"ok":1})", 77},
                                             CallbackFunc());
    QVERIFY(curl->waitForFinished(kWaitMs));
    const QJsonObject answer = QJsonDocument::fromJson(curl->readAllStandardOutput()).object();
    QCOMPARE(answer.value("code").toInt(-5), 0);
    QCOMPARE(answer.value("msg").toString(), QStringLiteral("ok"));
    QCOMPARE(answer.value("data").toObject(), (QJsonObject{{"ok", 1}}));
}

void TestAssistantService::listenWarningDoesNotStopTheService_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QString>("title");
    QTest::newRow("English") << QByteArray("en_US.UTF-8") << "Warning!";
    QTest::newRow("Chinese") << QByteArray("zh_CN.UTF-8") << QString::fromUtf8("警告");
}

// The port taken: the warning comes in the user's language and above other windows.
void TestAssistantService::listenWarningDoesNotStopTheService()
{
    QFETCH(QByteArray, language);
    QFETCH(QString, title);
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress("127.0.0.1"), 0));
    port_ = holder.serverPort();
    const bool hadLanguage = qEnvironmentVariableIsSet("LC_ALL");
    const QByteArray savedLanguage = qgetenv("LC_ALL");
    qputenv("LC_ALL", language);
    startService("port=" + QByteArray::number(port_));
    if (hadLanguage)
        qputenv("LC_ALL", savedLanguage);
    else
        qunsetenv("LC_ALL");
    // The service's shown window of that title (read as UTF-8: xdotool's own match goes by the
    // legacy title property).
    auto warning = [&title]() {
        const QString ids = run("xdotool", {"search", "--onlyvisible", "--name", "."});
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
            if (run("xprop", {"-id", id, "_NET_WM_NAME"}).contains("\"" + title + "\""))
                return id;
        }
        return QString();
    };
    QString window;
    QTRY_VERIFY_WITH_TIMEOUT(!(window = warning()).isEmpty(), kWaitMs);
    QVERIFY2(run("xprop", {"-id", window, "_NET_WM_STATE"}).contains("_NET_WM_STATE_ABOVE"), qPrintable(window));
    // Answered while the warning stands on the service's screen, unanswered.
    QVERIFY(echoAnswered("after the warning"));
    QVERIFY(echoAnswered("and again"));
}

void TestAssistantService::hoverOpensTheTipsWindow()
{
    port_ = FreePort();
    startService("port=" + QByteArray::number(port_) + "\nenable_tips=true\ntipsAddress=" +
                 forward_.url("/tips.html").toUtf8());
    // The sprite starts 40 px left of the screen's right edge and 40 px down: 112 x 104 on 1920 x 1080,
    // so the tips window goes below it, right-aligned (the rightmost third).
    const QRect sprite(1920 - 112 - 40, 40, 112, 104);
    QTRY_VERIFY_WITH_TIMEOUT(QProcess::execute("xdotool", {"search", "--onlyvisible", "--name", "^MainWindow$"}) == 0,
                             kWaitMs);
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", QString::number(sprite.center().x()),
                                           QString::number(sprite.center().y())}),
             0);
    const QString expected = QStringLiteral("OpenUrl %1 65521 %2,%3,326x255 0x301")
                                 .arg(forward_.url("/tips.html"))
                                 .arg(sprite.right() + 1 - 326)
                                 .arg(sprite.bottom() + 1 + 20);
    QTRY_VERIFY2_WITH_TIMEOUT(host_.calls.contains(expected), qPrintable(host_.calls.join(" | ")), kWaitMs);
    QProcess::execute("xdotool", {"mousemove", "10", "1000"});
}

void TestAssistantService::otherUserIsRefusedAndItsFloodIsSurvived()
{
    const QString why = kvtest::OtherUser::unavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    kvtest::OtherUser other;
    QVERIFY(other.isValid());
    forward_.route("/quick", kvtest::HttpResponse::json(R"({"code":0,"msg":"ok","data":{"hisdata":"own record"}})"));
    port_ = FreePort();
    startService("port=" + QByteArray::number(port_) + "\nwait_times=4\nforwardServiceAddress=" +
                 forward_.url("/quick").toUtf8());
    const qint64 servicePid = ProcessManager::instance()->process()->ProcessId();
    // The descriptors of a usual desktop session: a flood of a few thousand connections exhausts
    // them unless the server caps what it holds.
    const rlimit desktop{1024, 1024};
    QCOMPARE(prlimit(pid_t(servicePid), RLIMIT_NOFILE, &desktop, nullptr), 0);

    // Another user's post is refused before anything is forwarded.
    QProcess refused;
    other.start(&refused, QStandardPaths::findExecutable("curl"),
                {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20", "-H", "Expect:", "--data-binary",
                 "mrn=4711", QStringLiteral("http://127.0.0.1:%1/hsp/hisDataTrans").arg(port_)});
    QVERIFY(refused.waitForFinished(30000));
    QCOMPARE(refused.readAllStandardOutput(), QByteArray("403"));
    QCOMPARE(forward_.requestCount("/quick"), 0);

    // It then holds thousands of connections to the route's port.
    QProcess flood;
    other.start(&flood, KV_FLOOD_PROGRAM, {QString::number(port_), "1200"});
    QVERIFY(flood.waitForStarted());
    QVERIFY(flood.waitForReadyRead(90000));
    const int established = flood.readLine().trimmed().toInt();
    QVERIFY2(established > 1024, qPrintable(QString::number(established)));
    // Each connection has come to the service, more than its descriptors could hold at once.
    QTRY_VERIFY_WITH_TIMEOUT(connectionsDelivered(port_), 120000);

    // This user's route waits out a whole watch period of the service and is answered with its
    // own record; plugin calls are answered meanwhile.
    QProcess* curl = post("mrn=0815");
    QVERIFY(echoAnswered("during the flood"));
    QVERIFY(curl->waitForFinished(30000));
    const QJsonObject answer = QJsonDocument::fromJson(curl->readAllStandardOutput()).object();
    QCOMPARE(answer.value("msg").toString(), QStringLiteral("Request timerout"));
    QCOMPARE(answer.value("data").toString(), QStringLiteral("own record"));
    QVERIFY(echoAnswered("after the route"));
    flood.closeWriteChannel();
    QVERIFY(flood.waitForFinished(30000));
    QVERIFY(echoAnswered("after the flood"));
    // The same service all along: it neither quit nor was restarted.
    QCOMPARE(ProcessManager::instance()->process()->ProcessId(), servicePid);
}

QTEST_MAIN(TestAssistantService)
#include "tst_assistantservice.moc"
