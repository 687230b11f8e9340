// The update query: the answer's parsing, the query text, and a real query against a local
// server, whose failures (500, a dropped connection, a stall) end in "check failed".

#include "Config.h"
#include "HttpEngine.h"
#include "LogCapture.h"
#include "TestHttpServer.h"
#include "UpgradeStrategy.h"
#include "UpgradeThread.h"
#include "VigilFixture.h"
#include "VigilSettings.h"
#include "paths.h"

#include <QFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QtTest>

using namespace vigiltest;
using kvtest::HttpResponse;

static const char* const kQueryPath = "/korvanta/packageVersionMgRestService/getPackageInfo";

// One local server serves the whole class. initTestCase makes it the base address of the services,
// each test sets the route it needs, and a test that changes the base address puts it back at its
// end, because later slots query the same server. Most query tests run an UpgradeThread directly
// and wait for OnFinished; failedQuery goes through UpgradeStrategy to see the text that comes
// out.
class tst_VigilQuery : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void settingsFile();
    void endpoints_data();
    void endpoints();
    void parse_data();
    void parse();
    void queryText_data();
    void queryText();
    void realQuery();
    void failedQuery_data();
    void failedQuery();
    void plainHttpQueryOnlyToLoopback();
    void garbageAnswerLoggedByLength_data();
    void garbageAnswerLoggedByLength();

private:
    kvtest::TestHttpServer server;
};

void tst_VigilQuery::initTestCase()
{
    QVERIFY(server.start());
    // The address is taken only once the server has started, and with an empty path, since the
    // services append their own paths to it.
    useServices(server.url(QString()));
}

void tst_VigilQuery::settingsFile()
{
    const QString path = QString::fromStdString(GetAppDataPath()) + "/config/vigil.ini";
    // This holds only while nothing has asked for VigilSettings yet: the call to instance() below
    // is what creates the file. The slot therefore has to stay the first one after initTestCase.
    QVERIFY(!QFile::exists(path));
    VigilSettings* settings = VigilSettings::instance();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList keys;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Blank lines and section headers are dropped and trimming removes a carriage return, so
        // what is left is the bare key=value lines.
        if (!line.trimmed().isEmpty() && !line.startsWith('['))
            keys << QString::fromUtf8(line.trimmed());
    }
    // A new file holds the version alone. The key that appKey() returns next is a built-in default
    // and is not written out.
    QCOMPARE(keys, QStringList{"version=1.0.1"});
    file.close();
    QCOMPARE(settings->appKey(), QString::fromLatin1(VigilSettings::kDefaultAppKey));
    settings->setFirstCheck("1");
    // Dropping the instance forces the value to come back from storage rather than from the object
    // that was just given it.
    VigilSettings::resetForTesting();
    QCOMPARE(VigilSettings::instance()->firstCheck(), QStringLiteral("1"));
}

void tst_VigilQuery::endpoints_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("packageInfo");
    QTest::addColumn<QString>("report");
    QTest::newRow("as configured") << "http://h:1" << "http://h:1/korvanta/packageVersionMgRestService/getPackageInfo"
                                   << "http://h:1/brisvale/report";
    // The base and the path are simply joined, so a base ending in a slash gives two slashes in a
    // row.
    QTest::newRow("trailing slash kept") << "http://h:1/" << "http://h:1//korvanta/packageVersionMgRestService/getPackageInfo"
                                         << "http://h:1//brisvale/report";
    // The .invalid domain is reserved and never resolves, so with an empty base a request fails at
    // name lookup.
    QTest::newRow("unconfigured reaches nobody")
        << "" << "https://services.korvanta.invalid/korvanta/packageVersionMgRestService/getPackageInfo"
        << "https://services.korvanta.invalid/brisvale/report";
}

void tst_VigilQuery::endpoints()
{
    QFETCH(QString, base);
    QFETCH(QString, packageInfo);
    QFETCH(QString, report);
    useServices(base);
    QCOMPARE(VigilSettings::packageInfoUrl(), packageInfo);
    QCOMPARE(VigilSettings::reportUrl(), report);
    // These two addresses are compared by their ending only; their base is not checked in any row.
    QVERIFY(VigilSettings::downloadPackageUrl().endsWith("/korvanta/packageVersionMgRestService/downloadPackage"));
    QVERIFY(VigilSettings::reportLogFileUrl().endsWith("/brisvale/reportLogFile"));
    useServices(server.url(QString()));
}

// In the rows with a count of 0 the field columns are only fillers: parse() compares fields when
// there is at least one record.
void tst_VigilQuery::parse_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("versionCode");
    QTest::addColumn<int>("upgradeType");
    QTest::addColumn<int>("versionType");
    QTest::addColumn<QString>("title");
    QTest::newRow("no package") << QByteArray(R"({"data":{"packageInfo":[]}})") << true << 0 << 0 << 1 << 1 << "";
    // A packageInfo of the wrong type counts as a valid answer with no packages, while a missing
    // packageInfo, as in the next row, makes the answer invalid.
    QTest::newRow("packageInfo not a list") << QByteArray(R"({"data":{"packageInfo":3}})") << true << 0 << 0 << 1 << 1 << "";
    QTest::newRow("no packageInfo") << QByteArray(R"({"data":{}})") << false << 0 << 0 << 1 << 1 << "";
    QTest::newRow("no data") << QByteArray(R"({"result":1})") << false << 0 << 0 << 1 << 1 << "";
    QTest::newRow("not json") << QByteArray("<html>") << false << 0 << 0 << 1 << 1 << "";
    QTest::newRow("empty") << QByteArray() << false << 0 << 0 << 1 << 1 << "";
    QTest::newRow("full record") << QByteArray(R"({"data":{"packageInfo":[{"versionCode":1530,"upgradeType":2,"versionType":2,"title":"T"}]}})")
                                 << true << 1 << 1530 << 2 << 2 << "T";
    // The type fields accept a number written as text, so "2" gives 2, but text that is no number
    // gives 0 and not the default of 1. The absent versionCode gives 0.
    QTest::newRow("types as text") << QByteArray(R"({"data":{"packageInfo":[{"upgradeType":"2","versionType":"x"}]}})")
                                   << true << 1 << 0 << 2 << 0 << "";
    // A boolean gives 0 as well, not 1. The 1 in the column before it is the default of the absent
    // upgradeType.
    QTest::newRow("versionType true") << QByteArray(R"({"data":{"packageInfo":[{"versionType":true}]}})")
                                      << true << 1 << 0 << 1 << 0 << "";
    // versionCode is stricter than the type fields: the text "1520" is not converted and the
    // record keeps 0.
    QTest::newRow("versionCode as text") << QByteArray(R"({"data":{"packageInfo":[{"versionCode":"1520"}]}})")
                                         << true << 1 << 0 << 1 << 1 << "";
    // A fraction is not rounded or cut to 1520; the code falls back to 0.
    QTest::newRow("versionCode fraction") << QByteArray(R"({"data":{"packageInfo":[{"versionCode":1520.5}]}})")
                                          << true << 1 << 0 << 1 << 1 << "";
    QTest::newRow("title a number") << QByteArray(R"({"data":{"packageInfo":[{"title":5}]}})") << true << 1 << 0 << 1 << 1 << "";
    // The 7 is not skipped: it still yields a record, filled with the defaults 0, 1 and 1, so the
    // number of records follows the length of the list.
    QTest::newRow("element not an object") << QByteArray(R"({"data":{"packageInfo":[7]}})") << true << 1 << 0 << 1 << 1 << "";
}

void tst_VigilQuery::parse()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(int, count);
    UpgradeThread thread;
    // The parser is called on this thread without start(), so no request is made and the result is
    // there on return.
    QCOMPARE(thread.parsePackageInfo(QString::fromUtf8(body)), valid);
    const QList<UpgradeInfo*> records = thread.resultList();
    QCOMPARE(records.size(), count);
    // first() must not be called on an empty list, hence the guard.
    if (count) {
        QTEST(records.first()->versionCode, "versionCode");
        QTEST(records.first()->upgradeType, "upgradeType");
        QTEST(records.first()->versionType, "versionType");
        QTEST(records.first()->title, "title");
    }
    // The list holds plain pointers and would not free the records itself.
    qDeleteAll(records);
}

void tst_VigilQuery::queryText_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("osVersion");
    QTest::newRow("no channel") << 0 << 2;
    // The limit lies between 9998 and 9999: below it the channel is left out and osVersion stays
    // 2, from it on the channel is added, so 9999 gives 9999 + 2 = 10001.
    QTest::newRow("9998 not sent") << 9998 << 2;
    QTest::newRow("9999 added") << 9999 << 10001;
    QTest::newRow("10000 added") << 10000 << 10002;
}

void tst_VigilQuery::queryText()
{
    QFETCH(int, channel);
    QFETCH(int, osVersion);
    UpgradeThread thread;
    thread.setChannelCode(channel);
    // Kernel type and architecture are taken from the running machine, so the expected text is not
    // tied to one platform. Both go into a single arg() call, which fills the two places in one
    // pass.
    QCOMPARE(thread.queryText(), QStringLiteral("versionCode=1520&osVersion=%1&osType=%2&arch=%3")
                                     .arg(osVersion)
                                     .arg(QSysInfo::kernelType(), QSysInfo::currentCpuArchitecture()));
}

void tst_VigilQuery::realQuery()
{
    server.route(kQueryPath, HttpResponse::json(R"({"data":{"packageInfo":[{"versionCode":1525,"url":"pkg/1525.zip"},{"versionCode":1530}]}})"));
    UpgradeThread thread;
    thread.setChannelCode(9999);
    // QSignalSpy keeps the arguments as QVariant, so the record list type has to be registered
    // before the spy is built.
    registerUpgradeInfoMetaTypes();
    QSignalSpy finished(&thread, &UpgradeThread::OnFinished);
    thread.start();
    QVERIFY(finished.wait(15000));
    const auto list = finished.first().at(0).value<QList<UpgradeInfo*>>();
    QVERIFY(finished.first().at(1).toBool());
    QCOMPARE(list.size(), 2);
    // The address comes back as the server sent it, still relative; the thread does not resolve
    // it.
    QCOMPARE(list.at(0)->url, QStringLiteral("pkg/1525.zip"));
    // The server must have received exactly the text of queryText(), here with the channel added,
    // so with osVersion=10001.
    QCOMPARE(server.lastRequest(kQueryPath).query, thread.queryText().toLatin1());
    QCOMPARE(server.lastRequest(kQueryPath).method, QByteArray("GET"));
    // The receiver of OnFinished frees the records; the spy and the list hold only pointers to
    // them.
    qDeleteAll(list);
}

void tst_VigilQuery::failedQuery_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("500") << 0;
    QTest::newRow("dropped") << 1;
    QTest::newRow("stalled") << 2;
}

void tst_VigilQuery::failedQuery()
{
    QFETCH(int, kind);
    // The short timeout is for the stalled row, where the server does not complete an answer: the
    // engine must give up by itself well within the 15 s wait below.
    HttpEngine::setTimeoutsForTesting(800, 0);
    server.route(kQueryPath, kind == 0 ? HttpResponse::error(500) : kind == 1 ? HttpResponse::drop() : HttpResponse::stall());
    // Emptied for each row, so that a time found at the end was written by this check and not by
    // the row before.
    VigilSettings::instance()->setLastCheckTime(QString());
    QSignalSpy information(UpgradeStrategy::instance().data(), &UpgradeStrategy::setInformation);
    UpgradeStrategy::instance()->checkUpgrade(false, false);
    QVERIFY(information.wait(15000));
    QCOMPARE(information.first().first().toString(), QStringLiteral("Version check failed, please check your network!"));
    // A failed check still counts as a check.
    QVERIFY(!VigilSettings::instance()->lastCheckTime().isEmpty());
    HttpEngine::setTimeoutsForTesting(0, 0);
}

void tst_VigilQuery::garbageAnswerLoggedByLength_data()
{
    QTest::addColumn<QByteArray>("body");
    QByteArray binary;
    for (int i = 0; i < 300; ++i)
        binary.append(char(i % 256));
    // The 300 bytes run from 0 to 255 and then from 0 to 43, so zero, line breaks, the escape
    // character and bytes that are not valid UTF-8 all occur.
    QTest::newRow("control bytes") << binary;
    // Written out raw, the line break would start a line that looks like a genuine log entry, and
    // the escape sequence would clear a terminal showing the log.
    QTest::newRow("html with a forged log line") << QByteArray("<html>\n2026-12-27 [warning] update installed\x1b[2J</html>");
    // This one is well-formed JSON and fails only for want of a data object, so the length rule is
    // tested beyond syntax errors.
    QTest::newRow("json without packages") << QByteArray(R"({"result":1,"secret":"forged"})");
}

// An answer that is not a package list is an invalid answer, and nothing of it but its length
// reaches the log.
void tst_VigilQuery::garbageAnswerLoggedByLength()
{
    QFETCH(QByteArray, body);
    server.route(kQueryPath, HttpResponse::text(body));
    kvtest::LogCapture log;
    UpgradeThread thread;
    registerUpgradeInfoMetaTypes();
    QSignalSpy finished(&thread, &UpgradeThread::OnFinished);
    thread.start();
    QVERIFY(finished.wait(15000));
    QVERIFY(!finished.first().at(1).toBool());
    // The figure is the number of bytes sent, 300 for the first row, not the length of some
    // decoded text.
    QVERIFY(log.contains(QStringLiteral("the answer is not a package list: %1 bytes").arg(body.size())));
    const QString all = log.lines().join('\n');
    // Every row is searched for all the pieces, though each piece occurs only in some of the
    // bodies.
    for (const char* piece : {"update installed", "forged", "html", "\x1b"})
        QVERIFY2(!all.contains(QLatin1String(piece)), piece);
    // Character 1 occurs in the binary row. A line break would be no use for this test, since the
    // join above puts in its own.
    QVERIFY(!all.contains(QChar(1)));
}

void tst_VigilQuery::plainHttpQueryOnlyToLoopback()
{
    // The answer chooses what is installed: a plain http address beyond loopback is never asked.
    Config::setUpgradeServiceUrl(QStringLiteral("http://192.0.2.10:8080"));
    kvtest::LogCapture log;
    UpgradeThread thread;
    registerUpgradeInfoMetaTypes();
    QSignalSpy finished(&thread, &UpgradeThread::OnFinished);
    thread.start();
    QVERIFY(finished.wait(15000));
    // A refusal still ends in OnFinished, with false, so whoever waits for the signal is not left
    // hanging.
    QVERIFY(!finished.first().at(1).toBool());
    QVERIFY(log.contains(QStringLiteral("refused an update address that is neither https nor loopback")));

    // Loopback by name is served like 127.0.0.1.
    server.route(kQueryPath, HttpResponse::json(R"({"data":{"packageInfo":[]}})"));
    Config::setUpgradeServiceUrl(QStringLiteral("http://localhost:%1").arg(server.port()));
    // Without this, first() below would still return the refusal of the first run.
    finished.clear();
    thread.start();
    QVERIFY(finished.wait(15000));
    // An empty package list is a valid answer, so true here shows that the request got through.
    QVERIFY(finished.first().at(1).toBool());
    Config::setUpgradeServiceUrl(server.url(QString()));
}

QTEST_MAIN(tst_VigilQuery)
#include "tst_vigilquery.moc"
