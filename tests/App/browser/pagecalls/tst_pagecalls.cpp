// A page's push-service calls and password events: what reaches the managers for each form of a
// call, what a received message delivers to the frame that subscribed, and the password events'
// rules. Real pages (the page's own QClient calls); the managers record what they are asked.

#include "PageTestSupport.h"
#include "Page.h"
#include "QCefView.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "TrustedTestSites.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QtTest>

namespace {
using pagetest::kWaitMs;

// One recorded manager call. The recorder fills it by position, so the order of these fields is
// part of its use, and a field that a call doesn't carry keeps its empty or zero value.
struct PushCall {
    QString op;
    QStringList topics;
    std::string host;
    int port = 0;
    PagePushService::Publish publish;
    PagePushService::Subscription sub;
};

// Stands in for the push manager and appends the calls it records to one list in the order they
// arrive, so a test can check count, order and arguments together.
class RecordingPush : public PagePushService {
public:
    void pubData(const Publish& data, const std::string& host, int port) override
    {
        PushCall c{"pub", {}, host, port, data, {}};
        calls.append(c);
    }
    void subTopic(const std::vector<std::string>& topics, const Subscription& info) override
    {
        PushCall c{"sub", list(topics), info.host, info.port, {}, info};
        calls.append(c);
    }
    // The two unnamed numbers are not recorded; the tests look only at topics, host and port.
    void unSubTopic(const std::vector<std::string>& topics, int, qint64, const std::string& host, int port) override
    {
        PushCall c{"unsub", list(topics), host, port, {}, {}};
        calls.append(c);
    }
    // Recorded although no test asks for it: a stray unsubscribe would raise the call count that
    // the tests compare with 1.
    void unSubTopicByFrame(int, qint64) override { calls.append(PushCall{"unsubframe", {}, {}, 0, {}, {}}); }
    void unSubTopicByPage(Page*) override { calls.append(PushCall{"unsubpage", {}, {}, 0, {}, {}}); }
    // Answers without recording, so asking for the id leaves the list of calls empty.
    std::string getClientId() override { return "client-7"; }
    // The id becomes part of op, which lets a test check call and argument in one comparison, such
    // as "login:u1".
    void userLogin(const QString& id) override { calls.append(PushCall{"login:" + id, {}, {}, 0, {}, {}}); }
    // Besides the real clear calls, this records the "clear:end-mark" entry that callPage waits
    // for.
    void clearMessages(const QString& id) override { calls.append(PushCall{"clear:" + id, {}, {}, 0, {}, {}}); }
    // An empty id never matches, not even while user itself is empty, as it is after init().
    bool isCurrentUser(const QString& id) override { return !id.isEmpty() && id == user; }
    static QStringList list(const std::vector<std::string>& topics)
    {
        QStringList out;
        for (const auto& t : topics)
            out << QString::fromStdString(t);
        return out;
    }
    bool msgUserMode() override { return userMode; }
    QList<PushCall> calls;
    QString user;
    bool userMode = false;
};

// Stands in for the password store. The tests set its answers through credentials, popup and
// saved, and read what the page asked from the lists.
class RecordingPasswords : public PagePasswordService {
public:
    bool setPendingPassword(const QString& frameUrl, const QString& user, const QString&) override
    {
        pending << frameUrl + "|" + user;
        return !saved;
    }
    bool selectPendingPassword(const QString& frameUrl) override
    {
        selected << frameUrl;
        // The answer depends only on whether something is pending, whatever the address.
        return !pending.isEmpty();
    }
    void setPendingState(int state) override { states << state; }
    void dropOtherPendingPasswords(const QString& url) override { dropped << url; }
    bool hasPendingPassword(const QString&) override { return !pending.isEmpty(); }
    QVariantList passwordsForUrl(const QString& url) override
    {
        asked << url;
        return credentials;
    }
    QString monitorScript() override { return script; }
    QWidget* dropPopup() override { return popup; }
    void showPasswords(const QRect& rect, const QVariantList&, Page*, qint64, int height) override
    {
        // Only the place and the height are kept, since those are what the page works out from the
        // event's numbers.
        shown << rect;
        heights << height;
    }
    QStringList pending, selected, dropped, asked;
    QList<int> states, heights;
    QList<QRect> shown;
    QVariantList credentials;
    QString script;
    QWidget* popup = nullptr;
    bool saved = false;
};
} // namespace

// All tests share one server and one loaded page, because loading happens once in initTestCase().
// The two recorders are the state that starts afresh, so a test must not count on calls from an
// earlier one.
class TestPageCalls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void publish_data();
    void publish();
    void subscribe_data();
    void subscribe();
    void unsubscribe_data();
    void unsubscribe();
    void clientIdAndUsers();
    void receivedMessages_data();
    void receivedMessages();
    void userModeNeedsTheLoggedInUser();
    void passwordEvents_data();
    void passwordEvents();
    void navigationResetsThePendingState();

private:
    QVariant js(const QString& script) { return host_.js(script); }
    void callPage(const QString& script);
    // Members are destroyed in reverse order, so the server outlives the hosted page that was
    // loaded from it.
    kvtest::TestHttpServer server_;
    pagetest::HostedPage host_;
    Page* page_ = nullptr;
    RecordingPush push_;
    RecordingPasswords passwords_;
};

void TestPageCalls::initTestCase()
{
    QVERIFY(server_.start());
    // The test pages are the administrator's own sites.
    kvtest::trustSites({server_.url("/")});
    // The page's listener writes each delivery as "code:data" into got, and the tests join the
    // entries with '|'. It looks got up by name at each call, so init() can replace the array
    // without a reload.
    server_.route("/app.html", kvtest::HttpResponse::text(
                                   "<html><body><script>window.got = [];"
                                   "window.listen = function (e) { got.push(e.code + ':' + e.data); };"
                                   "</script>app</body></html>",
                                   200, "text/html"));
    page_ = host_.open(server_.url("/app.html"), QSize(600, 400));
    // A failure here makes Qt Test skip the test functions, which all need the loaded page.
    QVERIFY(host_.ready());
}

// Qt Test runs this before each test function and again before each data row, so rows can't see
// each other's calls.
void TestPageCalls::init()
{
    // The recorders are reset by assignment, which keeps their addresses the same for the pointers
    // handed over below.
    push_ = RecordingPush();
    passwords_ = RecordingPasswords();
    Page::SetPushService(&push_);
    Page::SetPasswordService(&passwords_);
    js("got = []; true");
}

void TestPageCalls::cleanup()
{
    // The recorders are destroyed before host_, as they are declared after it, so the pointers to
    // them are taken back while both still exist.
    Page::SetPushService(nullptr);
    Page::SetPasswordService(nullptr);
    }

// A page call, then a second one that marks its end: calls reach the browser in order.
void TestPageCalls::callPage(const QString& script)
{
    // The size check also keeps last() from being called on an empty list. With 0 calls before, a
    // publish makes 1 and the mark makes 2; removing the mark leaves the 1 call that the test
    // counts.
    const int before = push_.calls.size();
    // The mark is in the same script as the call under test, so a call that throws in the page
    // also stops the mark, and the wait below runs out.
    js(script + "; QClient.KTPNSClearMsg('end-mark'); true");
    QVERIFY(QTest::qWaitFor([&] {
        return push_.calls.size() > before && push_.calls.last().op == QLatin1String("clear:end-mark");
    }, kWaitMs));
    push_.calls.removeLast();
}

void TestPageCalls::publish_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("published");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("body");
    // The single quotes belong to the value: rows hold JavaScript source, which publish() pastes
    // between the brackets of the call.
    const QString h = QStringLiteral(R"('{"clientIds":"c1,c2","webAppId":"app1"}')");
    // The same header as it must appear in the body: as a nested JSON object, not as the string
    // the page passed.
    const QString hb = QStringLiteral(R"("header":{"clientIds":"c1,c2","webAppId":"app1"})");
    // The text travels as the Base64 of its UTF-8 bytes: "hi 你" is 6 bytes and becomes "aGkg5L2g".
    const QString d = QStringLiteral("\"data\":\"%1\"").arg(QString::fromLatin1(QByteArray("hi 你").toBase64()));
    // The body is compared as text, so the order of data and header and the missing spaces count
    // too.
    QTest::newRow("two") << "'hi 你', " + h << true << "korvanta_web_msg" << "" << 0 << "{" + d + "," + hb + "}";
    QTest::newRow("three, topic") << "'hi 你', '', 'news'" << true << "news" << "" << 0 << "{" + d + "}";
    // With four arguments the last two are host and port, and the topic falls back to the default.
    QTest::newRow("four, server") << "'hi 你', '', 'broker.test', 1884" << true << "korvanta_web_msg"
                                  << "broker.test" << 1884 << "{" + d + "}";
    // With five, the topic stands before the host. An empty one means the default, and a port
    // given as a string is converted.
    QTest::newRow("five") << "'hi 你', '', '', 'broker.test', '1885'" << true << "korvanta_web_msg" << "broker.test"
                          << 1885 << "{" + d + "}";
    // A header that can't be parsed doesn't stop the message; it goes out without a header.
    QTest::newRow("header not JSON") << "'hi 你', '{oops'" << true << "korvanta_web_msg" << "" << 0 << "{" + d + "}";
    // 512 characters is the longest data accepted, and the next row is one over. The null body
    // tells publish() to skip the comparison of the text.
    QTest::newRow("512 data") << "'x'.repeat(512), ''" << true << "korvanta_web_msg" << "" << 0 << QString();
    QTest::newRow("513 data") << "'x'.repeat(513), ''" << false << "" << "" << 0 << "";
    // The header has a length limit of its own: the data here is a single character, yet nothing
    // is published.
    QTest::newRow("513 header") << "'x', ' '.repeat(513)" << false << "" << "" << 0 << "";
    QTest::newRow("one argument") << "'x'" << false << "" << "" << 0 << "";
}

void TestPageCalls::publish()
{
    QFETCH(QString, call);
    QFETCH(bool, published);
    QFETCH(QString, topic);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, body);
    callPage("QClient.KTPNSPublish(" + call + ")");
    if (!published) {
        // callPage() has already seen the end mark, so an empty list means the call was refused
        // and not that it is late.
        QVERIFY(push_.calls.isEmpty());
        return;
    }
    QCOMPARE(push_.calls.size(), 1);
    const PushCall& c = push_.calls.at(0);
    QCOMPARE(QString::fromStdString(c.publish.topic), topic);
    QCOMPARE(QString::fromStdString(c.host), host);
    QCOMPARE(c.port, port);
    // sendTime is in whole seconds since the epoch; the minute of slack covers a slow run.
    QVERIFY(qAbs(c.publish.sendTime - QDateTime::currentSecsSinceEpoch()) < 60);
    if (!body.isEmpty())
        QCOMPARE(QString::fromUtf8(c.publish.body), body);
    // Only the row with a valid header contains "app1". Its two values must also be copied into
    // fields of their own, beside the body.
    if (body.contains("app1")) {
        QCOMPARE(c.publish.clientIds, std::string("c1,c2"));
        QCOMPARE(c.publish.webAppId, std::string("app1"));
    }
}

void TestPageCalls::subscribe_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("topics"); // empty: nothing subscribed
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("webAppId");
    // The listener is the last argument in each accepted form, and what stands before it is read
    // by the number of arguments.
    QTest::newRow("one: the listener, default topic") << "listen" << QStringList{"korvanta_web_msg"} << "" << 0 << "";
    QTest::newRow("two: default topic") << "'app1', listen" << QStringList{"korvanta_web_msg"} << "" << 0 << "app1";
    QTest::newRow("three: the topic") << "'app1', 'alerts', listen" << QStringList{"alerts"} << "" << 0 << "app1";
    // Topics are split at semicolons and empty parts are dropped: "a;;b" gives a and b, as does
    // "a;b;" in the next row.
    QTest::newRow("four") << "'app1', 'a;;b', 'broker.test', listen" << QStringList{"a", "b"} << "broker.test" << 0
                          << "app1";
    QTest::newRow("five") << "'app1', 'a;b;', 'broker.test', 1884, listen" << QStringList{"a", "b"} << "broker.test"
                          << 1884 << "app1";
    // An empty string is no listener, so the call has no effect, although an application id is
    // given.
    QTest::newRow("empty listener") << "'app1', ''" << QStringList{} << "" << 0 << "";
    QTest::newRow("none") << "" << QStringList{} << "" << 0 << "";
}

void TestPageCalls::subscribe()
{
    QFETCH(QString, call);
    QFETCH(QStringList, topics);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, webAppId);
    callPage("QClient.KTPNSSubscribe(" + call + ")");
    if (topics.isEmpty()) {
        QVERIFY(push_.calls.isEmpty());
        return;
    }
    QCOMPARE(push_.calls.size(), 1);
    const PushCall& c = push_.calls.at(0);
    QCOMPARE(c.topics, topics);
    QCOMPARE(QString::fromStdString(c.host), host);
    QCOMPARE(c.port, port);
    QCOMPARE(c.sub.webAppId, webAppId);
    QCOMPARE(c.sub.page, page_);
    // The subscription carries the page and its address, so a message that arrives later can be
    // tied to the place that asked for it.
    QCOMPARE(c.sub.url, page_->GetUrl());
    QVERIFY(!c.sub.callback.isEmpty());
    // receivedMessages() calls this handler directly, in the place of the manager.
    QVERIFY(c.sub.handler);
}

void TestPageCalls::unsubscribe_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("topics");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // Unlike subscribing, a call without arguments does something: it leaves the default topic.
    // Each row here therefore expects exactly one call.
    QTest::newRow("none: default topic") << "" << QStringList{"korvanta_web_msg"} << "" << 0;
    QTest::newRow("one") << "'a;b'" << QStringList{"a", "b"} << "" << 0;
    // With two arguments the port comes first and then the host, while the three-argument form is
    // topic, host, port.
    QTest::newRow("two: port, host") << "1884, 'broker.test'" << QStringList{"korvanta_web_msg"} << "broker.test"
                                     << 1884;
    QTest::newRow("three") << "'x', 'broker.test', 1885" << QStringList{"x"} << "broker.test" << 1885;
}

void TestPageCalls::unsubscribe()
{
    QFETCH(QString, call);
    QFETCH(QStringList, topics);
    QFETCH(QString, host);
    QFETCH(int, port);
    callPage("QClient.KTPNSUnsubcribe(" + call + ")");
    QCOMPARE(push_.calls.size(), 1);
    // The kind is checked because unsubscribing by frame or by page would be recorded in the same
    // list.
    QCOMPARE(push_.calls.at(0).op, QStringLiteral("unsub"));
    QCOMPARE(push_.calls.at(0).topics, topics);
    QCOMPARE(QString::fromStdString(push_.calls.at(0).host), host);
    QCOMPARE(push_.calls.at(0).port, port);
}

void TestPageCalls::clientIdAndUsers()
{
    callPage("QClient.KTPNSGetClientId(listen, 'extra')");
    callPage("QClient.KTPNSGetClientId(listen)");
    // Two requests but one expected answer: the form with an extra argument gets none. The 0
    // before the colon is the code passed to the listener.
    QTRY_COMPARE_WITH_TIMEOUT(js("got.join('|')").toString(), QStringLiteral("0:client-7"), kWaitMs);
    callPage("QClient.KTPNSUserLogin('u1')");
    QVERIFY(push_.calls.isEmpty()); // only in user mode
    push_.userMode = true;
    // Both calls are in one script, so this checks their order as well; callPage() has removed its
    // own mark before the count.
    callPage("QClient.KTPNSUserLogin('u1'); QClient.KTPNSClearMsg('u1')");
    QCOMPARE(push_.calls.size(), 2);
    QCOMPARE(push_.calls.at(0).op, QStringLiteral("login:u1"));
    QCOMPARE(push_.calls.at(1).op, QStringLiteral("clear:u1"));
}

void TestPageCalls::receivedMessages_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("viewed");
    // What the listener must record, as "code:data"; an empty string means the message must be
    // held back.
    QTest::addColumn<QString>("delivered");
    const QByteArray data = QByteArray("检查 ok").toBase64();
    QTest::newRow("plain") << QByteArray("{\"data\":\"" + data + "\"}") << 0 << false << "0:检查 ok";
    // The test subscribes as app1. A message that names this application, or none as in the row
    // above, gets through; one that names app2 doesn't.
    QTest::newRow("own app") << QByteArray("{\"header\":{\"webAppId\":\"app1\"},\"data\":\"" + data + "\"}") << 0
                             << false << "0:检查 ok";
    QTest::newRow("other app") << QByteArray("{\"header\":{\"webAppId\":\"app2\"},\"data\":\"" + data + "\"}") << 0
                               << false << "";
    // A header of type 1 keeps the message from the page even though its data is valid.
    QTest::newRow("type 1") << QByteArray("{\"header\":{\"type\":1},\"data\":\"" + data + "\"}") << 0 << false << "";
    QTest::newRow("no data") << QByteArray("{\"header\":{}}") << 0 << false << "";
    QTest::newRow("not JSON") << QByteArray("nope") << 0 << false << "";
    // A viewed message is passed on as it is: its payload is neither parsed as JSON nor decoded
    // from Base64.
    QTest::newRow("opened from the centre") << QByteArray("raw text") << 0 << true << "0:raw text";
    // With a code other than 0 the listener gets the error text in place of the payload, which is
    // empty here.
    QTest::newRow("error") << QByteArray() << -3 << false << "-3:lost";
}

void TestPageCalls::receivedMessages()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, code);
    QFETCH(bool, viewed);
    QFETCH(QString, delivered);
    callPage("QClient.KTPNSSubscribe('app1', 'alerts', listen)");
    QCOMPARE(push_.calls.size(), 1);
    // A copy, so it doesn't depend on the recorder's list staying unchanged.
    const PagePushService::Subscription sub = push_.calls.at(0).sub;
    PagePushService::Received message;
    message.code = code;
    message.payload = payload.toStdString();
    message.errorText = "lost";
    message.viewed = viewed;
    sub.handler(message, sub);
    // A marker message after it: delivery is in order, so once the marker is there the first
    // one had its chance.
    PagePushService::Received marker;
    // The marker has no header, like the "plain" row, so the rules that hold back other messages
    // don't apply to it.
    marker.payload = "{\"data\":\"" + QByteArray("end").toBase64().toStdString() + "\"}";
    sub.handler(marker, sub);
    QTRY_VERIFY_WITH_TIMEOUT(js("got.join('|')").toString().endsWith("0:end"), kWaitMs);
    // For "plain" this gives "0:检查 ok|0:end"; for "other app" only "0:end", which proves that the
    // first message was dropped.
    const QString expected = delivered.isEmpty() ? QStringLiteral("0:end") : delivered + "|0:end";
    QCOMPARE(js("got.join('|')").toString(), expected);
}

void TestPageCalls::userModeNeedsTheLoggedInUser()
{
    // User mode and the current user are set before the page subscribes and stay the same for all
    // three messages.
    push_.userMode = true;
    push_.user = QStringLiteral("u1");
    callPage("QClient.KTPNSSubscribe('app1', listen)");
    const PagePushService::Subscription sub = push_.calls.at(0).sub;
    auto send = [&](const QByteArray& header, const QByteArray& text) {
        PagePushService::Received m;
        // The header fragment brings its own trailing comma, so an empty one still leaves valid
        // JSON. The last message becomes {"header":{"userId":"u1"},"data":"bWluZQ=="}.
        m.payload = ("{" + header + "\"data\":\"" + text.toBase64() + "\"}").toStdString();
        sub.handler(m, sub);
    };
    send("", "no user");
    send("\"header\":{\"userId\":\"u2\"},", "other user");
    // Sent last, so it doubles as the end marker: had either earlier message been delivered, it
    // would stand before "0:mine".
    send("\"header\":{\"userId\":\"u1\"},", "mine");
    QTRY_COMPARE_WITH_TIMEOUT(js("got.join('|')").toString(), QStringLiteral("0:mine"), kWaitMs);
}

void TestPageCalls::passwordEvents_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QStringList>("pending");
    QTest::addColumn<QList<bool>>("popup"); // showSavePasswordPopup's two flags, or none
    const QString f = QStringLiteral("http://login.test/form");
    // A changed field and a submitted form both leave the same pending entry; only the second flag
    // of the signal tells them apart.
    QTest::newRow("changed") << "savePassword.usernamePasswordChanged" << QVariantList{"ann", "s3cret", f}
                             << QStringList{f + "|ann"} << QList<bool>{true, false};
    // Without a password there is nothing to save, so neither an entry nor a signal may follow.
    QTest::newRow("changed, empty password") << "savePassword.usernamePasswordChanged" << QVariantList{"ann", "", f}
                                             << QStringList{} << QList<bool>{};
    QTest::newRow("submitted") << "savePassword.formSubmitFuncName" << QVariantList{"ann", "s3cret", f}
                               << QStringList{f + "|ann"} << QList<bool>{true, true};
    // The address is the third argument, and an event without it is ignored.
    QTest::newRow("too few") << "savePassword.formSubmitFuncName" << QVariantList{"ann", "s3cret"} << QStringList{}
                             << QList<bool>{};
    // The method name must have exactly two parts around one dot; this row has one part and the
    // next has three.
    QTest::newRow("no dot") << "savePassword" << QVariantList{"ann", "s3cret", f} << QStringList{} << QList<bool>{};
    QTest::newRow("two dots") << "savePassword.usernamePasswordChanged.x" << QVariantList{"ann", "s3cret", f}
                              << QStringList{} << QList<bool>{};
}

void TestPageCalls::passwordEvents()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(QStringList, pending);
    QFETCH(QList<bool>, popup);
    QSignalSpy shown(page_, &Page::showSavePasswordPopup);
    // The event is handed straight to the page object, so no form or page script is needed.
    page_->framePasswordChanging(1, 0, method, arguments);
    QCOMPARE(passwords_.pending, pending);
    // An empty list stands for "no signal", and the flags are read only when there are two of
    // them.
    if (popup.isEmpty()) {
        QCOMPARE(shown.count(), 0);
    } else {
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toBool(), popup.at(0));
        QCOMPARE(shown.at(0).at(1).toBool(), popup.at(1));
    }
}

void TestPageCalls::navigationResetsThePendingState()
{
    QSignalSpy shown(page_, &Page::showSavePasswordPopup);
    // Called directly with the new address, so the page doesn't really navigate and stays loaded
    // for the checks below.
    page_->dealPasswordRquest(QStringLiteral("http://login.test/next"));
    QCOMPARE(passwords_.states, QList<int>{0});
    QCOMPARE(passwords_.dropped, QStringList{"http://login.test/next"});
    QCOMPARE(shown.count(), 1);
    // The first flag is true for the password events above and false here, which is how a listener
    // tells the two cases apart.
    QCOMPARE(shown.at(0).at(0).toBool(), false);

    // Scrolling closes the drop-down; a click on the fields offers the saved ones.
    QWidget popup;
    // Shown first, since the check after the scroll would otherwise pass without the page doing
    // anything. The widget lives on the stack, so the page may hide or close it but must not
    // delete it.
    popup.show();
    passwords_.popup = &popup;
    page_->framePasswordChanging(1, 0, "savePassword.gPageScroll", {});
    QVERIFY(!popup.isVisible());
    // There has to be at least one saved entry for the page to have something to offer.
    passwords_.credentials = QVariantList{"ann"};
    // The numbers are x, y, width and height of the field within the page, followed by the form's
    // address. The width of 5000 is far beyond the view on purpose.
    page_->framePasswordChanging(1, 0, "savePassword.clickedUsernameAndPasswordInput",
                                 {10, 20, 5000, 30, "http://login.test/form"});
    QCOMPARE(passwords_.asked, QStringList{"http://login.test/form"});
    QCOMPARE(passwords_.shown.size(), 1);
    // The event gives positions within the view, while the drop-down is placed on the screen.
    const QPoint origin = page_->cefViewWidget()->mapToGlobal(QPoint(10, 20));
    QCOMPARE(passwords_.shown.at(0).topLeft(), origin);
    // Cut at the view's right edge.
    QCOMPARE(passwords_.shown.at(0).right(), page_->cefViewWidget()->mapToGlobal(QPoint(0, 0)).x() +
                                                  page_->cefViewWidget()->width() - 1);
    QCOMPARE(passwords_.heights.at(0), 30);
}

int main(int argc, char** argv)
{
    // Qt reads this attribute when the application object is created, so it has to be set before
    // that.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Installed before the application and any page exist. Each call of the factory makes a new
    // render app, owned by the returned CefRefPtr.
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    // Created after the application and so destroyed before it, because the test object holds the
    // hosted page and Qt widgets need a living QApplication.
    TestPageCalls t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_pagecalls.moc"
