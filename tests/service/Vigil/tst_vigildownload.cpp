// Package download and hand-over against a real local server: order, addresses, the digest and
// archive checks that stop everything, and the start of the real upgrade program.

#include "Download.h"
#include "SilenceInstall.h"
#include "TestHttpServer.h"
#include "VigilFixture.h"
#include "VigilSettings.h"
#include "file_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vigiltest;
using kvtest::HttpResponse;

class tst_VigilDownload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void formatsSizes_data();
    void formatsSizes();
    void fetchesLowestFirst();
    void relativeAddressGoesThroughDownloadEndpoint();
    void badPackageStartsNothing_data();
    void badPackageStartsNothing();
    void archiveEntriesStayInside_data();
    void archiveEntriesStayInside();
    void unpacksEveryArchiveAndStartsUpgrade();
    void silentModeKeepsLastArchiveOnly();
    void executablePackageStartsInsteadOfUpgrade();
    void failedStartIsReportedAndKillsNothing();
    void addressWithoutFileNameFetchesNothing();

private:
    QList<UpgradeInfo*> keep(QList<UpgradeInfo*> list)
    {
        owned.append(list);
        return list;
    }
    // Runs a Download over list; true when it reached "all done".
    bool runDownload(Download& download, const QList<UpgradeInfo*>& list, QStringList* messages);

    kvtest::TestHttpServer server;
    QList<UpgradeInfo*> owned;
    QString unpacked;
};

void tst_VigilDownload::initTestCase()
{
    QVERIFY(server.start());
    useServices(server.url(QString()));
    qputenv("KORVANTA_UPGRADE_RECORD", QFile::encodeName(upgradeRecordPath()));
    file_utils::setAppDirForTesting(QStringLiteral(KORVANTA_BIN_DIR));
    unpacked = Download::unpackFolder();
}

void tst_VigilDownload::init()
{
    QFile::remove(upgradeRecordPath());
    QDir(unpacked).removeRecursively();
    QDir(Download::packageFolder()).removeRecursively();
    server.clearRequests();
}

void tst_VigilDownload::cleanup()
{
    qDeleteAll(owned);
    owned.clear();
    file_utils::setAppDirForTesting(QStringLiteral(KORVANTA_BIN_DIR));
}

bool tst_VigilDownload::runDownload(Download& download, const QList<UpgradeInfo*>& list, QStringList* messages)
{
    QObject::connect(&download, &Download::OnAppendInstallInfo, [messages](const QString& text) { messages->append(text); });
    QSignalSpy done(&download, &Download::OnDownloadFinishedReturn);
    download.setPackages(list);
    if (download.startNext().isEmpty())
        return false;
    // Ends with "All done!" or with the first message that stops.
    const bool ended = QTest::qWaitFor([&] {
        return done.count() == 1 || (!messages->isEmpty() && !messages->last().contains(QLatin1String("finish")));
    }, 20000);
    if (!ended)
        qWarning() << "the download did not end:" << *messages;
    return done.count() == 1;
}

void tst_VigilDownload::formatsSizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << qint64(1023) << "1023B";
    QTest::newRow("kilobytes") << qint64(1024) << "1KB";
    QTest::newRow("megabytes") << qint64(200) * 1024 * 1024 << "200MB";
    QTest::newRow("past 2 GiB") << qint64(3) * 1024 * 1024 * 1024 << "3GB";
    QTest::newRow("past GB, no unit") << qint64(5) * 1024 * 1024 * 1024 * 1024 << "5";
}

void tst_VigilDownload::formatsSizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatByteSize(bytes), text);
}

void tst_VigilDownload::fetchesLowestFirst()
{
    const QByteArray a = zip({{"a.txt", "A"}});
    const QByteArray b = zip({{"b.txt", "B"}});
    server.route("/pkg/1525.zip", [a](const kvtest::HttpRequest&) { return HttpResponse::text(a, 200, "application/zip"); });
    server.route("/pkg/1530.zip", [b](const kvtest::HttpRequest&) { return HttpResponse::text(b, 200, "application/zip"); });
    Download download;
    QStringList messages;
    QVERIFY(runDownload(download, keep({package(1530, server.url("/pkg/1530.zip"), b),
                                        package(1525, server.url("/pkg/1525.zip"), a)}), &messages));
    const QList<kvtest::HttpRequest> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).path, QByteArray("/pkg/1525.zip"));
    QCOMPARE(requests.at(1).path, QByteArray("/pkg/1530.zip"));
    QCOMPARE(messages.last(), QStringLiteral("All done!"));
}

void tst_VigilDownload::relativeAddressGoesThroughDownloadEndpoint()
{
    const QByteArray body = zip({{"x.txt", "X"}});
    server.route("/korvanta/packageVersionMgRestService/downloadPackage",
                 [body](const kvtest::HttpRequest&) { return HttpResponse::text(body, 200, "application/zip"); });
    Download download;
    QStringList messages;
    QVERIFY(runDownload(download, keep({package(1525, "pkg/1525.zip", body)}), &messages));
    QCOMPARE(server.lastRequest().path, QByteArray("/korvanta/packageVersionMgRestService/downloadPackage"));
    QCOMPARE(server.lastRequest().query, QByteArray("filePath=pkg/1525.zip"));
    QCOMPARE(download.finishedFiles(), QStringList{Download::packageFolder() + "/1525.zip"});
    QCOMPARE(filesBelow(unpacked), QStringList{"x.txt"});

    // A reference holding "&" stays one value.
    Download second;
    messages.clear();
    runDownload(second, keep({package(1526, "pkg/a&b=c.zip", body)}), &messages);
    QCOMPARE(server.lastRequest().query, QByteArray("filePath=pkg/a%26b%3Dc.zip"));
}

void tst_VigilDownload::badPackageStartsNothing_data()
{
    QTest::addColumn<QString>("md5");      // "<body>": the right one
    QTest::addColumn<int>("failure");      // 0 none, 1 cut mid-way, 2 HTTP 500 every time
    QTest::addColumn<QString>("message");
    QTest::newRow("empty md5") << "" << 0 << "Check component \"Korvanta 1530\" invalid";
    QTest::newRow("wrong md5") << "0123456789abcdef0123456789abcdef" << 0 << "Check component \"Korvanta 1530\" invalid";
    QTest::newRow("body cut mid-way") << "<body>" << 1 << "Download component \"Korvanta 1530\" failed!";
    QTest::newRow("failing route") << "<body>" << 2 << "Download component \"Korvanta 1530\" failed!";
}

void tst_VigilDownload::badPackageStartsNothing()
{
    QFETCH(QString, md5);
    QFETCH(int, failure);
    QFETCH(QString, message);
    const QByteArray good = zip({{"good.txt", "G"}});
    const QByteArray body = zip({{"payload.txt", QByteArray(64 * 1024, 'p')}});
    server.route("/pkg/1525.zip", [good](const kvtest::HttpRequest&) { return HttpResponse::text(good); });
    server.route("/pkg/1530.zip", [body, failure](const kvtest::HttpRequest&) {
        if (failure == 1)
            return HttpResponse::truncated(body.size(), body.size() / 2);
        if (failure == 2)
            return HttpResponse::error(500);
        return HttpResponse::text(body);
    });
    Download download;
    QSignalSpy killed(&download, &Download::OnKillProcess);
    QStringList messages;
    QVERIFY(!runDownload(download, keep({package(1530, server.url("/pkg/1530.zip"), body, 2, md5),
                                         package(1525, server.url("/pkg/1525.zip"), good)}), &messages));
    QCOMPARE(messages.last(), message);
    QVERIFY(!messages.contains(QStringLiteral("All done!")));
    QVERIFY(!QFileInfo::exists(unpacked));
    // Nothing verified as a whole: the window never reaches the hand-over, nothing starts.
    QCOMPARE(killed.count(), 0);
    QVERIFY(!QFileInfo::exists(upgradeRecordPath()));
}

void tst_VigilDownload::archiveEntriesStayInside_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("step out") << "../outside.txt";
    QTest::newRow("deep step out") << "sub/../../outside.txt";
    QTest::newRow("absolute") << "/tmp/outside.txt";
    QTest::newRow("backslash step out") << "..\\outside.txt";
    QTest::newRow("link") << "inner-link@";
}

void tst_VigilDownload::archiveEntriesStayInside()
{
    QFETCH(QString, entry);
    const QString outside = QFileInfo(unpacked).absolutePath() + "/outside.txt";
    QFile::remove(outside);
    const QByteArray body = zip({{"fine.txt", "fine"}, {entry, entry.endsWith('@') ? QByteArray("/etc/passwd") : QByteArray("evil")}});
    server.route("/pkg/evil.zip", [body](const kvtest::HttpRequest&) { return HttpResponse::text(body); });
    Download download;
    QStringList messages;
    QVERIFY(!runDownload(download, keep({package(1530, server.url("/pkg/evil.zip"), body)}), &messages));
    QCOMPARE(messages.last(), QStringLiteral("Check component \"Korvanta 1530\" invalid"));
    QVERIFY(!QFileInfo::exists(outside));
    if (entry.startsWith('/'))
        QVERIFY(!QFileInfo::exists(entry));
    QVERIFY(filesBelow(unpacked).isEmpty());
}

void tst_VigilDownload::unpacksEveryArchiveAndStartsUpgrade()
{
    const QByteArray a = zip({{"common.txt", "from 1525"}, {"only1525/a.txt", "A"}});
    const QByteArray b = zip({{"common.txt", "from 1530"}, {"only1530/b.txt", "B"}});
    server.route("/pkg/1525.zip", [a](const kvtest::HttpRequest&) { return HttpResponse::text(a); });
    server.route("/pkg/1530.zip", [b](const kvtest::HttpRequest&) { return HttpResponse::text(b); });
    Download download;
    QSignalSpy killed(&download, &Download::OnKillProcess);
    QStringList messages;
    QVERIFY(runDownload(download, keep({package(1530, server.url("/pkg/1530.zip"), b),
                                        package(1525, server.url("/pkg/1525.zip"), a)}), &messages));
    QCOMPARE(filesBelow(unpacked), (QStringList{"common.txt", "only1525/a.txt", "only1530/b.txt"}));
    QFile common(unpacked + "/common.txt");
    QVERIFY(common.open(QIODevice::ReadOnly));
    QCOMPARE(common.readAll(), QByteArray("from 1530")); // the later archive wins

    download.setTargetVersion(1530);
    QVERIFY(download.setupEvent());
    QCOMPARE(killed.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!upgradeRecord().isEmpty(), 10000);
    const QJsonObject record = upgradeRecord();
    QCOMPARE(record.value("arguments").toVariant().toStringList(),
             (QStringList{"--u=" + unpacked, "--r=Korvanta", "--v=1530"}));
    QCOMPARE(record.value("files").toVariant().toStringList(), (QStringList{"common.txt", "only1525/a.txt", "only1530/b.txt"}));
}

void tst_VigilDownload::silentModeKeepsLastArchiveOnly()
{
    const QByteArray a = zip({{"only1525.txt", "A"}});
    const QByteArray b = zip({{"only1530.txt", "B"}});
    server.route("/pkg/1525.zip", [a](const kvtest::HttpRequest&) { return HttpResponse::text(a); });
    server.route("/pkg/1530.zip", [b](const kvtest::HttpRequest&) { return HttpResponse::text(b); });
    SilenceInstall silent;
    QSignalSpy done(&silent, &SilenceInstall::OnUpgradeAllDownloadFinished);
    silent.start(keep({package(1530, server.url("/pkg/1530.zip"), b), package(1525, server.url("/pkg/1525.zip"), a)}));
    QVERIFY(done.wait(20000));
    QCOMPARE(done.first().first().toString(), unpacked);
    QCOMPARE(filesBelow(unpacked), QStringList{"only1530.txt"});
    QVERIFY(!QFileInfo::exists(upgradeRecordPath()));
}

void tst_VigilDownload::executablePackageStartsInsteadOfUpgrade()
{
    const QString marker = QDir::tempPath() + "/run-package-ran";
    QFile::remove(marker);
    const QByteArray script = "#!/bin/sh\necho \"$0\" > '" + QFile::encodeName(marker) + "'\n";
    server.route("/pkg/setup.run", [script](const kvtest::HttpRequest&) { return HttpResponse::text(script); });

    // A wrong digest leaves the file stored but never executable.
    {
        Download refused;
        QStringList messages;
        QVERIFY(!runDownload(refused, keep({package(1530, server.url("/pkg/setup.run"), script, 2, md5("other"))}), &messages));
        const QFileInfo stored(Download::packageFolder() + "/setup.run");
        QVERIFY(stored.exists());
        QVERIFY(!stored.isExecutable());
    }

    Download download;
    QSignalSpy killed(&download, &Download::OnKillProcess);
    QStringList messages;
    QVERIFY(runDownload(download, keep({package(1530, server.url("/pkg/setup.run"), script)}), &messages));
    QVERIFY(download.setupEvent());
    QCOMPARE(killed.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
    QVERIFY(!QFileInfo::exists(upgradeRecordPath()));
}

void tst_VigilDownload::failedStartIsReportedAndKillsNothing()
{
    const QByteArray a = zip({{"a.txt", "A"}});
    server.route("/pkg/1525.zip", [a](const kvtest::HttpRequest&) { return HttpResponse::text(a); });
    Download download;
    QSignalSpy killed(&download, &Download::OnKillProcess);
    QStringList messages;
    QVERIFY(runDownload(download, keep({package(1525, server.url("/pkg/1525.zip"), a)}), &messages));
    QTemporaryDir empty; // no upgrade program there
    file_utils::setAppDirForTesting(empty.path());
    QVERIFY(!download.setupEvent());
    QCOMPARE(killed.count(), 0);
    QCOMPARE(messages.last(), QStringLiteral("Start \"Upgrade\" failed!"));
}

void tst_VigilDownload::addressWithoutFileNameFetchesNothing()
{
    Download download;
    QStringList messages;
    QObject::connect(&download, &Download::OnAppendInstallInfo, [&messages](const QString& text) { messages << text; });
    download.setPackages(keep({package(1530, server.url("/pkg/%2E%2E"), "x")}));
    QVERIFY(download.startNext().isEmpty());
    QCOMPARE(messages, QStringList{"Download component \"Korvanta 1530\" failed!"});
    QCOMPARE(server.requestCount(), 0);
}

QTEST_GUILESS_MAIN(tst_VigilDownload)
#include "tst_vigildownload.moc"
