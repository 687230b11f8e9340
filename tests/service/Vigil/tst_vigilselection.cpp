// What a check does with its answer on build 1520 (selection, chosen package, forced-upgrade
// file), and when checks happen (periodic rule on a set clock, start-up check, negative period,
// auto-check off, stop).

#include "ForceUpgradeConfig.h"
#include "MainPage.h"
#include "Upgrade.h"
#include "UpgradeStrategy.h"
#include "UpgradeWizard.h"
#include "VigilClock.h"
#include "VigilFixture.h"
#include "VigilSettings.h"
#include "paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

using namespace vigiltest;

namespace {
// One fixed instant serves as the present for the whole class, so stored times can be compared
// exactly and no row depends on the real clock.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1800000000);
}

// The tests work at two levels. selection() hands a ready-made answer to UpgradeStrategy and looks
// at what it picked, showed and wrote; the others drive Upgrade and read from checks which checks
// it asked for. Clock, hook and start delay are set once in initTestCase and have to survive the
// reset of Upgrade that init() does before each test.
class tst_VigilSelection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void selection_data();
    void selection();
    void automaticRule_data();
    void automaticRule();
    void autoCheckOffLeavesMenuCheck();
    void timersFollowAutoCheck();
    void negativePeriodWritesErrorLine();
    void startUpCheckFollowsFirstCheck();
    void nothingAfterStop();

private:
    // Each pair is (interactive, silent), in the order the hook receives them.
    QList<std::pair<bool, bool>> checks;
};

void tst_VigilSelection::initTestCase()
{
    useServices(QStringLiteral("http://127.0.0.1:9"));
    VigilClock::setForTesting([] { return kNow; });
    Upgrade::setCheckHookForTesting([this](bool interactive, bool silent) { checks.append({interactive, silent}); });
    Upgrade::setStartDelayForTesting(20);
}

// Qt Test calls this before every test function and every data row. A forced-upgrade file left by
// one row would otherwise fail the next row that expects none.
void tst_VigilSelection::init()
{
    checks.clear();
    Upgrade::resetForTesting();
    QFile::remove(forceUpgradeConfigPath());
}

// Rows: packages as "code:versionType:upgradeType", the selection, the chosen package (0: none),
// the text shown instead of a wizard, and the forced-upgrade file's codes.
void tst_VigilSelection::selection_data()
{
    QTest::addColumn<QStringList>("packages");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("information");
    QTest::addColumn<QList<int>>("forced");
    const QString latest = QStringLiteral("You are the latest version and do not need to update!");
    // 1610 is left out, though it is the highest code, because it is of versionType 2 and not in
    // the 15xx series of build 1520. The others are sorted newest first, whatever order they came
    // in.
    QTest::newRow("series of this build") << QStringList{"1525:2:1", "1610:2:1", "1530:2:1"} << QList<int>{1530, 1525}
                                          << 1530 << QString() << QList<int>{};
    // A package of versionType 1 ends up as the whole selection: 1530, met before it, is dropped.
    QTest::newRow("stand-alone met first") << QStringList{"1530:2:1", "1600:1:1"} << QList<int>{1600} << 1600 << QString()
                                           << QList<int>{};
    // 1500 displaces 1530 although it is older than build 1520, and as it is then no update, the
    // text appears instead of a wizard. The 1500 in the chosen column is not compared, because
    // selection() checks that column only when no text is expected.
    QTest::newRow("older stand-alone replaces") << QStringList{"1500:1:1", "1530:2:1"} << QList<int>{1500} << 1500 << latest
                                                << QList<int>{};
    // A package equal to the running build, 1520, does not count as newer.
    QTest::newRow("nothing newer") << QStringList{"1510:2:1", "1520:2:1"} << QList<int>{} << 0 << latest << QList<int>{};
    // When the chosen package is forced, the file gets the whole selection, including 1525, which
    // is not forced itself.
    QTest::newRow("forced chosen") << QStringList{"1525:2:1", "1530:2:2"} << QList<int>{1530, 1525} << 1530 << QString()
                                   << QList<int>{1530, 1525};
    // Here only 1525 is forced while 1530 is chosen, so no file is written.
    QTest::newRow("forced but not chosen") << QStringList{"1525:2:2", "1530:2:1"} << QList<int>{1530, 1525} << 1530
                                           << QString() << QList<int>{};
}

void tst_VigilSelection::selection()
{
    QFETCH(QStringList, packages);
    QFETCH(QList<int>, selected);
    QFETCH(int, chosen);
    QFETCH(QString, information);
    QFETCH(QList<int>, forced);

    QList<UpgradeInfo*> list;
    for (const QString& p : packages) {
        const QStringList parts = p.split(':');
        UpgradeInfo* info = package(parts[0].toInt(), QStringLiteral("pkg/%1.zip").arg(parts[0]), "x", parts[1].toInt());
        info->upgradeType = parts[2].toInt();
        list << info;
    }
    UpgradeStrategy* strategy = UpgradeStrategy::instance().data();
    QSignalSpy shown(strategy, &UpgradeStrategy::setInformation);
    strategy->OnUpgradeStrategyFinished(list, true); // an automatic check's answer

    QList<int> codes;
    for (const UpgradeInfo* info : strategy->selection())
        codes << info->versionCode;
    QCOMPARE(codes, selected);
    // The time of the check is stored in every row, whether or not an update was found.
    QCOMPARE(VigilSettings::instance()->lastCheckTime(), QString::number(kNow.toSecsSinceEpoch()));
    if (!information.isEmpty()) {
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().first().toString(), information);
        QVERIFY(!strategy->wizard());
    } else {
        QCOMPARE(strategy->chosenPackage().versionCode, chosen);
        // An automatic check that found an update opens the wizard on its notes.
        QVERIFY(strategy->wizard());
        QVERIFY(strategy->wizard()->isVisible());
        QCOMPARE(strategy->wizard()->chosenPackage()->versionCode, chosen);
        QVERIFY(strategy->wizard()->mainPage()->textEdit()->toPlainText().contains(QStringLiteral("Notes of %1").arg(chosen)));
        strategy->wizard()->close();
        // Closing must clear the pointer at once, with no event loop run in between; the next row
        // may expect that there is no wizard.
        QVERIFY(!strategy->wizard());
    }

    QFile file(forceUpgradeConfigPath());
    QCOMPARE(file.exists(), !forced.isEmpty());
    if (!forced.isEmpty()) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<int> written;
        // The file is one JSON array of objects in the order of the selection. For fileSize only
        // its presence is tested.
        for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
            written << value.toObject().value("versionCode").toInt();
            QVERIFY(value.toObject().contains("fileSize"));
        }
        QCOMPARE(written, forced);
    }
}

void tst_VigilSelection::automaticRule_data()
{
    QTest::addColumn<QString>("lastCheckTime");
    QTest::addColumn<bool>("checks");
    const qint64 now = kNow.toSecsSinceEpoch();
    QTest::newRow("100 s old") << QString::number(now - 100) << false;
    // The limit is inclusive: an age of exactly 10800 s already makes a check due, while the 100 s
    // of the row above does not.
    QTest::newRow("a period old") << QString::number(now - 10800) << true;
    QTest::newRow("empty") << QString() << true;
    // A stored time that cannot be read counts as no time at all, so it leads to a check rather
    // than blocking checks.
    QTest::newRow("not a number") << QStringLiteral("yesterday") << true;
}

void tst_VigilSelection::automaticRule()
{
    QFETCH(QString, lastCheckTime);
    // The fetched column hides the member of the same name, hence this->checks below.
    QFETCH(bool, checks);
    Upgrade* upgrade = Upgrade::instance().data();
    upgrade->setUpgradeCheckPeriod(10800);
    VigilSettings::instance()->setLastCheckTime(lastCheckTime);
    upgrade->updateUpgradeStrategy();
    QCOMPARE(this->checks.size(), checks ? 1 : 0);
    if (checks) {
        QCOMPARE(this->checks.first(), std::make_pair(false, false));
        // Starting the check stores the time; when none is due the old value has to stay, or the
        // period would begin anew at each look.
        QCOMPARE(VigilSettings::instance()->lastCheckTime(), QString::number(kNow.toSecsSinceEpoch()));
    } else {
        QCOMPARE(VigilSettings::instance()->lastCheckTime(), lastCheckTime);
    }
}

void tst_VigilSelection::autoCheckOffLeavesMenuCheck()
{
    Upgrade* upgrade = Upgrade::instance().data();
    upgrade->setAutoCheck(false);
    // With an empty time a check would be due, as automaticRule() shows, so only the switched-off
    // setting can hold it back.
    VigilSettings::instance()->setLastCheckTime(QString());
    upgrade->updateUpgradeStrategy();
    QVERIFY(checks.isEmpty());
    upgrade->checkNow(true, false); // "Update" from the menu
    QCOMPARE(checks, (QList<std::pair<bool, bool>>{{true, false}}));
}

void tst_VigilSelection::timersFollowAutoCheck()
{
    Upgrade* upgrade = Upgrade::instance().data();
    upgrade->setAutoCheck(false);
    upgrade->init(false);
    QVERIFY(!upgrade->periodicTimer());

    Upgrade::resetForTesting();
    // The pointer has to be fetched again, since the reset discards the instance the old one
    // referred to.
    upgrade = Upgrade::instance().data();
    upgrade->init(false);
    QVERIFY(upgrade->periodicTimer());
    QVERIFY(upgrade->periodicTimer()->isActive());
    // The first interval is tested as a range, from 2 minutes to just under 7, and not as one
    // value.
    QVERIFY(upgrade->periodicTimer()->interval() >= 120000);
    QVERIFY(upgrade->periodicTimer()->interval() < 420000);
}

void tst_VigilSelection::negativePeriodWritesErrorLine()
{
    const QString path = Upgrade::errorFilePath(kNow.toUTC());
    // The name of the file depends on the time passed in, which is fixed here, so an earlier run
    // may have left lines that would upset the count below.
    QFile::remove(path);
    Upgrade* upgrade = Upgrade::instance().data();
    upgrade->setUpgradeCheckPeriod(-1);
    upgrade->init(true);
    QVERIFY(!upgrade->periodicTimer());
    QVERIFY(path.startsWith(QString::fromStdString(GetAppDataPath()) + "/logs/"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Splitting "text CR LF" at the LF gives two items: the text with its CR, and an empty one.
    QCOMPARE(lines.size(), 2); // one line and its CR LF
    QVERIFY(lines.first().endsWith("Upgrade::init-73:upgradeCheckPeriod cannot be negative\r"));
    QVERIFY(lines.first().contains(" E/service/Vigil/Upgrade.cpp "));
}

void tst_VigilSelection::startUpCheckFollowsFirstCheck()
{
    VigilSettings::instance()->setFirstCheck("1");
    Upgrade::instance()->setAutoCheck(false); // the start-up check does not depend on it
    Upgrade::instance()->start();
    // The check comes from a delayed one-shot, so the comparison is repeated while the event loop
    // runs.
    QTRY_COMPARE(checks, (QList<std::pair<bool, bool>>{{false, false}}));
    // The setting lives in VigilSettings, which init() does not reset, so it is put back for the
    // tests that follow.
    VigilSettings::instance()->setFirstCheck("0");
}

void tst_VigilSelection::nothingAfterStop()
{
    VigilSettings::instance()->setFirstCheck("1");
    // With firstCheck at "1" and no stored time, both the start-up check and the periodic rule
    // would ask for a check, so nothing but stop() can keep the list empty.
    VigilSettings::instance()->setLastCheckTime(QString());
    Upgrade* upgrade = Upgrade::instance().data();
    upgrade->init(false);
    upgrade->start();
    upgrade->stop();
    QVERIFY(!upgrade->periodicTimer());
    // Called directly, as the timer would do it: after stop() the rule itself must refuse too, not
    // just the timer be gone.
    upgrade->updateUpgradeStrategy();
    // The start-up one-shot is due after 20 ms; wait well past it for a check that must not come.
    QTimer later;
    later.setSingleShot(true);
    // Waiting through a spy keeps the event loop running. With a plain sleep the pending one-shot
    // could not fire and the test would pass without proving anything.
    QSignalSpy passed(&later, &QTimer::timeout);
    later.start(300);
    QVERIFY(passed.wait(5000));
    QVERIFY(checks.isEmpty());
}

QTEST_MAIN(tst_VigilSelection)
#include "tst_vigilselection.moc"
