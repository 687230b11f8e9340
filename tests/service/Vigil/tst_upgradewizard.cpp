// The update wizard under Xvfb: Finish while waiting, the notes and download pages (grabbed to
// the test's home), Skip, the last-check label, and the hand-over that starts the real upgrade
// program and sends the quit event.

#include "BeforeWizardPage.h"
#include "ConclusionPage.h"
#include "DownloadPage.h"
#include "MainPage.h"
#include "TestHttpServer.h"
#include "UpgradeStrategy.h"
#include "UpgradeWizard.h"
#include "VigilFixture.h"
#include "VigilRoundProgress.h"
#include "VigilSettings.h"
#include "file_utils.h"
#include "LookCompare.h"
#include "paths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

using namespace vigiltest;
using kvtest::HttpResponse;

namespace {

// Counts the quit events (type 1000) the application receives.
class QuitWatcher : public QObject {
public:
    // Read right after the click that hands over, so it has to count synchronously; it does so as
    // long as the watcher is installed on qApp as an event filter.
    int quits = 0;
    // A filter on qApp sees the events of other objects in the main thread too, so the target is
    // compared as well as the type. Without that check, an event of the same number sent to some
    // widget would count as a quit.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == ConclusionPage::kQuitEventType)
            ++quits;
        // False lets the event travel on; the watcher counts and does not swallow.
        return false;
    }
};

} // namespace

class tst_UpgradeWizard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs after each test function and after each data row, also when a check failed half-way.
    void cleanup();
    void finishWhileWaitingCloses();
    void failureTextReplacesSpinner();
    void interactiveCheckShowsTheAnswer_data();
    void interactiveCheckShowsTheAnswer();
    void lastCheckText_data();
    void lastCheckText();
    void skipStoresChosenPackage();
    void notesDownloadAndHandOver();
    void logoAndWatermarkShow();

private:
    void grab(QWidget* widget, const QString& name);
    // The packages handed to a wizard. The wizards that get them are locals of the test function,
    // so they are gone before cleanup() deletes what they pointed to.
    QList<UpgradeInfo*> owned;
    // Shared by the whole run; its routes stay from one test to the next, which is why the tests
    // use different package paths.
    kvtest::TestHttpServer server;
};

// The order matters at the start: the server has to listen before its address can be given to the
// services.
void tst_UpgradeWizard::initTestCase()
{
    QVERIFY(server.start());
    useServices(server.url(QString()));
    // Set in the test's own environment because the upgrade program inherits it as a child
    // process; upgradeRecord() then reads what that program left there.
    qputenv("KORVANTA_UPGRADE_RECORD", QFile::encodeName(upgradeRecordPath()));
    // The folder where the upgrade program is looked for. logoAndWatermarkShow points it at an
    // empty one for a while and puts this value back.
    file_utils::setAppDirForTesting(QStringLiteral(KORVANTA_BIN_DIR));
    // In milliseconds. interactiveCheckShowsTheAnswer lowers it to 10 for its own rows and sets it
    // to this value again.
    UpgradeStrategy::setQueryDelayForTesting(60000); // the answer never comes in these tests
}

void tst_UpgradeWizard::cleanup()
{
    // qDeleteAll leaves the pointers in the list, so without clear() the next cleanup() would
    // delete the same packages twice.
    qDeleteAll(owned);
    owned.clear();
}

// Saves the whole top-level window, whichever widget inside it is passed. A failed save marks the
// test as failed, but QVERIFY returns from this helper and the calling test goes on.
void tst_UpgradeWizard::grab(QWidget* widget, const QString& name)
{
    const QString folder = QDir::homePath() + "/grabs";
    QDir().mkpath(folder);
    QVERIFY(widget->window()->grab().save(folder + "/" + name + ".png"));
}

// Goes through the shared strategy instead of a wizard of its own, because the strategy's wizard
// pointer is part of what is checked: it stays the same on a second check and is null after
// Finish.
void tst_UpgradeWizard::finishWhileWaitingCloses()
{
    UpgradeStrategy* strategy = UpgradeStrategy::instance().data();
    strategy->checkUpgrade(true, false);
    UpgradeWizard* wizard = strategy->wizard();
    QVERIFY(wizard);
    // The spinner and button checks below read visibility, which needs the window to be on the
    // display first.
    QVERIFY(QTest::qWaitForWindowExposed(wizard));
    QCOMPARE(wizard->currentId(), 0);
    QAbstractButton* finish = wizard->button(QWizard::FinishButton);
    QVERIFY(finish->isVisible());
    QVERIFY(!wizard->button(QWizard::NextButton)->isVisible());
    // The spinner runs while the page shows: 60, 61, ...
    QTRY_VERIFY(wizard->beforePage()->spinner()->currentValue() > 61);
    grab(wizard, "page0");
    // A second interactive check while it shows changes nothing.
    strategy->checkUpgrade(true, false);
    QCOMPARE(strategy->wizard(), wizard);

    // Connected before the click: mouseClick delivers press and release directly, so the signal
    // has already been sent when it returns and no wait is needed.
    QSignalSpy closed(wizard, &UpgradeWizard::OnUpgradeWizardClosed);
    QTest::mouseClick(finish, Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    // The strategy lets go of its pointer while the window closes. The wizard object itself still
    // exists here, since its deletion waits for the event loop, and can be asked whether it is
    // visible.
    QVERIFY(!strategy->wizard());
    QVERIFY(!wizard->isVisible());
}

// Uses a wizard built on the stack, without the strategy, so no query runs and the text arrives by
// a direct call. The spinner has to be both hidden and stopped.
void tst_UpgradeWizard::failureTextReplacesSpinner()
{
    UpgradeWizard wizard;
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    QVERIFY(wizard.beforePage()->spinner()->isRunning());
    wizard.setInformation("Version check failed, please check your network!");
    QCOMPARE(wizard.beforePage()->label()->text(), QStringLiteral("Version check failed, please check your network!"));
    QVERIFY(!wizard.beforePage()->spinner()->isVisible());
    QVERIFY(!wizard.beforePage()->spinner()->isRunning());
}

// Three kinds of answer: packages to offer, an empty list, and a server error. The first moves the
// wizard to page 1, the other two keep it on page 0 with a different label.
void tst_UpgradeWizard::interactiveCheckShowsTheAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("text"); // page 0's label, or a line of page 1's notes
    // The expected line comes from the second package, so the notes must cover more than the first
    // entry of the list. The first entry has no notes at all and must not get in the way.
    QTest::newRow("packages") << 200 << QByteArray(R"({"data":{"packageInfo":[{"versionCode":1525,"versionType":2,"title":"A"},
                                                     {"versionCode":1530,"versionType":2,"newFeature":"Faster ward lists"}]}})")
                              << 1 << "Faster ward lists";
    QTest::newRow("up to date") << 200 << QByteArray(R"({"data":{"packageInfo":[]}})") << 0
                                << "You are the latest version and do not need to update!";
    // The body is valid JSON, so it is the status 500 that has to lead to the failure text and not
    // a parse error.
    QTest::newRow("server error") << 500 << QByteArray("{}") << 0 << "Version check failed, please check your network!";
}

void tst_UpgradeWizard::interactiveCheckShowsTheAnswer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(int, page);
    QFETCH(QString, text);
    // The same path is routed again for each row, so the answer has to be in place before the
    // check starts.
    server.route("/korvanta/packageVersionMgRestService/getPackageInfo", HttpResponse::json(answer, status));
    // Has to come before checkUpgrade(), which would otherwise start with the long delay from
    // initTestCase and outlast the 15 seconds waited below.
    UpgradeStrategy::setQueryDelayForTesting(10);
    UpgradeStrategy* strategy = UpgradeStrategy::instance().data();
    strategy->checkUpgrade(true, false);
    // A QPointer turns null when the wizard is deleted, which the end of this test waits for; a
    // plain pointer could not show that.
    QPointer<UpgradeWizard> wizard = strategy->wizard();
    QVERIFY(wizard);
    if (page == 1) {
        QTRY_COMPARE_WITH_TIMEOUT(wizard->currentId(), 1, 15000);
        QVERIFY(wizard->mainPage()->textEdit()->toPlainText().contains(text));
    } else {
        // The label is waited for rather than the page, because page 0 is current from the start
        // and would pass before the answer came.
        QTRY_COMPARE_WITH_TIMEOUT(wizard->beforePage()->label()->text(), text, 15000);
        QCOMPARE(wizard->currentId(), 0);
    }
    wizard->close();
    // Deletion happens in the event loop after close(), so this waits. It also keeps a wizard of
    // one row from reaching into the next.
    QTRY_VERIFY(!wizard); // deleted once closed
    UpgradeStrategy::setQueryDelayForTesting(60000);
}

// The values of a row follow the order of the addColumn calls: last, text, now. A fixed "now"
// keeps the result independent of the day the test runs.
void tst_UpgradeWizard::lastCheckText_data()
{
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<QString>("text");
    const QDateTime now(QDate(2026, 3, 14), QTime(17, 40));
    QTest::addColumn<QDateTime>("now");
    QTest::newRow("today") << QDateTime(QDate(2026, 3, 14), QTime(9, 15)) << "Last Checked Time: Today 09:15" << now;
    // Both dates fall on a 14th. Comparing the day of the month alone would call 14 February
    // "Today" on 14 March, so the full date must decide.
    QTest::newRow("same day, other month") << QDateTime(QDate(2026, 2, 14), QTime(9, 15))
                                           << "Last Checked Time: 2026-02-14 09:15" << now;
}

void tst_UpgradeWizard::lastCheckText()
{
    QFETCH(QDateTime, last);
    QFETCH(QString, text);
    QFETCH(QDateTime, now);
    // The time is passed as text holding seconds since the epoch, made from local time; the
    // expected text is local time again, so the row holds in whichever time zone the test runs.
    QCOMPARE(BeforeWizardPage::lastCheckText(QString::number(last.toSecsSinceEpoch()), now), text);
    // With no stored time the label keeps its prefix, including the space at its end, and shows no
    // date.
    QCOMPARE(BeforeWizardPage::lastCheckText(QString(), now), QStringLiteral("Last Checked Time: "));
}

void tst_UpgradeWizard::skipStoresChosenPackage()
{
    UpgradeWizard wizard;
    wizard.show();
    // The stand-alone package is the chosen one, though it is not first.
    owned = {package(1530, "pkg/1530.zip", "a", 2), package(1600, "pkg/1600.zip", "b", 1)};
    // Moves the wizard straight to page 1. Nothing is fetched in this test, so the short addresses
    // and bodies of the packages need no route.
    wizard.onUpgradeData(owned);
    QCOMPARE(wizard.currentId(), 1);
    QSignalSpy closed(&wizard, &UpgradeWizard::OnUpgradeWizardClosed);
    QTest::mouseClick(wizard.mainPage()->skipButton(), Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    // Opened by path, so that the file name, the key and the format are checked along with the
    // value.
    QSettings stored(QString::fromStdString(GetAppDataPath()) + "/config/vigil.ini", QSettings::IniFormat);
    QCOMPARE(stored.value("upgrade/skipVersion").toString(), QStringLiteral("1600"));
}

void tst_UpgradeWizard::notesDownloadAndHandOver()
{
    const QByteArray a = zip({{"a.txt", QByteArray(300 * 1024, 'a')}});
    const QByteArray b = zip({{"b.txt", "B"}});
    server.route("/pkg/1525.zip", [a](const kvtest::HttpRequest&) { return HttpResponse::text(a); });
    server.route("/pkg/1530.zip", [b](const kvtest::HttpRequest&) { return HttpResponse::text(b); });
    // A record left by an earlier run would satisfy the wait for the upgrade program at the end.
    QFile::remove(upgradeRecordPath());
    QuitWatcher watcher;
    qApp->installEventFilter(&watcher);

    UpgradeWizard wizard;
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    owned = {package(1530, server.url("/pkg/1530.zip"), b), package(1525, server.url("/pkg/1525.zip"), a)};
    // The one list is used in two orders: the notes show 1530 before 1525, while the download
    // begins with 1525.
    wizard.onUpgradeData(owned);

    // Page 1: version and release notes.
    QCOMPARE(wizard.currentId(), 1);
    QVERIFY(!wizard.page(0)); // Back never returns to the waiting page
    MainPage* notes = wizard.mainPage();
    QVERIFY(notes->label()->text().contains(QStringLiteral("Current Version:")));
    // 1520 is the running build, below both offered packages.
    QVERIFY(notes->label()->text().endsWith(QStringLiteral("(build 1520)")));
    // Each package gives a heading, its title and its notes, followed by two blank lines, the last
    // package too.
    QCOMPARE(notes->textEdit()->toPlainText(),
             QStringLiteral("Korvanta 1.0.1530 Update\nKorvanta 1530\nNotes of 1530\n\n\n"
                            "Korvanta 1.0.1525 Update\nKorvanta 1525\nNotes of 1525\n\n\n"));
    grab(&wizard, "page1");

    // Page 2: downloads lowest first, unpacks, then offers Next.
    QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
    // Entering the page starts the download, so the label already names the first package before
    // the event loop has run again.
    QCOMPARE(wizard.currentId(), 2);
    DownloadPage* download = wizard.downloadPage();
    QCOMPARE(download->label()->text(), QStringLiteral("Download component:  1.0.1525 \"Korvanta 1525\""));
    QTRY_VERIFY_WITH_TIMEOUT(download->isComplete(), 20000);
    // QWizard enables Next from the page's isComplete(), but updates the button when the page
    // announces the change; both are checked for that reason.
    QVERIFY(wizard.button(QWizard::NextButton)->isEnabled());
    QCOMPARE(download->progressBar()->value(), 100);
    QVERIFY(download->progressLabel()->text().endsWith(QStringLiteral("(100%)")));
    QVERIFY(download->textEdit()->toPlainText().endsWith(QStringLiteral("All done!")));
    grab(&wizard, "page2");

    // Page 3: the upgrade program starts with the highest series version, the browser is asked to quit.
    QSignalSpy closed(&wizard, &UpgradeWizard::OnUpgradeWizardClosed);
    QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    // Counted without waiting: the quit event has reached the application by the time the click
    // returns. The record below does need a wait, since another process writes it.
    QCOMPARE(watcher.quits, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!upgradeRecord().isEmpty(), 10000);
    // The version passed on is the highest of the list, 1530, and the folder holds the unpacked
    // contents of both packages.
    QCOMPARE(upgradeRecord().value("arguments").toVariant().toStringList(),
             (QStringList{"--u=" + QString::fromStdString(GetUnpackedPath()), "--r=Korvanta", "--v=1530"}));
    qApp->removeEventFilter(&watcher);
}

// The program's logo is the wizard's, and the watermark band shows beside the last page (which
// stays when the upgrade program cannot start), found in a grab of the wizard.
void tst_UpgradeWizard::logoAndWatermarkShow()
{
    const QByteArray b = zip({{"b.txt", "B"}});
    server.route("/pkg/1540.zip", [b](const kvtest::HttpRequest&) { return HttpResponse::text(b); });
    // An empty folder in place of the program's own: the upgrade program cannot be found there,
    // its start fails, and the last page stays open to be grabbed.
    QTemporaryDir noProgram;
    QVERIFY(noProgram.isValid());
    file_utils::setAppDirForTesting(noProgram.path());
    // Runs on early returns too, so a failed QVERIFY below does not leave later tests looking in
    // the empty folder.
    auto restore = qScopeGuard([] { file_utils::setAppDirForTesting(QStringLiteral(KORVANTA_BIN_DIR)); });

    UpgradeWizard wizard;
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    owned = {package(1540, server.url("/pkg/1540.zip"), b)};
    wizard.onUpgradeData(owned);
    QCOMPARE(wizard.currentId(), 1);

    const QPixmap logo = wizard.pixmap(QWizard::LogoPixmap);
    QVERIFY(!logo.isNull());
    const QImage logoFile(QStringLiteral(KORVANTA_SOURCE_DIR "/App/ui/resources/imgs/app_icons/icon_64x64.png"));
    QVERIFY(!logoFile.isNull());
    // Named for twice the pixels: shown at half its size.
    const QSize logoSize = logoFile.size() / 2;
    // A pixmap's size is in pixels; divided by its device pixel ratio it is the size shown.
    // Equality with half the file's size therefore means a ratio of 2 with the pixels unscaled.
    QCOMPARE(logo.size() / logo.devicePixelRatio(), logoSize);
    // The pages have no subtitles, so no header shows it; the wizard holds it as the file has it.
    const QImage held = logo.toImage();
    QCOMPARE(held.size(), logoFile.size());
    // A small difference is allowed for the conversion between pixmap and image; the sizes were
    // compared first so that both cover the same rectangle.
    QVERIFY(kvtest::lookDifference(held, logoFile, held.rect()) < 2);

    QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
    // Next does not react before the page is complete, so the second click has to wait for the
    // download.
    QTRY_VERIFY_WITH_TIMEOUT(wizard.downloadPage()->isComplete(), 20000);
    QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
    QCOMPARE(wizard.currentId(), 3);
    QTRY_VERIFY(wizard.isVisible());
    const QImage band(QStringLiteral(KORVANTA_SOURCE_DIR "/service/Vigil/resources/images/watermark2.png"));
    QVERIFY(!band.isNull());
    QVERIFY(!wizard.page(3)->pixmap(QWizard::WatermarkPixmap).isNull());
    QImage page = wizard.grab().toImage();
    // Changes how the size is reported, not the pixels, so the band is searched in the grab pixel
    // by pixel.
    page.setDevicePixelRatio(1);
    // The band's place in the window is not fixed here; the best match over the grab is taken, and
    // a lower number means a closer one.
    const double bandDifference = kvtest::bestMatch(page, band);
    QVERIFY2(bandDifference < 10, qPrintable(QString::number(bandDifference)));
    grab(&wizard, "watermark");
    wizard.close();
}

// Creates a QApplication, which the widgets and the event filter on qApp need.
QTEST_MAIN(tst_UpgradeWizard)
#include "tst_upgradewizard.moc"
