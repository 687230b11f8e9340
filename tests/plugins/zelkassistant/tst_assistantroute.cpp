// The data route end to end inside one process: curl is the hospital client, the local test server
// the forwarding service, the plugin listens on a free loopback port.

#include "AssistantTestSupport.h"
#include "Config.h"
#include "LogCapture.h"
#include "RecordingDelegate.h"
#include "TestHttpServer.h"
#include "ZELKAssistantPlugin.h"
#include "system_utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QtTest>

#include <memory>

using namespace assistanttest;
using kvtest::HttpResponse;
using kvtest::TestHttpServer;

namespace {

// The tests register the forwarding service's answer under this path and count requests by it,
// while startPlugin() writes the same path into the ini, so all of them must use this one
// constant.
const QByteArray kForward = "/forward";

// A hospital client: curl posting (or sending method) to the route, its answer read when it ends.
class Client {
public:
    // Starts curl and returns without waiting for the answer, so a test can look at or end the
    // route while the request is still open. A null body sends no data at all; an empty but
    // non-null one still passes --data-binary.
    Client(quint16 port, const QString& method, const QString& path, const QByteArray& body,
           const QStringList& headers = {})
    {
        // The empty "Expect:" takes that header out, so curl does not pause for a 100 Continue
        // reply before it sends the body. The method goes out exactly as spelled, which the
        // lower-case row of outcomes_data() depends on.
        QStringList args{"-s", "-S", "--max-time", "60", "-X", method, "-H", "Expect:"};
        for (const QString& h : headers)
            args << "-H" << h;
        // The body travels through standard input as raw bytes. An argument would end at the first
        // NUL, and forwardRequest() posts a body that starts with one.
        if (!body.isNull())
            args << "--data-binary" << "@-";
        args << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
        process_.start("curl", args);
        process_.waitForStarted();
        if (!body.isNull())
            process_.write(body);
        // curl reads standard input to its end before it posts, so without closing the channel the
        // request would never leave.
        process_.closeWriteChannel();
    }
    // The state changes as Qt handles the process's events, so a loop polling this has to run the
    // event loop, as the QTRY macros do.
    bool finished() const { return process_.state() == QProcess::NotRunning; }
    // Blocks the calling thread without running its event loop. Reading drains curl's output, so a
    // second call returns an empty object: keep the first result. Output that is not a JSON object
    // also gives an empty one, which the callers' unusual toInt() defaults make visible.
    QJsonObject answer()
    {
        if (!finished())
            process_.waitForFinished(60000);
        return QJsonDocument::fromJson(process_.readAllStandardOutput()).object();
    }

private:
    QProcess process_;
};

// Turns the answer's data into one comparable string that keeps its kind: the string "{}" becomes
// "text:{}", the object {} becomes "{}", and a missing key becomes "<absent>". A value that is
// neither object nor string, such as a number, shows as "text:" with nothing after it.
QString dataText(const QJsonObject& answer)
{
    if (!answer.contains("data"))
        return QStringLiteral("<absent>");
    const QJsonValue v = answer.value("data");
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    return QStringLiteral("text:") + v.toString();
}

}  // namespace

// The usual order in a test is to register the forwarding answer, call startPlugin() with the ini
// lines, then post with Client. Tests of waiting routes poll WaitingRoutes() before they hand in a
// value through InvokeMethod(), because a value that arrives too early finds no route to end.
class TestAssistantRoute : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void outcomes_data();
    void outcomes();
    void routeOnlySticks();
    void forwardRequest();
    void returnValues_data();
    void returnValues();
    void eachValueEndsOneRoute();
    void windowValueEndsItsOwnRoute();
    void overlappingTimeOutsKeepTheirOwnRecord();
    void timeOutAnswersOnlyItsOwnValue();
    void pageOrigins_data();
    void pageOrigins();
    void patientDataIsNotLogged();

private:
    void startPlugin(const QByteArray& extraIni, bool withAddress = true);

    // Set once in initTestCase() and kept for the whole run, unlike the members below, which
    // init() and startPlugin() make anew for each test row.
    QTemporaryDir uuidDir_;
    std::unique_ptr<ProgramFolder> folder_;
    std::unique_ptr<TestHttpServer> forward_;
    std::unique_ptr<RecordingDelegate> delegate_;
    std::unique_ptr<ZELKAssistantPlugin> plugin_;
    quint16 port_ = 0;
};

void TestAssistantRoute::initTestCase()
{
    // The machine id of this test, not of the computer.
    system_utils::setUuidFilePathsForTesting(uuidDir_.path() + "/machine", uuidDir_.path() + "/user");
}

// Runs before each data row, so request and connection counts start from zero. The plugin is left
// to startPlugin(), since its ini differs from test to test and needs the forwarding server's URL,
// which is why that server is started here.
void TestAssistantRoute::init()
{
    folder_ = std::make_unique<ProgramFolder>();
    forward_ = std::make_unique<TestHttpServer>();
    QVERIFY(forward_->start());
    delegate_ = std::make_unique<RecordingDelegate>();
}

// Also runs after a failed row, perhaps before any plugin was made, hence the null check. The
// plugin goes first because it was given a raw pointer to the delegate and forwards to the server.
void TestAssistantRoute::cleanup()
{
    if (plugin_)
        plugin_->Uninit();
    plugin_.reset();
    delegate_.reset();
    forward_.reset();
    folder_.reset();
}

// extraIni holds one or more finished ini lines, for example "wait_times=1"; an empty one just
// leaves a blank line. withAddress set to false leaves the forwarding key out altogether.
void TestAssistantRoute::startPlugin(const QByteArray& extraIni, bool withAddress)
{
    port_ = FreePort();
    QByteArray ini = "port=" + QByteArray::number(port_) + '\n' + extraIni + '\n';
    if (withAddress)
        ini += "forwardServiceAddress=" + forward_->url(kForward).toUtf8() + '\n';
    // Written before the plugin is constructed and initialised, so the settings are in place
    // whichever of the two steps reads them.
    folder_->writeIni(ini);
    plugin_ = std::make_unique<ZELKAssistantPlugin>();
    plugin_->Init(delegate_.get());
    QVERIFY(plugin_->Listening());
}

void TestAssistantRoute::outcomes_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("forwardAnswer");  // null: no forwarding address
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QStringList>("delegateCalls");

    const QString path = "/hsp/hisDataTrans";
    const QString invalid = "Not a valid POST request or an invalid request URL";
    // route_only makes the route answer at once instead of waiting for a return value, so rows
    // using this answer need no one to end them.
    const QByteArray routeOnly = R"({"code":0,"msg":"ok","data":{"route_only":true,"hisdata":"H"}})";
    QTest::newRow("GET") << "GET" << path << routeOnly << QByteArray() << -999 << invalid << "<absent>" << QStringList();
    // Together with the next row this fixes the matching rule: the method is compared without
    // regard to case, the path with regard to it.
    QTest::newRow("lower-case post") << "post" << path << routeOnly << QByteArray() << 0 << "ok" << "text:H"
                                     << QStringList();
    QTest::newRow("capital path") << "POST" << "/HSP/hisDataTrans" << routeOnly << QByteArray() << -999 << invalid
                                  << "<absent>" << QStringList();
    QTest::newRow("query") << "POST" << path + "?visit=1" << routeOnly << QByteArray() << 0 << "ok" << "text:H"
                           << QStringList();
    // The answer texts are compared letter for letter, so their spelling here has to follow what
    // the route sends.
    QTest::newRow("empty address") << "POST" << path << QByteArray() << QByteArray() << -1 << "unkown error!"
                                   << "text:NetworkRequest unkown error!" << QStringList();
    // With no data in the service's answer there is nothing to wait for: the code stays 0, where a
    // timed-out wait would give -1. The message is the route's default, as the service sent none.
    QTest::newRow("code 0 without data") << "POST" << path << QByteArray(R"({"code":0})") << QByteArray() << 0
                                         << "unkown error!" << "text:" << QStringList();
    // A non-zero service code ends the route at once. Code and message are passed on, and the
    // service's whole object becomes the data.
    QTest::newRow("service code") << "POST" << path << QByteArray(R"({"code":5,"msg":"refused"})") << QByteArray() << 5
                                  << "refused" << R"({"code":5,"msg":"refused"})" << QStringList();
    QTest::newRow("not an object") << "POST" << path << QByteArray("[1]") << QByteArray() << -1 << "unkown error!"
                                   << "text:Respone empty!" << QStringList();
    QTest::newRow("empty object") << "POST" << path << QByteArray("{}") << QByteArray() << -1 << "unkown error!"
                                  << "text:Respone empty!" << QStringList();
    // No return value can come in time, so the route times out at once. The code turns to -1, yet
    // the data still carries the forwarded "H".
    QTest::newRow("wait_times 0") << "POST" << path << QByteArray(R"({"code":0,"data":{"hisdata":"H"}})")
                                  << QByteArray("wait_times=0") << -1 << "Request timerout" << "text:H" << QStringList();
    // Text that parses to a non-empty object is answered as an object, so the expected data has no
    // "text:" prefix. The next row shows the exception, where "{}" stays a string.
    QTest::newRow("hisdata an object text") << "POST" << path
                                            << QByteArray(R"({"code":0,"data":{"route_only":true,"hisdata":"{\"a\":1}"}})")
                                            << QByteArray() << 0 << "unkown error!" << R"({"a":1})" << QStringList();
    QTest::newRow("hisdata {} stays text") << "POST" << path
                                           << QByteArray(R"({"code":0,"data":{"route_only":true,"hisdata":"{}"}})")
                                           << QByteArray() << 0 << "unkown error!" << "text:{}" << QStringList();
    // Here route_only comes from the ini instead of the service's answer. A hisdata that is not a
    // string leads to a window request even when it holds no usable fields: empty URL, id -1 and a
    // rectangle of -1,-1,0x0.
    QTest::newRow("hisdata a number") << "POST" << path << QByteArray(R"({"code":0,"data":{"hisdata":12}})")
                                      << QByteArray("route_only=true") << 0 << "unkown error!" << "text:"
                                      << QStringList{"OpenUrl <empty> -1 -1,-1,0x0 0 0x201"};
    // The answer gives a size but no position, so the rectangle keeps -1,-1 beside 300x200. The
    // two switches, isControls and alwaysOnTop, change the last number from the 0x201 of the row
    // above to 0x701.
    QTest::newRow("hisdata a window")
        << "POST" << path
        << QByteArray(R"({"code":0,"data":{"hisdata":{"url":"http://127.0.0.1/d?p=1","width":300,"height":200,)"
                      R"("winid":9,"isControls":false,"alwaysOnTop":true}}})")
        << QByteArray("route_only=true") << 0 << "unkown error!" << "text:"
        << QStringList{"OpenUrl http://127.0.0.1/d?p=1 9 -1,-1,300x200 0 0x701"};
}

void TestAssistantRoute::outcomes()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, forwardAnswer);
    QFETCH(QByteArray, ini);
    QFETCH(int, code);
    QFETCH(QString, msg);
    QFETCH(QString, data);
    QFETCH(QStringList, delegateCalls);

    if (!forwardAnswer.isNull())
        forward_->route(kForward, HttpResponse::json(forwardAnswer));
    startPlugin(ini, !forwardAnswer.isNull());
    QElapsedTimer clock;
    clock.start();
    Client client(port_, method, path, method == "GET" ? QByteArray() : QByteArray("patient=1"));
    const QJsonObject answer = client.answer();
    // Far below curl's own limit of 60 seconds, so a route that wrongly waits for a return value
    // fails here and not merely slowly.
    QVERIFY2(clock.elapsed() < 10000, "the route answered late");
    // The default matches no expected code, so a missing code or an empty answer cannot pass as 0.
    QCOMPARE(answer.value("code").toInt(12345), code);
    QCOMPARE(answer.value("msg").toString(), msg);
    QCOMPARE(dataText(answer), data);
    // The condition reads as (refused or no address) ? 0 : 1. A request answered with -999 must
    // not reach the forwarding service, and any other must reach it exactly once.
    QCOMPARE(forward_->requestCount(kForward), code == -999 || forwardAnswer.isNull() ? 0 : 1);
    // The route's window requests reach the host on the plugin's thread.
    QTRY_COMPARE(delegate_->calls(), delegateCalls);
    QVERIFY(delegate_->allOn(QThread::currentThread()));
}

// A route_only received from the service stays in force for later routes until another answer
// changes it. Three posts show this: set to true, left out, set to false.
void TestAssistantRoute::routeOnlySticks()
{
    // The handler captures this variable by reference, so assigning to it changes the next reply
    // without registering the route again. Each change comes after the previous post has been
    // answered.
    QByteArray answer = R"({"code":0,"data":{"route_only":true}})";
    forward_->route(kForward, [&answer](const kvtest::HttpRequest&) { return HttpResponse::json(answer); });
    startPlugin("wait_times=1");
    QCOMPARE(Client(port_, "POST", "/hsp/hisDataTrans", "a").answer().value("code").toInt(), 0);
    answer = R"({"code":0,"data":{}})";
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(Client(port_, "POST", "/hsp/hisDataTrans", "b").answer().value("code").toInt(), 0);
    // Under the wait that wait_times=1 would bring, which shows that the second route did not wait
    // although its answer named no route_only.
    QVERIFY(clock.elapsed() < 900);
    answer = R"({"code":0,"data":{"route_only":false}})";
    const QJsonObject waited = Client(port_, "POST", "/hsp/hisDataTrans", "c").answer();
    QCOMPARE(waited.value("code").toInt(), -1);
    QCOMPARE(waited.value("msg").toString(), QStringLiteral("Request timerout"));
}

void TestAssistantRoute::forwardRequest()
{
    forward_->route(kForward, HttpResponse::json(R"({"code":0,"data":{"route_only":true}})"));
    startPlugin(QByteArray());
    // The length is given because the first byte is NUL: two control bytes, nine characters for "
    // patient " with its spaces, 0xff, CR and LF make 14. The body must arrive unchanged, with no
    // text conversion or line-end handling.
    const QByteArray body("\x00\x01 patient \xff\r\n", 14);
    Client(port_, "POST", "/hsp/hisDataTrans", body, {"Content-Type: application/octet-stream", "X-Hospital: 7"})
        .answer();
    kvtest::HttpRequest sent = forward_->lastRequest(kForward);
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.body, body);
    QCOMPARE(sent.header("client_id"), system_utils::GetWindowsUuid().toLatin1());
    QVERIFY(!sent.header("client_id").isEmpty());
    QCOMPARE(sent.header("X-Hospital"), QByteArray("7"));
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/octet-stream"));
    // The forwarding layer's own Host and length, not the client's.
    QCOMPARE(sent.header("Host"), QStringLiteral("127.0.0.1:%1").arg(forward_->port()).toLatin1());
    QCOMPARE(sent.header("Content-Length"), QByteArray::number(body.size()));
    // Looking a header up by name yields a single value and would hide a duplicate, so the entries
    // are counted, without regard to case.
    int clientIds = 0;
    for (const auto& h : sent.headers)
        clientIds += h.first.compare("client_id", Qt::CaseInsensitive) == 0;
    QCOMPARE(clientIds, 1);

    // The client's client_id replaces the machine id.
    Client(port_, "POST", "/hsp/hisDataTrans", "x", {"client_id: desk-4"}).answer();
    sent = forward_->lastRequest(kForward);
    QCOMPARE(sent.header("client_id"), QByteArray("desk-4"));

    // Routes keep their connections to the forwarding service: at most one for each route thread.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(Client(port_, "POST", "/hsp/hisDataTrans", "y").answer().value("code").toInt(), 0);
    // Two posts above and eight in the loop make ten. Spread over at most three connections, they
    // can only have been sent by reusing connections.
    QCOMPARE(forward_->requestCount(kForward), 10);
    QVERIFY2(forward_->connectionCount() <= 3, qPrintable(QString::number(forward_->connectionCount())));
}

void TestAssistantRoute::returnValues_data()
{
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("title");

    QTest::newRow("one argument") << QVariantList{"v1"} << "text:v1" << "";
    QTest::newRow("two arguments: the second") << QVariantList{"result", R"({"ok":1})"} << R"({"ok":1})" << "";
    QTest::newRow("{} as text") << QVariantList{"result", "{}"} << "text:{}" << "";
    // With settitle and an object, the value sets the sprite's title and the route is answered
    // with the forwarded "H". In the next row "plain" is no object, so it becomes the answer and
    // the title stays empty.
    QTest::newRow("settitle") << QVariantList{"type=settitle", R"({"title":"T2"})"} << "text:H" << "T2";
    QTest::newRow("settitle without an object") << QVariantList{"type=settitle", "plain"} << "text:plain" << "";
}

void TestAssistantRoute::returnValues()
{
    QFETCH(QVariantList, args);
    QFETCH(QString, data);
    QFETCH(QString, title);
    forward_->route(kForward, HttpResponse::json(R"({"code":0,"msg":"m","data":{"hisdata":"H"}})"));
    startPlugin("subtitle=S");
    Client client(port_, "POST", "/hsp/hisDataTrans", "p");
    // The value may be sent only once the route waits; before that there would be nothing for it
    // to end.
    QTRY_COMPARE_WITH_TIMEOUT(plugin_->WaitingRoutes(), 1, 10000);
    QCOMPARE(plugin_->InvokeMethod("plugin.ZELKA.WindowReturnValue", args, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(client.finished(), 10000);
    const QJsonObject answer = client.answer();
    QCOMPARE(answer.value("code").toInt(-5), 0);
    QCOMPARE(answer.value("msg").toString(), QStringLiteral("m"));
    QCOMPARE(dataText(answer), data);
    QCOMPARE(plugin_->spriteData().title, title);
    // The subtitle comes from the ini and must survive a settitle value, which changes the title
    // alone.
    QCOMPARE(plugin_->spriteData().subtitle, QStringLiteral("S"));
}

// A value from a caller of no route's window answers one route, the one waiting longest; the
// others wait on for values of their own.
void TestAssistantRoute::eachValueEndsOneRoute()
{
    forward_->route(kForward, HttpResponse::json(R"({"code":0,"data":{}})"));
    startPlugin("wait_times=60");
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(std::make_unique<Client>(port_, "POST", "/hsp/hisDataTrans", QByteArray::number(i)));
    // Three handler threads: three routes wait, the fourth request queues behind them.
    QTRY_COMPARE_WITH_TIMEOUT(plugin_->WaitingRoutes(), 3, 10000);
    // The fourth request has not been forwarded yet: forwarding happens on the handler thread, and
    // all three are held by waiting routes.
    QCOMPARE(forward_->requestCount(kForward), 3);
    auto finished = [&clients] {
        return int(std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->finished(); }));
    };
    QSet<QString> answers;
    const QStringList values{"first", "second", "third", "fourth"};
    // The expected number of waiting routes is 3, 3, 2, 1 for i = 0 to 3. It stays at 3 after the
    // first value because the queued fourth request takes the freed thread.
    for (int i = 0; i < values.size(); ++i) {
        // The fourth route waits once a thread is free.
        QTRY_COMPARE_WITH_TIMEOUT(plugin_->WaitingRoutes(), i == 0 ? 3 : qMin(3, 4 - i), 10000);
        plugin_->InvokeMethod("plugin.ZELKA.WindowReturnValue", {"result", values.at(i)}, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(finished(), i + 1, 10000);
        // The check above passes as soon as the count is reached. This pause gives a second route,
        // ended by the same value, time to show up before the count is checked again.
        QTest::qWait(200);
        QCOMPARE(finished(), i + 1);
    }
    for (auto& c : clients) {
        const QJsonObject answer = c->answer();
        QCOMPARE(answer.value("code").toInt(-5), 0);
        answers.insert(dataText(answer));
    }
    // A set, because the order in which the four clients reached the plugin is not fixed. Had two
    // routes received the same value, it would hold fewer than four entries.
    QCOMPARE(answers, (QSet<QString>{"text:first", "text:second", "text:third", "text:fourth"}));
}

// Each route that opened a detail window is ended only by the value of a page in that window, the
// browser naming the window after the page's texts.
void TestAssistantRoute::windowValueEndsItsOwnRoute()
{
    // The posted body becomes the winid, so each client decides which window its route opens: "71"
    // gives winid 71.
    forward_->route(kForward, [](const kvtest::HttpRequest& request) {
        return HttpResponse::json(QStringLiteral(R"({"code":0,"data":{"hisdata":{"url":"http://127.0.0.1/d","winid":%1}}})")
                                      .arg(QString::fromLatin1(request.body))
                                      .toUtf8());
    });
    startPlugin("wait_times=60");
    // The first route is already waiting when the second is posted, making it the one waiting
    // longest. That the value from window 72 ends the second route shows that the window counts
    // before the waiting time.
    Client first(port_, "POST", "/hsp/hisDataTrans", "71");
    QTRY_COMPARE_WITH_TIMEOUT(plugin_->WaitingRoutes(), 1, 10000);
    Client second(port_, "POST", "/hsp/hisDataTrans", "72");
    QTRY_COMPARE_WITH_TIMEOUT(plugin_->WaitingRoutes(), 2, 10000);

    plugin_->InvokeMethod("plugin.ZELKA.WindowReturnValue", {"result", "from window 72", 72}, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(second.finished(), 10000);
    QCOMPARE(dataText(second.answer()), QStringLiteral("text:from window 72"));
    // Neither another window's page nor a caller of no window ends the first route.
    plugin_->InvokeMethod("plugin.ZELKA.WindowReturnValue", {"result", "from window 99", 99}, nullptr);
    plugin_->InvokeMethod("plugin.ZELKA.WindowReturnValue", {"result", "from nowhere"}, nullptr);
    // Time for a wrongly ended route to show itself; without it the next check could pass too
    // early.
    QTest::qWait(300);
    QVERIFY(!first.finished());
    QCOMPARE(plugin_->WaitingRoutes(), 1);
    plugin_->InvokeMethod("plugin.ZELKA.WindowReturnValue", {"result", "from window 71", 71}, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(first.finished(), 10000);
    QCOMPARE(dataText(first.answer()), QStringLiteral("text:from window 71"));
}

// Two overlapping routes that both time out answer with their own forwarded record, never the one
// the later route brought in.
void TestAssistantRoute::overlappingTimeOutsKeepTheirOwnRecord()
{
    // hisdata is an object written as text, with its quotes escaped, so the route answers it as an
    // object. Being a JSON string inside, "0815" keeps its leading zero.
    forward_->route(kForward, [](const kvtest::HttpRequest& request) {
        return HttpResponse::json(
            QStringLiteral(R"({"code":0,"data":{"hisdata":"{\"mrn\":\"%1\"}"}})").arg(QString::fromLatin1(request.body)).toUtf8());
    });
    // Long enough for the second route to start waiting before the first times out, which the
    // check for two waiting routes confirms.
    startPlugin("wait_times=3");
    Client first(port_, "POST", "/hsp/hisDataTrans", "4711");
    QTRY_COMPARE_WITH_TIMEOUT(plugin_->WaitingRoutes(), 1, 10000);
    Client second(port_, "POST", "/hsp/hisDataTrans", "0815");
    QTRY_COMPARE_WITH_TIMEOUT(plugin_->WaitingRoutes(), 2, 10000);
    const QJsonObject a = first.answer();
    const QJsonObject b = second.answer();
    QCOMPARE(a.value("msg").toString(), QStringLiteral("Request timerout"));
    QCOMPARE(b.value("msg").toString(), QStringLiteral("Request timerout"));
    QCOMPARE(dataText(a), QStringLiteral(R"({"mrn":"4711"})"));
    QCOMPARE(dataText(b), QStringLiteral(R"({"mrn":"0815"})"));
}

// The first route ends at once with service code 7, so the value sent for it afterwards finds no
// waiting route. It must be dropped, not kept for the next one: B times out with empty data,
// showing neither that value nor A's record.
void TestAssistantRoute::timeOutAnswersOnlyItsOwnValue()
{
    QByteArray answer = R"({"code":7,"msg":"patient A"})";
    forward_->route(kForward, [&answer](const kvtest::HttpRequest&) { return HttpResponse::json(answer); });
    startPlugin("wait_times=0");
    QCOMPARE(Client(port_, "POST", "/hsp/hisDataTrans", "A").answer().value("code").toInt(), 7);
    plugin_->InvokeMethod("plugin.ZELKA.WindowReturnValue", {"result", "value for A"}, nullptr);
    answer = R"({"code":0,"data":{}})";
    const QJsonObject b = Client(port_, "POST", "/hsp/hisDataTrans", "B").answer();
    QCOMPARE(b.value("msg").toString(), QStringLiteral("Request timerout"));
    QCOMPARE(dataText(b), QStringLiteral("text:"));
}

// Patient data passes through the route in four places: query, posted body, forwarded answer and
// return value. Each carries its own marker, so a failure names the place it leaked from.
void TestAssistantRoute::patientDataIsNotLogged()
{
    forward_->route(kForward,
                    HttpResponse::json(R"({"code":0,"data":{"hisdata":{"url":"http://127.0.0.1/d?mrn=ANSWER-MRN"}}})"));
    startPlugin("route_only=false");
    kvtest::LogCapture log;
    Client client(port_, "POST", "/hsp/hisDataTrans?mrn=QUERY-MRN", "BODY-MRN-4711");
    QTRY_COMPARE_WITH_TIMEOUT(plugin_->WaitingRoutes(), 1, 10000);
    // The forwarded answer named no winid, so a value from a caller without a window can end this
    // route.
    plugin_->InvokeMethod("plugin.ZELKA.WindowReturnValue", {"result", "VALUE-MRN"}, nullptr);
    QCOMPARE(dataText(client.answer()), QStringLiteral("text:VALUE-MRN"));
    // Shows that the route's log lines were really captured; with an empty log the checks below
    // would pass without proving anything.
    QVERIFY(log.contains("ZELKAssistantPlugin::DataRouting"));
    for (const char* secret : {"BODY-MRN", "QUERY-MRN", "ANSWER-MRN", "VALUE-MRN"})
        QVERIFY2(!log.contains(secret), secret);
}

// A web page's fetch carries its origin: only the administrator's and the user's trusted sites may
// post; local programs send no Origin.
void TestAssistantRoute::pageOrigins_data()
{
    QTest::addColumn<QString>("origin");  // empty: no Origin header
    QTest::addColumn<bool>("served");
    QTest::newRow("local program") << QString() << true;
    QTest::newRow("administrator's site") << "https://his.example" << true;
    QTest::newRow("administrator's site, any case") << "https://HIS.example:443" << true;
    QTest::newRow("user's allowed site") << "http://127.0.0.1:8080" << true;
    QTest::newRow("other site") << "http://evil.example" << false;
    QTest::newRow("trusted host, other port") << "https://his.example:8443" << false;
    QTest::newRow("trusted host, other scheme") << "http://his.example" << false;
    // Browsers send the word "null" for a page without a usable origin. That is a header with a
    // value, unlike the empty string of the first row, which sends no header.
    QTest::newRow("opaque origin") << "null" << false;
}

void TestAssistantRoute::pageOrigins()
{
    QFETCH(QString, origin);
    QFETCH(bool, served);
    {
        // The inner block ends the QSettings object, whose destructor writes the file, before
        // Config is reset and the plugin started.
        QSettings main(Config::instance()->mainSettingsPath(), QSettings::IniFormat);
        // The expected site stands second, after a semicolon and a space, so the rows also cover
        // splitting the list and trimming its entries.
        main.setValue("Security/trustedOrigins", "http://intranet.local; https://his.example");
        main.setValue("Security/allowedOrigins", "http://127.0.0.1:8080");
    }
    Config::resetForTesting();
    forward_->route(kForward, HttpResponse::json(R"({"code":0,"msg":"ok","data":{"route_only":true,"hisdata":"H"}})"));
    startPlugin(QByteArray());
    QStringList headers;
    if (!origin.isEmpty())
        headers << "Origin: " + origin;
    const QJsonObject answer = Client(port_, "POST", "/hsp/hisDataTrans", "p", headers).answer();
    QCOMPARE(answer.value("code").toInt(-5), served ? 0 : -403);
    QCOMPARE(dataText(answer), served ? QStringLiteral("text:H") : QStringLiteral("<absent>"));
    // A refused origin is turned away before forwarding, so the service sees no request, not
    // merely the page no answer.
    QCOMPARE(forward_->requestCount(kForward), served ? 1 : 0);
}

// Creates the application object whose event loop the QTRY macros run. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestAssistantRoute)
#include "tst_assistantroute.moc"
