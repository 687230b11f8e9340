// Push messages end to end: real pages subscribe and publish through QClient, the browser's push
// link carries the calls to the real MQTT manager, and Debian's mosquitto with its command-line
// clients is the other side. A reloaded document or a closed tab gets nothing more.

#include "MessagesFixture.h"
#include "PagePushLink.h"
#include "PageTestSupport.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "TrustedTestSites.h"
#include "TestMqttBroker.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
using pagetest::kWaitMs;

const char kApp[] = "<html><body><script>window.got = [];"
                    "window.listen = function (e) { got.push(e.code + ':' + e.data); };"
                    "</script>app</body></html>";

// What a web application's server sends: the text Base64 in "data", for application app1.
QByteArray message(const QByteArray& text)
{
    return "{\"header\":{\"webAppId\":\"app1\"},\"data\":\"" + text.toBase64() + "\"}";
}
} // namespace

class TestPushPages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void subscribedPageReceives();
    void publishReachesSubscriber();
    void reloadedDocumentGetsNothing();
    void closedTabGetsNothing();

private:
    QString got(pagetest::HostedPage& page) { return page.js("got.join('|')").toString(); }
    MqttClient* client() { return MqttClientManager::instance()->clientForTesting("127.0.0.1", broker_.port()); }
    // The broker has confirmed the manager's subscription to topic.
    bool subscribed(const std::string& topic)
    {
        return QTest::qWaitFor([&] { return client() && client()->isSubscribed(topic); }, kWaitMs);
    }
    bool openApp(pagetest::HostedPage& page)
    {
        page.open(server_.url("/app.html"), QSize(500, 300));
        return page.ready();
    }
    kvtest::TestHttpServer server_;
    kvtest::TestMqttBroker broker_;
    PagePushLink link_;
    pagetest::HostedPage host_;
};

void TestPushPages::initTestCase()
{
    QVERIFY(broker_.start());
    // The manager reads the broker's address from the App-mode settings when it is first used.
    fixture::setAppMode(fixture::brokerAppMode(broker_.port()));
    fixture::closeStore(true);
    Page::SetPushService(&link_);
    QVERIFY(server_.start());
    // The test pages are the administrator's own sites.
    kvtest::trustSites({server_.url("/")});
    server_.route("/app.html", kvtest::HttpResponse::text(kApp, 200, "text/html"));
    QVERIFY(openApp(host_));
}

void TestPushPages::init() { host_.js("got = []; true"); }

void TestPushPages::cleanupTestCase()
{
    host_.close();
    Page::SetPushService(nullptr);
}

void TestPushPages::subscribedPageReceives()
{
    host_.js("QClient.KTPNSSubscribe('app1', 'alerts', listen); true");
    QVERIFY(subscribed("alerts"));
    QVERIFY(broker_.publish("alerts", message("hello 你好")));
    QTRY_COMPARE_WITH_TIMEOUT(got(host_), QStringLiteral("0:hello 你好"), kWaitMs);
}

void TestPushPages::publishReachesSubscriber()
{
    std::unique_ptr<QProcess> sub = broker_.subscribe("out", 1);
    QVERIFY(sub);
    host_.js("QClient.KTPNSPublish('hi 你', '{\"clientIds\":\"c1,c2\",\"webAppId\":\"app1\"}', 'out'); true");
    QVERIFY(sub->waitForFinished(kWaitMs));
    const QList<QByteArray> payloads = kvtest::TestMqttBroker::payloads(sub->readAllStandardOutput());
    QCOMPARE(payloads.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(payloads.at(0)).object();
    QCOMPARE(QByteArray::fromBase64(body.value("data").toString().toLatin1()), QByteArray("hi 你"));
    QCOMPARE(body.value("header").toObject().value("webAppId").toString(), QStringLiteral("app1"));
}

void TestPushPages::reloadedDocumentGetsNothing()
{
    host_.js("QClient.KTPNSSubscribe('app1', 'before', listen); window.old = 1; true");
    QVERIFY(subscribed("before"));
    host_.js("location.reload(); true");
    QTRY_VERIFY_WITH_TIMEOUT(host_.js("typeof QClient == 'object' && window.old === undefined").toBool(), kWaitMs);
    // The old document's release ends its subscription, at the broker too.
    QTRY_VERIFY_WITH_TIMEOUT(MqttClientManager::instance()->recordsForTesting("before").isEmpty(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!client()->isSubscribed("before"), kWaitMs);
    // The new document defines the same listener; only its own subscription may reach it.
    host_.js("QClient.KTPNSSubscribe('app1', 'after', listen); true");
    QVERIFY(subscribed("after"));
    QVERIFY(broker_.publish("before", message("stale")));
    QVERIFY(broker_.publish("after", message("fresh")));
    QTRY_VERIFY_WITH_TIMEOUT(got(host_).contains("fresh"), kWaitMs);
    QCOMPARE(got(host_), QStringLiteral("0:fresh"));
}

void TestPushPages::closedTabGetsNothing()
{
    // A second tab on the same topic and listener, closed before the message comes.
    {
        pagetest::HostedPage tab;
        QVERIFY(openApp(tab));
        tab.js("QClient.KTPNSSubscribe('app1', 'shared', listen); true");
        host_.js("QClient.KTPNSSubscribe('app1', 'shared', listen); true");
        QTRY_COMPARE_WITH_TIMEOUT(MqttClientManager::instance()->recordsForTesting("shared").size(), 2, kWaitMs);
        QVERIFY(subscribed("shared"));
        tab.close();
    }
    QVERIFY(broker_.publish("shared", message("one")));
    QVERIFY(broker_.publish("after", message("mark")));
    QTRY_VERIFY_WITH_TIMEOUT(got(host_).contains("mark"), kWaitMs);
    QCOMPARE(got(host_), QStringLiteral("0:one|0:mark"));
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    QApplication app(argc, argv);
    TestPushPages t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_pushpages.moc"
