// The forced upgrade in one process: the file's form, the start-up check's decision, and the
// window (grabbed) through a hand-over, a bad digest and a failed start of the upgrade program.

#include "ForceUpgradeConfig.h"
#include "ForceUpgradeWizard.h"
#include "TestHttpServer.h"
#include "VigilFixture.h"
#include "VigilManger.h"
#include "file_utils.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTranslator>
#include <QtTest>

using namespace vigiltest;
using kvtest::HttpResponse;

// Each test begins with the real program folder, no start record and no upgrade file, thanks to
// init(). The tests write the file from package records, give the same records to a window, and
// judge the result by the window, the file and the record left by the started program.
class tst_ForceUpgrade : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fileForm();
    void readRules_data();
    void readRules();
    void checkLeavesFileAtRunningBuild();
    void handOverKeepsFile();
    void badDigestShowsMessageAndCloseDeletes();
    void failedStartKeepsWindowOpen();
    void progressFallsBackToRecordSize();
    void translations();

private:
    // Records in use by the current test. cleanup() deletes them after the test function has
    // returned, so they outlive the local window that was given them.
    QList<UpgradeInfo*> owned;
    kvtest::TestHttpServer server;
    QByteArray archive;
};

void tst_ForceUpgrade::initTestCase()
{
    QVERIFY(server.start());
    useServices(server.url(QString()));
    // Set after useServices(), since the path depends on the temporary folder chosen there. The
    // upgrade program inherits the variable when it is started.
    qputenv("KORVANTA_UPGRADE_RECORD", QFile::encodeName(upgradeRecordPath()));
    // Random bytes keep the archive at a little over 256 KiB; text that compresses would arrive
    // too quickly to be seen in progress.
    archive = zip({{"forced.txt", noise(256 * 1024)}});
    // Slow enough to show the window mid-way.
    server.route("/pkg/1530.zip", [this](const kvtest::HttpRequest&) {
        HttpResponse response = HttpResponse::text(archive, 200, "application/zip");
        // A little over 256 KiB in pieces of 32 KiB makes nine pieces, and the eight pauses of 40
        // ms between them stretch the download to about a third of a second.
        response.chunkBytes = 32 * 1024;
        response.chunkIntervalMs = 40;
        return response;
    });
}

void tst_ForceUpgrade::init()
{
    // Set again for each test because failedStartKeepsWindowOpen() points it at an empty folder.
    file_utils::setAppDirForTesting(QStringLiteral(KORVANTA_BIN_DIR));
    // A record left by an earlier test would look like a start of the program in this one.
    QFile::remove(upgradeRecordPath());
    QFile::remove(forceUpgradeConfigPath());
}

void tst_ForceUpgrade::cleanup()
{
    qDeleteAll(owned);
    owned.clear();
}

void tst_ForceUpgrade::fileForm()
{
    // The bodies are one byte long, which is the fileSize of 1 checked below. The higher version
    // comes first, to show that the order given is kept.
    owned = {package(1530, "pkg/1530.zip", "b"), package(1525, "pkg/1525.zip", "a")};
    writeForceUpgradeConfig(forceUpgradeConfigPath(), owned);
    QFile file(forceUpgradeConfigPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QJsonArray array = QJsonDocument::fromJson(text).array();
    QCOMPARE(array.size(), 2);
    QCOMPARE(array.at(0).toObject().value("versionCode").toInt(), 1530);
    // Pins the number of fields written for each package, so adding or dropping one has to be
    // reflected here.
    QCOMPARE(array.at(0).toObject().keys().size(), 14);
    QCOMPARE(array.at(1).toObject().value("fileSize").toInt(), 1);
    QList<UpgradeInfo*> read;
    // Reading allocates new records that belong to the caller, hence the separate delete below.
    QVERIFY(readPackageList(QString::fromUtf8(text), read));
    QCOMPARE(read.size(), 2);
    QCOMPARE(read.at(1)->md5, owned.at(1)->md5);
    QCOMPARE(read.at(1)->url, QStringLiteral("pkg/1525.zip"));
    qDeleteAll(read);
    // An empty list writes nothing.
    QFile::remove(forceUpgradeConfigPath());
    writeForceUpgradeConfig(forceUpgradeConfigPath(), {});
    QVERIFY(!QFile::exists(forceUpgradeConfigPath()));
}

void tst_ForceUpgrade::readRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << "" << false << 0;
    // Only empty text counts as a failure. Text that is no list, or no JSON at all, is accepted
    // and gives no packages.
    QTest::newRow("object, not a list") << R"({"versionCode":1530})" << true << 0;
    QTest::newRow("not json") << "garbage" << true << 0;
    // Numbers written as strings are accepted too: "2" must be read as the upgrade type 2.
    QTest::newRow("list") << R"([{"versionCode":"1530","upgradeType":"2"}])" << true << 1;
}

void tst_ForceUpgrade::readRules()
{
    QFETCH(QString, text);
    QFETCH(bool, result);
    QFETCH(int, count);
    QList<UpgradeInfo*> list;
    QCOMPARE(readPackageList(text, list), result);
    QCOMPARE(list.size(), count);
    // first() needs a non-empty list, so the rows that expect no packages leave this out.
    if (count)
        QCOMPARE(list.first()->upgradeType, 2);
    qDeleteAll(list);
}

void tst_ForceUpgrade::checkLeavesFileAtRunningBuild()
{
    QVERIFY(!VigilManger::checkForceUpgrade()); // no file
    // One package is newer than the running build 1520 and one is equal to it; the lower one
    // decides, so no upgrade is forced.
    owned = {package(1530, "pkg/1530.zip", "b"), package(1520, "pkg/1520.zip", "a")};
    writeForceUpgradeConfig(forceUpgradeConfigPath(), owned);
    QVERIFY(!VigilManger::checkForceUpgrade()); // the lowest package is this build
    QVERIFY(QFile::exists(forceUpgradeConfigPath()));
    QVERIFY(QTest::qWaitFor([] { return QApplication::topLevelWidgets().isEmpty(); }, 1000));
}

void tst_ForceUpgrade::handOverKeepsFile()
{
    owned = {package(1530, server.url("/pkg/1530.zip"), archive)};
    writeForceUpgradeConfig(forceUpgradeConfigPath(), owned);
    ForceUpgradeWizard window;
    window.onUpgradeData(owned);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Upgrading..."));
    QVERIFY(window.findChild<QLabel*>("label")->text().contains("Korvanta 1530"));
    // Waits for some progress so that the picture shows a download under way and not an empty bar.
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QProgressBar*>("progressBar")->value() > 0, 10000);
    const QString grabs = QDir::homePath() + "/grabs";
    QDir().mkpath(grabs);
    QVERIFY(window.grab().save(grabs + "/forced.png"));

    // The window closes by itself once the upgrade program has been started.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 20000);
    QVERIFY(window.isFinished());
    QVERIFY(QFile::exists(forceUpgradeConfigPath())); // read again at the next start
    // The record is written by another process, possibly after the window has gone, so it is
    // polled for.
    QTRY_VERIFY_WITH_TIMEOUT(!upgradeRecord().isEmpty(), 10000);
    QCOMPARE(upgradeRecord().value("arguments").toVariant().toStringList().last(), QStringLiteral("--v=1530"));
}

void tst_ForceUpgrade::badDigestShowsMessageAndCloseDeletes()
{
    // The archive arrives whole, but its digest is compared with that of other bytes, so the
    // failure comes from the check and not from the download.
    owned = {package(1530, server.url("/pkg/1530.zip"), archive, 2, md5("something else"))};
    writeForceUpgradeConfig(forceUpgradeConfigPath(), owned);
    ForceUpgradeWizard window;
    window.onUpgradeData(owned);
    window.show();
    QTextEdit* messages = window.findChild<QTextEdit*>("textEdit");
    QTRY_VERIFY_WITH_TIMEOUT(messages->toPlainText().contains("Check component \"Korvanta 1530\" invalid"), 20000);
    QVERIFY(window.isVisible());
    window.close();
    // Closing after a failed check removes the file, unlike the hand-over, where it stays. The
    // empty record shows that the upgrade program was not started.
    QVERIFY(!QFile::exists(forceUpgradeConfigPath()));
    QVERIFY(upgradeRecord().isEmpty());
}

void tst_ForceUpgrade::failedStartKeepsWindowOpen()
{
    QTemporaryDir empty;
    // The download and its check succeed, but the folder holds no upgrade program, so the start is
    // the step that fails.
    file_utils::setAppDirForTesting(empty.path());
    owned = {package(1530, server.url("/pkg/1530.zip"), archive)};
    writeForceUpgradeConfig(forceUpgradeConfigPath(), owned);
    ForceUpgradeWizard window;
    window.onUpgradeData(owned);
    window.show();
    QTextEdit* messages = window.findChild<QTextEdit*>("textEdit");
    QTRY_VERIFY_WITH_TIMEOUT(messages->toPlainText().contains("Start \"Upgrade\" failed!"), 20000);
    QVERIFY(window.isVisible());
    QVERIFY(!window.isFinished());
    QVERIFY(QFile::exists(forceUpgradeConfigPath()));
}

void tst_ForceUpgrade::progressFallsBackToRecordSize()
{
    ForceUpgradeWizard window;
    owned = {package(1530, "pkg/never.zip", QByteArray(2048, 'x'))};
    window.download()->setPackages(owned);
    QSignalSpy progress(window.download(), &Download::OnDownloadProgressReturn);
    window.download()->startNext();
    // Reports progress by hand: 1024 bytes received and -1 for an unknown total. The total then
    // comes from the record's fileSize of 2048, which gives 1KB/2KB and 50%.
    window.download()->OnDownloadProgress(1024, -1); // no length announced
    QCOMPARE(progress.last().at(1).toLongLong(), qint64(2048));
    QCOMPARE(window.findChild<QLabel*>("progressLabel")->text(), QStringLiteral("1KB/2KB(50%)"));
}

void tst_ForceUpgrade::translations()
{
    // Called for its side effect and not its result; init() has removed the file, so there is
    // nothing to upgrade to.
    VigilManger::checkForceUpgrade(); // the module's resources are in place from here on
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/Resources/qlocales/vigil_zh.qm")));
    QCoreApplication::installTranslator(&translator);
    // The window is constructed after the translator is installed, so its title is already looked
    // up in Chinese.
    QCOMPARE(ForceUpgradeWizard().windowTitle(), QStringLiteral("更新中..."));
    QCOMPARE(QCoreApplication::translate("Download", "All done!"), QStringLiteral("全部完成!"));
    QCOMPARE(QCoreApplication::translate("QObject", "Version check failed, please check your network!"),
             QStringLiteral("版本检查失败，请检查您的网络是否正确连接！"));
    // The translator is a local object, so it is taken out before it goes away.
    QCoreApplication::removeTranslator(&translator);
}

QTEST_MAIN(tst_ForceUpgrade)
#include "tst_forceupgrade.moc"
