// The browser program against Debian's mosquitto: a tab that subscribed for a web application is
// closed; its subscription ends at the broker, and the application's next reminder, which no page
// takes any more, is kept in the message store.

#include "BrowserRun.h"
#include "TestHttpServer.h"
#include "TestMqttBroker.h"

#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

namespace {

const int kWaitMs = 90000;

bool copyExecutable(const QString& from, const QString& to)
{
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

// The first tab opens the second, which subscribes for its web application (the reminders' topic
// and a topic of its own), reports each message it gets and, when the test's server says so,
// closes its page the way its tab's close does.
const char kFirst[] = R"(<html><body>first<script>
window.addEventListener('load', function () { window.open('/sub.html'); });
</script></body></html>)";
const char kSecond[] = R"(<html><body>second<script>
function report(path, text) { var x = new XMLHttpRequest(); x.open('GET', path + '?' + encodeURIComponent(text)); x.send(); }
window.listen = function (e) { report('/got', e.code + ':' + e.data); };
QClient.KTPNSSubscribe('app9', listen);
QClient.KTPNSSubscribe('app9', 'ward9', listen);
report('/subscribed', 'yes');
function poll() {
  var x = new XMLHttpRequest();
  x.onload = function () { if (x.responseText === 'close') QClient.invokeMethod('closeWindow'); else setTimeout(poll, 100); };
  x.open('GET', '/go?' + Date.now()); x.send();
}
poll();
</script></body></html>)";

QByteArray reminder(const QByteArray& title)
{
    return R"({"header":{"webAppId":"app9","needReminder":1,"title":")" + title
           + R"(","description":"bed 4"},"data":")" + QByteArray("check bed 4").toBase64() + "\"}";
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The titles the store holds; empty when it is not there yet.
QStringList storedTitles(const QString& dataDir)
{
    QDirIterator it(dataDir, {QStringLiteral("kte.db")}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        return {};
    const QString path = it.next();
    QStringList titles;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT title FROM message")))
                while (q.next())
                    titles << q.value(0).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return titles;
}

} // namespace

class TestPushTabClose : public QObject {
    Q_OBJECT
private slots:
    void closedTabsSubscriptionEnds();
};

void TestPushTabClose::closedTabsSubscriptionEnds()
{
    kvtest::TestMqttBroker broker;
    const QString brokerLog = QDir(broker.dir()).filePath(QStringLiteral("broker.log"));
    // Also on its error output, where the fixture sees it start.
    broker.setExtraConfig(QStringLiteral("log_dest stderr\nlog_dest file %1\nlog_type all\n").arg(brokerLog));
    QVERIFY(broker.start());

    // The programs in a folder of their own, with the App-mode settings that name the broker.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char* program : {"Korvanta", "Korvanta Helper", "KorvantaHelperService"})
        QVERIFY2(copyExecutable(QStringLiteral(KORVANTA_BIN_DIR "/") + QLatin1String(program),
                                dir.filePath(QLatin1String(program))),
                 program);
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Config")));
    QFile appMode(dir.filePath(QStringLiteral("Config/AppMode.ini")));
    QVERIFY(appMode.open(QIODevice::WriteOnly));
    appMode.write(QStringLiteral("MsgServiceIp=127.0.0.1\nMsgServicePort=%1\nMsgUserMode=0\nNotReceiveOfflineMessages=1\n")
                      .arg(broker.port())
                      .toUtf8());
    appMode.close();

    kvtest::TestHttpServer server;
    QVERIFY(server.start());
    server.route("/first.html", kvtest::HttpResponse::text(kFirst, 200, "text/html"));
    server.route("/sub.html", kvtest::HttpResponse::text(kSecond, 200, "text/html"));
    server.route("/subscribed", kvtest::HttpResponse::text("ok"));
    server.route("/got", kvtest::HttpResponse::text("ok"));
    server.route("/go", kvtest::HttpResponse::text("wait"));

    QTemporaryDir data;
    QVERIFY(data.isValid());
    // The web application is a hospital site the administrator lists: its pages may subscribe.
    QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("Korvanta/config"))));
    QFile settings(data.filePath(QStringLiteral("Korvanta/config/Korvanta.ini")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[Security]\ntrustedOrigins=" + QUrl(server.url("/")).toString(QUrl::RemovePath).toUtf8() + "\n");
    settings.close();
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    BrowserRun browser(dir.filePath(QStringLiteral("Korvanta")), {QStringLiteral("--url=") + server.url("/first.html")},
                       extra);
    QVERIFY(browser.process.waitForStarted());
    auto running = [&] { return browser.process.state() == QProcess::Running; };

    // Subscribed at the broker.
    QTRY_VERIFY2_WITH_TIMEOUT(readAll(brokerLog).contains(QLatin1String("\tward9 (QoS 1)")) || !running(),
                              qPrintable(browser.log() + readAll(brokerLog)), kWaitMs);
    QVERIFY2(running(), qPrintable(browser.log()));

    // While the tab is open the reminder is the page's: it gets it, and the store keeps nothing.
    QVERIFY(broker.publish(QStringLiteral("korvanta_web_msg"), reminder("first")));
    QTRY_VERIFY2_WITH_TIMEOUT(server.requestCount("/got") > 0 || !running(), qPrintable(browser.log()), kWaitMs);
    QCOMPARE(QUrl::fromPercentEncoding(server.lastRequest("/got").query), QStringLiteral("0:check bed 4"));
    QVERIFY(!storedTitles(data.path()).contains(QStringLiteral("first")));

    // The tab closes: the broker sees its topic unsubscribed.
    server.route("/go", kvtest::HttpResponse::text("close"));
    QTRY_VERIFY2_WITH_TIMEOUT(readAll(brokerLog).contains(QLatin1String("Received UNSUBSCRIBE")) || !running(),
                              qPrintable(browser.log() + readAll(brokerLog)), kWaitMs);
    QVERIFY2(running(), qPrintable(browser.log()));
    const QString log = readAll(brokerLog);
    QVERIFY2(log.mid(log.indexOf(QLatin1String("Received UNSUBSCRIBE"))).contains(QLatin1String("ward9")),
             qPrintable(log));

    // The next reminder has no page to go to: it is stored.
    QVERIFY(broker.publish(QStringLiteral("korvanta_web_msg"), reminder("second")));
    QTRY_VERIFY2_WITH_TIMEOUT(storedTitles(data.path()).contains(QStringLiteral("second")) || !running(),
                              qPrintable(browser.log()), kWaitMs);
    QCOMPARE(storedTitles(data.path()), QStringList{QStringLiteral("second")});

    browser.process.terminate();
    QCOMPARE(browser.finish(kWaitMs), 0);
}

QTEST_GUILESS_MAIN(TestPushTabClose)

#include "tst_pushtabclose.moc"
