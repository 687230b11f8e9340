// MqttClientManager against a real mosquitto broker, with recording page handlers.
#include "AllMsgFrm.h"
#include "LogCapture.h"
#include "MessagesFixture.h"
#include "TestMqttBroker.h"

#include <QSignalSpy>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using fixture::PageRecorder;

namespace {

// The manager subscribes to both topics by itself, so they have a record even when no page has
// asked for them.
const std::string kAppTopic = "korvanta_app_msg";
const std::string kWebTopic = "korvanta_web_msg";

// Builds a message as the centre expects it: a JSON header and a base64 body. Fields without a
// value are left out, not sent empty. The title is put in unescaped, so it must not contain quotes
// or backslashes.
QByteArray reminder(const QString &title, int type = 1, const QString &webAppId = QString(),
                    const QString &userId = QString())
{
    QByteArray header = "{\"needReminder\":1,\"type\":" + QByteArray::number(type) + ",\"title\":\"" + title.toUtf8() + "\"";
    if (!webAppId.isEmpty())
        header += ",\"webAppId\":\"" + webAppId.toUtf8() + "\"";
    if (!userId.isEmpty())
        header += ",\"userId\":\"" + userId.toUtf8() + "\"";
    return "{\"header\":" + header + "},\"data\":\"" + QByteArray("body of " + title.toUtf8()).toBase64() + "\"}";
}

// Connections of this machine still waiting for the peer's answer to their SYN, towards port.
int connectsWaitingFor(int port)
{
    // Linux lists its IPv4 TCP sockets here, one per line. If the file cannot be opened, the
    // result is -1, which fails the callers' checks for more than 0.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray peer = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Field 2 is the remote address and field 3 the state, where 02 is SYN_SENT. The heading
        // line does not match the peer and drops out.
        if (fields.size() > 3 && fields.at(2) == peer && fields.at(3) == "02")
            ++count;
    }
    return count;
}

} // namespace

// Every test gets its own broker, and most create the manager through makeManager() once the
// settings are right. Pages are played by PageRecorder handlers, whose deliveries the tests count.
// Messages arrive on the client's thread and reach the pages on the GUI thread, so the checks on
// pages mostly wait with QTRY macros.
class TestMqttClientManager : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noBrokerNoClient();
    void silentBrokerDoesNotHoldTheClient();
    void hostAndPortResolution_data();
    void hostAndPortResolution();
    void oneRecordPerFrameAndCallback_data();
    void oneRecordPerFrameAndCallback();
    void unreachableBrokerKeepsRecords();
    void unsubscribeKeepsSharedTopic();
    void closedFrameOrPageGetsNothing();
    void errorReachesPagesNotCentre();
    void wildcardFiltersMatch();
    void publishArrivesByteForByte();
    void centreRouting_data();
    void centreRouting();
    void brokerKilledAndRestarted();
    void offlineMessages_data();
    void offlineMessages();

private:
    std::unique_ptr<MqttClientManager> makeManager(bool userMode = false, int notReceiveOffline = 1);
    // Looked up anew on each call because tests replace the manager; it can be null, which
    // waitSubscribed() allows for.
    MqttClient *client() const { return manager_->clientForTesting("127.0.0.1", broker_->port()); }
    // The broker confirmed topic for the manager's client.
    bool waitSubscribed(const std::string &topic)
    {
        // A message published before the broker has confirmed the subscription would not reach the
        // client, so tests wait here first. qWaitFor keeps the event loop running meanwhile.
        return QTest::qWaitFor([&]() { return client() && client()->isSubscribed(topic); }, 10000);
    }

    std::unique_ptr<kvtest::TestMqttBroker> broker_;
    std::unique_ptr<MqttClientManager> manager_;
    PageRecorder pages_;
};

void TestMqttClientManager::init()
{
    // The broker comes first because its port goes into the settings below.
    broker_.reset(new kvtest::TestMqttBroker());
    QVERIFY(broker_->start());
    fixture::setAppMode(fixture::brokerAppMode(broker_->port()));
    fixture::closeStore(true);
    pages_.clear();
}

void TestMqttClientManager::cleanup()
{
    // The manager goes before the broker. The other way round, its client would see the connection
    // break and report an error to the pages.
    manager_.reset();
    broker_.reset();
    fixture::closeStore(true);
}

// The settings are written before the manager is constructed, since it takes the broker's address
// from them at that point. By default there is no user mode and notReceiveOffline is 1, the clean
// session of offlineMessages_data.
std::unique_ptr<MqttClientManager> TestMqttClientManager::makeManager(bool userMode, int notReceiveOffline)
{
    fixture::setAppMode(fixture::brokerAppMode(broker_->port(), userMode, notReceiveOffline));
    return std::unique_ptr<MqttClientManager>(new MqttClientManager());
}

void TestMqttClientManager::noBrokerNoClient()
{
    // Replaces the broker settings that init() has just made, so the manager finds no host.
    fixture::setAppMode({});
    kvtest::LogCapture log;
    manager_.reset(new MqttClientManager());
    QCOMPARE(manager_->getClientId(), std::string());
    manager_->subTopic({"t"}, pages_.record(1, 1, "cb"));
    // Without a host the subscription is dropped and not kept for later, unlike with a broker that
    // is merely unreachable.
    QVERIFY(manager_->recordsForTesting("t").isEmpty());
    QVERIFY(log.contains("Message server host is not config!"));
}

void TestMqttClientManager::silentBrokerDoesNotHoldTheClient()
{
    // A listener whose queue is full never answers a connect: like a broker behind a firewall.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one at bind(); getsockname() then reads it
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    QCOMPARE(::listen(listener, 0), 0);
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::vector<int> fillers;
    // Four connects are more than a queue of length 0 takes, so some of them stay unanswered. They
    // are non-blocking, as a blocking one would hang this test.
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
        fillers.push_back(fd);
    }
    const int port = ntohs(address.sin_port);
    // Once a filler is waiting, the queue is known to be full. The number is kept so that the
    // client's own attempt shows up as an increase.
    QTRY_VERIFY(connectsWaitingFor(port) > 0);
    const int waiting = connectsWaitingFor(port);
    QElapsedTimer timer;
    {
        MqttClient client;
        // init() succeeds although no connection is made; it must not wait for the broker's
        // answer.
        QVERIFY(client.init("127.0.0.1", true, "silent", port, 60));
        // The client's own connect hangs like the fillers' do.
        QTRY_VERIFY(connectsWaitingFor(port) > waiting);
        QVERIFY(!client.isConnected());
        // Started as the last statement of the block, so the time measured is that of the client's
        // destructor. The kernel goes on trying such a connect for much longer than the 2 seconds
        // allowed.
        timer.start();
    }
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
}

void TestMqttClientManager::hostAndPortResolution_data()
{
    QTest::addColumn<QString>("settingHost");
    QTest::addColumn<QString>("settingPort");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("resolved");
    QTest::addColumn<QString>("expectedHost");
    QTest::addColumn<int>("expectedPort");
    // The order of choice is the caller's value, then the setting, then port 1883. A port of 0 or
    // below counts as not given, in the call as well as in the setting: -3 with setting "0" ends
    // at 1883.
    QTest::newRow("caller's values") << "10.0.0.1" << "1884" << "h" << 1000 << true << "h" << 1000;
    QTest::newRow("settings fill in") << "s" << "1884" << "" << 0 << true << "s" << 1884;
    QTest::newRow("default port") << "s" << "0" << "h" << -3 << true << "h" << 1883;
    QTest::newRow("negative setting") << "s" << "-5" << "h" << 0 << true << "h" << 1883;
    // Without a host the function returns false and leaves the caller's port 5 as it was.
    QTest::newRow("no host anywhere") << "" << "1884" << "" << 5 << false << "" << 5;
}

void TestMqttClientManager::hostAndPortResolution()
{
    QFETCH(QString, settingHost);
    QFETCH(QString, settingPort);
    QFETCH(QString, host);
    QFETCH(int, port);
    fixture::setAppMode({{"MsgServiceIp", settingHost}, {"MsgServicePort", settingPort}});
    // Host and port are passed by reference and overwritten with the result, so the test works on
    // copies of the row's values.
    std::string h = host.toStdString();
    int p = port;
    QTEST(MqttClientManager::dealMsgServiceHostPort(h, p), "resolved");
    QTEST(QString::fromStdString(h), "expectedHost");
    QTEST(p, "expectedPort");
}

void TestMqttClientManager::oneRecordPerFrameAndCallback_data()
{
    QTest::addColumn<QString>("secondCallback");
    QTest::addColumn<bool>("explicitAddress");
    QTest::addColumn<int>("records");
    // A record is told apart by frame and callback: repeating the same pair adds nothing, while a
    // second callback in the same frame gets its own record.
    QTest::newRow("same callback") << "cb1" << false << 1;
    QTest::newRow("same callback, address given") << "cb1" << true << 1;
    QTest::newRow("two callbacks") << "cb2" << false << 2;
}

void TestMqttClientManager::oneRecordPerFrameAndCallback()
{
    QFETCH(QString, secondCallback);
    QFETCH(bool, explicitAddress);
    QFETCH(int, records);
    manager_ = makeManager();
    QVERIFY(!manager_->getClientId().empty());
    manager_->subTopic({"topic/a"}, pages_.record(3, 7, "cb1"));
    MqttClientManager::FrameSubInfo second = pages_.record(3, 7, secondCallback);
    // This is the address the manager would use anyway, so writing it out must not lead to a
    // second record.
    if (explicitAddress) {
        second.host = "127.0.0.1";
        second.port = broker_->port();
    }
    manager_->subTopic({"topic/a"}, second);
    QCOMPARE(manager_->recordsForTesting("topic/a").size(), records);
    QVERIFY(waitSubscribed("topic/a"));
    QVERIFY(broker_->publish("topic/a", "m1"));
    QTRY_COMPARE_WITH_TIMEOUT(pages_.deliveries().size(), records, 10000);
    // In the rows where both callbacks are cb1 the two checks look at the same count, so a message
    // delivered twice would fail here.
    QCOMPARE(pages_.count("cb1", "m1"), 1);
    QCOMPARE(pages_.count(secondCallback, "m1"), 1);
    // The message comes in on the client's thread, but page handlers must run on the GUI thread.
    for (const fixture::Delivery &d : pages_.deliveries())
        QVERIFY(d.onGuiThread);
}

void TestMqttClientManager::unreachableBrokerKeepsRecords()
{
    // Nothing listens on the port yet.
    broker_.reset(new kvtest::TestMqttBroker());
    // The port is reserved before the manager is created because the manager's settings need it;
    // the broker must later start on that same port.
    const int port = broker_->reservePort();
    manager_ = makeManager();
    // Retries every 100 ms, so the client is back well within the waits below.
    manager_->setReconnectIntervalForTesting(100);
    manager_->subTopic({"late"}, pages_.record(1, 1, "early"));
    QCOMPARE(manager_->recordsForTesting("late").size(), 1);
    QVERIFY(client());
    QVERIFY(!client()->isConnected());
    QVERIFY(broker_->start());
    QCOMPARE(broker_->port(), port);
    // Depending on timing, this comes before or after the client has reconnected; both subscribers
    // must get the message either way.
    manager_->subTopic({"late"}, pages_.record(2, 2, "later"));
    QVERIFY(waitSubscribed("late"));
    QVERIFY(broker_->publish("late", "hello"));
    QTRY_COMPARE_WITH_TIMEOUT(pages_.count("early", "hello"), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(pages_.count("later", "hello"), 1, 10000);
}

void TestMqttClientManager::unsubscribeKeepsSharedTopic()
{
    manager_ = makeManager();
    manager_->subTopic({"shared", kWebTopic}, pages_.record(1, 10, "a"));
    manager_->subTopic({"shared", kWebTopic}, pages_.record(1, 11, "b"));
    QVERIFY(waitSubscribed("shared"));
    // Only record a goes. Record b still needs the topic, so the client must stay subscribed at
    // the broker.
    manager_->unSubTopic({"shared"}, 1, 10, std::string(), 0);
    QCOMPARE(manager_->recordsForTesting("shared").size(), 1);
    QVERIFY(broker_->publish("shared", "still"));
    QTRY_COMPARE_WITH_TIMEOUT(pages_.count("b", "still"), 1, 10000);
    QCOMPARE(pages_.count("a"), 0);
    QVERIFY(client()->isSubscribed("shared"));

    // Takes away the last record of "shared", which ends that subscription. On the web topic there
    // were three records: a, b and the manager's own. This call removes b, the next one removes a,
    // and one is left.
    manager_->unSubTopic({"shared", kWebTopic}, 1, 11, std::string(), 0);
    manager_->unSubTopicByFrame(1, 10);
    QVERIFY(manager_->recordsForTesting("shared").isEmpty());
    QVERIFY(!client()->isSubscribed("shared"));
    // The manager's own records keep its topics at the broker.
    QCOMPARE(manager_->recordsForTesting(kWebTopic).size(), 1);
    QVERIFY(client()->isSubscribed(kWebTopic));
    QVERIFY(client()->isSubscribed(kAppTopic));
}

void TestMqttClientManager::closedFrameOrPageGetsNothing()
{
    manager_ = makeManager();
    // No Page exists at this address. The pointer serves only as a mark to find the record by, so
    // it must be compared and never followed.
    Page *page = reinterpret_cast<Page *>(quintptr(0x1000));
    manager_->subTopic({kWebTopic}, pages_.record(4, 40, "frame"));
    manager_->subTopic({kWebTopic}, pages_.record(5, 50, "page", QString(), page));
    manager_->subTopic({kWebTopic}, pages_.record(6, 60, "stays"));
    QVERIFY(waitSubscribed(kWebTopic));
    // The manager's own record sees the message on the client's thread; the pages' deliveries are
    // then waiting for the GUI thread, which is kept busy here until the frame and the page are gone.
    QSignalSpy ownRecord(manager_.get(), &MqttClientManager::revAppMsg);
    QVERIFY(broker_->publish(QString::fromStdString(kWebTopic), "late"));
    QElapsedTimer timer;
    timer.start();
    // Sleeps on purpose instead of using qWait(), which would run the event loop and hand the
    // message to the pages before they are closed.
    while (ownRecord.count() == 0 && timer.elapsed() < 10000)
        QThread::msleep(5);
    QCOMPARE(ownRecord.count(), 1);
    manager_->unSubTopicByFrame(4, 40);
    manager_->unSubTopicByPage(page);
    // Once "stays" has its message, the waiting deliveries have been worked off, so the zero
    // counts at the end mean dropped and not merely late.
    QTRY_COMPARE_WITH_TIMEOUT(pages_.count("stays", "late"), 1, 10000);
    QVERIFY(broker_->publish(QString::fromStdString(kWebTopic), "next"));
    QTRY_COMPARE_WITH_TIMEOUT(pages_.count("stays", "next"), 1, 10000);
    QCOMPARE(pages_.count("frame"), 0);
    QCOMPARE(pages_.count("page"), 0);
}

void TestMqttClientManager::errorReachesPagesNotCentre()
{
    manager_ = makeManager();
    manager_->subTopic({"t/err"}, pages_.record(1, 1, "cb"));
    QVERIFY(waitSubscribed("t/err"));
    // Set up before the broker is killed, so a change of the unread number caused by the error
    // would be seen.
    QSignalSpy counts(manager_->msgWindow(), &AllMsgFrm::unreadMsgCountChanged);
    kvtest::LogCapture log;
    broker_->kill();
    QTRY_COMPARE_WITH_TIMEOUT(pages_.count("cb"), 1, 10000);
    const fixture::Delivery d = pages_.deliveries().at(0);
    QCOMPARE(d.rev.code, int(MqttClient::kConnectionLost));
    QCOMPARE(d.rev.topic, std::string("t/err"));
    QVERIFY(!d.rev.errorText.empty());
    // The centre's topics got the same error; it logs and drops it.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("MqttClientManager::dealToRevAppMsg"), 10000);
    QCOMPARE(fixture::rowCount(), 0);
    QCOMPARE(counts.count(), 0);
}

void TestMqttClientManager::wildcardFiltersMatch()
{
    manager_ = makeManager();
    // The # takes everything below w, while + stands for exactly one level: w/7/bed fits both
    // filters, w/7/chair only the first.
    manager_->subTopic({"w/#"}, pages_.record(1, 1, "wild"));
    manager_->subTopic({"w/+/bed"}, pages_.record(1, 2, "level"));
    // The broker sends a copy for each matching filter; each subscriber hears a message once.
    manager_->subTopic({"w/sentinel"}, pages_.record(1, 3, "exact"));
    QVERIFY(waitSubscribed("w/#"));
    QVERIFY(waitSubscribed("w/+/bed"));
    QVERIFY(waitSubscribed("w/sentinel"));
    QVERIFY(broker_->publish("w/x", "x"));
    QVERIFY(broker_->publish("w/7/bed", "bed"));
    QVERIFY(broker_->publish("w/7/chair", "chair"));
    QVERIFY(broker_->publish("other/7", "other"));
    // Published last. The broker keeps the order, so when this one has arrived the earlier
    // messages have too, and the exact counts below can be trusted.
    QVERIFY(broker_->publish("w/sentinel", "s"));
    QTRY_COMPARE_WITH_TIMEOUT(pages_.count("exact", "s"), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(pages_.count("wild", "s"), 1, 10000);
    QCOMPARE(pages_.count("wild", "x"), 1);
    QCOMPARE(pages_.count("wild", "bed"), 1);
    QCOMPARE(pages_.count("level", "bed"), 1);
    QCOMPARE(pages_.count("wild", "chair"), 1);
    // Four for wild (x, bed, chair, s), one for level (bed) and one for exact (s). The message on
    // other/7 reaches nobody.
    QCOMPARE(pages_.deliveries().size(), 6);
}

void TestMqttClientManager::publishArrivesByteForByte()
{
    manager_ = makeManager();
    // An outside subscriber that ends after one message, so the bytes are checked as the broker
    // passes them on and not as the client would read them back.
    std::unique_ptr<QProcess> sub = broker_->subscribe("pub/bytes", 1);
    QVERIFY(sub);
    QByteArray bytes("{\"header\":{\"webAppId\":\"a\"},\"data\":\"");
    // The length is given because the text starts with a zero byte: 3 single bytes, 8 characters
    // of " binary " and 3 bytes of one UTF-8 character make 14.
    bytes += QByteArray("\0\x01\xff binary \xe4\xbd\xa0", 14).toBase64() + "\"}";
    // A raw zero byte after the JSON: publishing has to go by the given size, as stopping at the
    // first zero would lose the tail.
    bytes += QByteArray("\0tail", 5);
    MqttClient::PubData data;
    data.topic = "pub/bytes";
    data.webAppId = "a";
    data.clientIds = "c1,c2";
    data.sendTime = 1700000000;
    // The fields set above travel beside the data; the payload must arrive exactly as given here.
    data.setData(bytes.constData(), size_t(bytes.size()));
    manager_->pubData(data, std::string(), 0);
    QVERIFY(sub->waitForFinished(10000));
    const QList<QByteArray> got = kvtest::TestMqttBroker::payloads(sub->readAllStandardOutput());
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.at(0), bytes);
}

void TestMqttClientManager::centreRouting_data()
{
    // The first five columns describe the message and the situation, the last two the outcome:
    // rows in the store, and the number the centre shows for the current user.
    QTest::addColumn<bool>("needReminder");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("subscribed");
    QTest::addColumn<bool>("userMode");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("unread");
    // The current user in user mode is "u1"; without user mode every message is "Korvanta"'s.
    QTest::newRow("notice") << true << 1 << false << false << "" << 1 << 1;
    QTest::newRow("notice of a subscribed app") << true << 1 << true << false << "" << 1 << 1;
    // Together with the next row: a message of type 0 is stored only while no page of its app is
    // subscribed, whereas a notice of type 1 is stored in both cases.
    QTest::newRow("app message, no page") << true << 0 << false << false << "" << 1 << 1;
    QTest::newRow("app message, page open") << true << 0 << true << false << "" << 0 << 0;
    QTest::newRow("no reminder") << false << 0 << false << false << "" << 0 << 0;
    QTest::newRow("no reminder, notice") << false << 1 << false << false << "" << 0 << 0;
    QTest::newRow("user mode, current user's page open") << true << 0 << true << true << "u1" << 0 << 0;
    // The open page belongs to u1, so a message for u2 is stored even without a reminder. It does
    // not count as unread for u1. With no page open, as in the next row, it is dropped.
    QTest::newRow("user mode, other user's page open") << false << 0 << true << true << "u2" << 1 << 0;
    QTest::newRow("user mode, other user, no page") << false << 0 << false << true << "u2" << 0 << 0;
    QTest::newRow("user mode, other user's notice") << false << 1 << true << true << "u2" << 0 << 0;
    QTest::newRow("user mode, reminder for current user") << true << 0 << false << true << "u1" << 1 << 1;
    // A reminder for another user is kept for that user, so there is one row but nothing unread
    // for u1.
    QTest::newRow("user mode, reminder for other user") << true << 1 << false << true << "u2" << 1 << 0;
}

void TestMqttClientManager::centreRouting()
{
    QFETCH(bool, needReminder);
    QFETCH(int, type);
    QFETCH(bool, subscribed);
    QFETCH(bool, userMode);
    QFETCH(QString, userId);
    manager_ = makeManager(userMode);
    if (userMode)
        manager_->userLogin("u1");
    // The page subscribes to another topic than the one used below, so what makes the app count as
    // open is its id "app1", which the header also carries.
    if (subscribed)
        manager_->subTopic({"app/topic"}, pages_.record(1, 1, "cb", "app1"));
    QByteArray header = "{\"needReminder\":" + QByteArray(needReminder ? "1" : "0") + ",\"type\":" +
                        QByteArray::number(type) + ",\"webAppId\":\"app1\"";
    if (!userId.isEmpty())
        header += ",\"userId\":\"" + userId.toUtf8() + "\"";
    const QByteArray payload = "{\"header\":" + header + "},\"data\":\"" + QByteArray("b").toBase64() + "\"}";
    // Called directly and not through the broker, so the result can be checked at once without
    // waiting.
    manager_->dealToRevAppMsg(MqttClient::RevData(0, kAppTopic, payload.toStdString(), "", ""));
    QTEST(fixture::rowCount(), "stored");
    QTEST(manager_->msgWindow()->unreadCount(), "unread");
    // An error record never reaches the centre.
    manager_->dealToRevAppMsg(MqttClient::RevData(-1, kAppTopic, payload.toStdString(), "lost", ""));
    QTEST(fixture::rowCount(), "stored");
}

void TestMqttClientManager::brokerKilledAndRestarted()
{
    manager_ = makeManager();
    // At one try every 200 ms, the limit of 5000 ms further down leaves room for about 25 tries.
    manager_->setReconnectIntervalForTesting(200);
    manager_->subTopic({"page/t"}, pages_.record(1, 1, "cb"));
    QVERIFY(waitSubscribed("page/t"));
    QVERIFY(waitSubscribed(kAppTopic));
    broker_->kill();
    // The client has to notice the loss first; otherwise waitSubscribed() could still see the old
    // subscriptions and return too early.
    QTRY_VERIFY_WITH_TIMEOUT(!client()->isConnected(), 10000);
    QVERIFY(broker_->start());
    QElapsedTimer back;
    back.start();
    QVERIFY(waitSubscribed("page/t"));
    QVERIFY(waitSubscribed(kAppTopic));
    QVERIFY2(back.elapsed() < 5000, "the client came back within a few reconnect ticks");
    // Removes the error the page got when the broker was killed, so that the final count of 2
    // covers only "again" and "sentinel".
    pages_.clear();
    QVERIFY(broker_->publish("page/t", "again"));
    // Goes to the centre's topic, which the page has not subscribed to: it becomes the one stored
    // row and the one unread message.
    QVERIFY(broker_->publish(QString::fromStdString(kAppTopic), reminder("after restart")));
    QVERIFY(broker_->publish("page/t", "sentinel"));
    QTRY_COMPARE_WITH_TIMEOUT(pages_.count("cb", "sentinel"), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(fixture::rowCount(), 1, 10000);
    QCOMPARE(pages_.count("cb", "again"), 1);
    QCOMPARE(pages_.deliveries().size(), 2);
    QCOMPARE(manager_->msgWindow()->unreadCount(), 1);
}

void TestMqttClientManager::offlineMessages_data()
{
    QTest::addColumn<int>("notReceiveOffline");
    QTest::addColumn<int>("rows");
    // A kept session delivers the message sent in the meantime and then the sentinel, which makes
    // 2 rows; a clean session gets only the sentinel.
    QTest::newRow("kept session") << 0 << 2;
    QTest::newRow("clean session") << 1 << 1;
}

void TestMqttClientManager::offlineMessages()
{
    QFETCH(int, notReceiveOffline);
    manager_ = makeManager(false, notReceiveOffline);
    // The subscription must be confirmed before the manager ends, as the broker keeps messages
    // only for topics the session already has.
    QVERIFY(waitSubscribed(kAppTopic));
    // One row to prove that the store itself outlives the restart; it is deleted again below so
    // that only messages from the broker are counted.
    NotifiMessageSerialize::instance()->insertMessage(NotifiMessage());
    // The browser ends; a message comes while it is not running; it starts again.
    manager_.reset();
    fixture::closeStore(false);
    QCOMPARE(fixture::rowCount(), 1);
    NotifiMessageSerialize::instance()->deleteAll();
    // Sent while no manager exists. Whether the broker holds it depends on the session, which MQTT
    // ties to the client id.
    QVERIFY(broker_->publish(QString::fromStdString(kAppTopic), reminder("while away")));
    manager_ = makeManager(false, notReceiveOffline);
    QVERIFY(waitSubscribed(kAppTopic));
    QVERIFY(broker_->publish(QString::fromStdString(kAppTopic), reminder("sentinel")));
    // A held message is delivered before the sentinel, so once the sentinel is stored the row
    // count is final.
    QTRY_COMPARE_WITH_TIMEOUT(fixture::rowCount("title = 'sentinel'"), 1, 10000);
    QTEST(fixture::rowCount(), "rows");
}

// Unlike the store's test, this needs a full GUI application: the manager has a message window,
// and page handlers are expected on the GUI thread.
QTEST_MAIN(TestMqttClientManager)
#include "tst_mqttclientmanager.moc"
