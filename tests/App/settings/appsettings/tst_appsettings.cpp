// The settings page under Xvfb over private main, service and mode files: opening sections,
// scrolling and the navigation that follows it, the address fields, the start-up choice, the
// cache box and its mode-file line, and a grab of the page.

#include "Config.h"
#include "Kv_Widget_AppSettings.h"
#include "TrustedOrigins.h"
#include "file_utils.h"
#include "system_utils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// A mode file as deployments write it: comments, CRLF line ends.
const QByteArray kModeFile = "; deployment settings\r\n[General]\r\n; 1 empties the browser cache at exit\r\n"
                             "DeleteCacheWhenQuit=0\r\nMode=0\r\n";

// Reads the raw bytes without text translation, so CRLF line ends stay visible to the comparison.
// A file that cannot be opened gives an empty array, which can never equal the non-empty mode
// file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each test function, and each row of a data-driven one, gets its own page: init() resets the
// stored settings and builds it, cleanup() destroys it. Settings live in Config and outlast the
// page, so a test that changes something init() does not reset must put it back itself.
class TestAppSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void constructedState();
    void showPage_data();
    void showPage();
    void watermarkScrolls_data();
    void watermarkScrolls();
    void navigationFollowsTheUpperHalf_data();
    void navigationFollowsTheUpperHalf();
    void pageAddressSave_data();
    void pageAddressSave();
    void serviceAddressIsStoredTrimmed();
    void startupMethod_data();
    void startupMethod();
    void specifiedAddressKeepsItsText();
    void clearCacheWritesTheModeFile();
    void typedTextAndReloads_data();
    void typedTextAndReloads();
    void grab();
    void secureSectionListsAndRevokesAnswers();

private:
    // Finds a widget by object name and type anywhere below the page. A miss ends the whole run
    // through qFatal, so callers use the result without a null check. page_ must be set, which
    // holds between init() and cleanup().
    template <typename T> T *child(const char *name) const
    {
        T *widget = page_->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    QScrollBar *bar() const { return child<QScrollArea>("scrollAreaOptions")->verticalScrollBar(); }
    int viewHeight() const { return child<QScrollArea>("scrollAreaOptions")->viewport()->height(); }
    int contentsHeight() const { return child<QWidget>("scrollAreaWidgetContents")->height(); }
    // The title's top in the scrolled contents.
    int titleY(const char *title) const
    {
        // The position is relative to the scrolled contents, not to the view, so it does not
        // change with scrolling and can be compared directly with a scroll bar value.
        return child<QWidget>(title)->mapTo(child<QWidget>("scrollAreaWidgetContents"), QPoint(0, 0)).y();
    }
    // Returns the first checked button, or null when none is checked. A second checked button
    // would go unnoticed here.
    QAbstractButton *checkedNavigation() const
    {
        for (QAbstractButton *b : child<QWidget>("scrollAreaWidgetNavi")->findChildren<QAbstractButton *>())
            if (b->isChecked())
                return b;
        return nullptr;
    }
    // An empty name stands for "nothing checked", so a comparison fails with readable text instead
    // of dereferencing null.
    QString checkedName() const { return checkedNavigation() ? checkedNavigation()->objectName() : QString(); }

    QTemporaryDir program_;
    QTemporaryDir ids_;
    std::unique_ptr<Kv_Widget_AppSettings> page_;
};

// The id file paths and the program folder are redirected, and the mode file written, before this
// function first calls Config::instance(). A failed check here makes Qt Test skip all the tests,
// so none runs against other files.
void TestAppSettings::initTestCase()
{
    QVERIFY(program_.isValid() && ids_.isValid());
    system_utils::setUuidFilePathsForTesting(ids_.filePath("machine"), ids_.filePath("user"));
    // The mode file lies in the program's Config folder: a private one for this run.
    file_utils::setAppDirForTesting(program_.path());
    QVERIFY(QDir().mkpath(program_.filePath("Config")));
    QFile mode(program_.filePath("Config/AppMode.ini"));
    // Opened without the Text flag so that the CRLF bytes are written exactly as they stand; the
    // later byte comparison depends on that.
    QVERIFY(mode.open(QIODevice::WriteOnly));
    mode.write(kModeFile);
    mode.close();
    // Proves that Config resolved to the private mode file. clearCacheWritesTheModeFile() changes
    // this file, so it must not be any other.
    QCOMPARE(Config::instance()->appModeSettingsPath(), program_.filePath("Config/AppMode.ini"));
    QVERIFY(!Config::instance()->serviceSettingsPath().isEmpty());
}

// The values are stored before the page is built, so it starts from a known state. Empty addresses
// let the tests begin with blank fields, start-up method 1 is the home page choice, and the
// bookmark switch starts on because typedTextAndReloads() turns it off.
void TestAppSettings::init()
{
    Config::setHomePage(QString());
    Config::setNewTabPage(QString());
    Config::setSpecifiedUrl(QString());
    Config::setStartupMethod(1);
    Config::setShowBookmark(true);
    Config::setUpgradeServiceUrl(QString());
    page_.reset(new Kv_Widget_AppSettings());
    // The scrolling tests depend on this height: 680 is also the view height that the first row of
    // watermarkScrolls() expects.
    page_->resize(923, 680);
    page_->show();
    // Visibility checks and title positions need a page that is shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
}

void TestAppSettings::cleanup() { page_.reset(); }

// Both answers are stored after init() has built the page, so the list has to pick them up live.
// init() makes no TrustedOrigins call, which is why the test forgets the remaining origin at its
// end.
void TestAppSettings::secureSectionListsAndRevokesAnswers()
{
    TrustedOrigins::remember("https://his.test", true);
    TrustedOrigins::remember("http://ads.test:8080", false);
    auto *list = child<QTreeWidget>("trustedSitesList");
    auto *remove = child<QPushButton>("trustedSitesRemove");
    QVERIFY(list->isVisible());
    QVERIFY(child<QWidget>("frameSecure")->isAncestorOf(list));
    // Answers that came while the page is shown appear at once.
    QTRY_COMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("https://his.test"));
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("Allowed"));
    QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("http://ads.test:8080"));
    QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("Blocked"));
    QVERIFY(!remove->isEnabled());
    // Row 1 is the blocked origin. Removing it while the allowed one stays shows that only the
    // selected answer is revoked.
    list->topLevelItem(1)->setSelected(true);
    QVERIFY(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(TrustedOrigins::blockedOrigins(), QStringList());
    QCOMPARE(TrustedOrigins::allowedOrigins(), QStringList{"https://his.test"});
    // A revoked origin goes back to being asked about; it does not become allowed. The casts to
    // int let a failure print both values.
    QCOMPARE(int(TrustedOrigins::verdict("http://ads.test:8080")), int(TrustedOrigins::Verdict::Ask));
    QCOMPARE(list->topLevelItemCount(), 1);
    TrustedOrigins::forget("https://his.test");
}

void TestAppSettings::constructedState()
{
    QCOMPARE(checkedName(), QStringLiteral("buttonEnvAndSys"));
    QCOMPARE(bar()->value(), 0);
    // The save buttons start disabled because no field differs from its stored value yet. QVERIFY2
    // prints the name of the button that fails.
    for (const char *save : {"btnSetHomePage", "btnSetNewTabPage", "btnSetUpgradeSvrUrl", "btnSetPeriphralSvrUrl",
                             "btnSetLogSvrUrl", "toolButtonSetStartupSpecified"})
        QVERIFY2(!child<QAbstractButton>(save)->isEnabled(), save);
    QVERIFY(!child<QWidget>("frame_showStatus")->isVisible());
    QVERIFY(!child<QWidget>("lineEditPubicIp")->isVisible());
    // Capture, passwords and the secure origins have their sections in place.
    QVERIFY(child<QWidget>("frameCapture")->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    // Calls findChild directly instead of child(), so a missing widget fails this test only and
    // does not abort the run.
    QVERIFY(page_->findChild<QWidget *>("textEdit"));
    QVERIFY(child<QLineEdit>("lineEditBrowserVersion")->text().startsWith(QStringLiteral("Korvanta web browser 64bit v")));
    QCOMPARE(child<QLineEdit>("lineEditDevice")->text(), QSysInfo::machineHostName());
}

void TestAppSettings::showPage_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("title"); // whose section comes to the top; empty: nothing moves
    QTest::newRow("4 start up") << 4 << "buttonStartup" << "labelTypeStartup";
    QTest::newRow("5 capture") << 5 << "buttonCapture" << "labelTypeCapture";
    QTest::newRow("7 passwords") << 7 << "buttonFillPassword" << "labelPasswordPadding";
    // The column is a plain int cast to KvE_Settings in the test, so 10 and -1 can be passed too.
    // They must leave both the scroll position and the checked button alone.
    QTest::newRow("10 nothing") << 10 << "buttonEnvAndSys" << "";
    QTest::newRow("-1 nothing") << -1 << "buttonEnvAndSys" << "";
}

void TestAppSettings::showPage()
{
    QFETCH(int, section);
    QFETCH(QString, checked);
    QFETCH(QString, title);
    page_->showPage(KvE_Settings(section));
    QCOMPARE(checkedName(), checked);
    if (title.isEmpty()) {
        QCOMPARE(bar()->value(), 0);
        return;
    }
    // The title stands at the top of the view, less the list's top margin.
    const int y = titleY(title.toLatin1().constData());
    // The bar's largest value is the contents height less the view height. A title below that
    // point could not reach the top, and the distance check further down would then measure the
    // clamping instead.
    QVERIFY(y < contentsHeight() - viewHeight());
    QVERIFY(bar()->value() > 0);
    QVERIFY(qAbs(bar()->value() - y) <= 11);
}

void TestAppSettings::watermarkScrolls_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("toTheEnd"); // the title cannot reach the top of the view
    QTest::newRow("its title comes to the top") << 680 << false;
    QTest::newRow("a tall view: to the end") << 1400 << true;
}

void TestAppSettings::watermarkScrolls()
{
    QFETCH(int, height);
    QFETCH(bool, toTheEnd);
    page_->resize(923, height);
    QTRY_COMPARE(page_->height(), height);
    // The resize reaches the viewport through events, so the test waits for the new height before
    // it measures. Positions read earlier could belong to the old layout.
    QTRY_COMPARE(viewHeight(), height);
    const int y = titleY("labelTypeWatermark");
    const int end = contentsHeight() - viewHeight();
    // Confirms that the row's premise holds for the real layout: whether the title lies too low to
    // reach the top at this height.
    QCOMPARE(y >= end, toTheEnd);
    page_->showPage(KvE_Settings_Watermark);
    // The target is 9 pixels above the title, unless the contents end first. With a title at 2000
    // and an end at 2400 the bar goes to 1991; with an end at 1500 it stops at 1500.
    QCOMPARE(bar()->value(), toTheEnd ? end : y - 9);
    QCOMPARE(checkedName(), QStringLiteral("buttonWatermark"));
    if (toTheEnd)
        QCOMPARE(bar()->value(), bar()->maximum());
}

void TestAppSettings::navigationFollowsTheUpperHalf_data()
{
    // The Appearance title at `offset` pixels below the top of the view (the section above it is
    // taller than half the view, so Appearance is the first title at or below the top).
    QTest::addColumn<int>("offset"); // -1: half the view plus one; -2: exactly half the view
    QTest::addColumn<QString>("checked");
    // With a view of 680 pixels, -1 becomes 341 and -2 becomes 340. One pixel decides: at 341 the
    // previous section stays checked, at 340 Appearance takes over.
    QTest::newRow("lower half") << -1 << "buttonEnvAndSys";
    QTest::newRow("exactly half") << -2 << "buttonApprearance";
    QTest::newRow("near the top") << 40 << "buttonApprearance";
    QTest::newRow("at the top") << 0 << "buttonApprearance";
}

void TestAppSettings::navigationFollowsTheUpperHalf()
{
    QFETCH(int, offset);
    QFETCH(QString, checked);
    const int h = viewHeight();
    if (offset == -1)
        offset = h / 2 + 1;
    else if (offset == -2)
        offset = h / 2;
    // Scrolling to the title's position less the offset puts the title that many pixels below the
    // top: a title at 900 with offset 340 needs the value 560.
    const int value = titleY("labelTypeAppearence") - offset;
    // The title of the section above must already be scrolled out at the top, otherwise it would
    // be the first title in view and the rows would test something else.
    QVERIFY(value > titleY("labelTypeEnvAndSys"));
    bar()->setValue(value);
    // setValue() clamps silently to the bar's range, so this shows that the wanted position was
    // really reached.
    QCOMPARE(bar()->value(), value);
    QCOMPARE(checkedName(), checked);
}

void TestAppSettings::pageAddressSave_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("bare host") << "editHomepage" << "ward.example" << "http://ward.example";
    QTest::newRow("spaces around") << "editHomepage" << "  ward.example/x  " << "http://ward.example/x";
    // The text before the colon could be read as a scheme, yet localhost:8080 must be taken as
    // host and port and still get the prefix.
    QTest::newRow("host and port") << "editHomepage" << "localhost:8080/start" << "http://localhost:8080/start";
    QTest::newRow("HTTPS capitals") << "editHomepage" << "HTTPS://Ward.Example/a" << "HTTPS://Ward.Example/a";
    QTest::newRow("about:blank") << "editHomepage" << "about:blank" << "about:blank";
    QTest::newRow("file") << "editHomepage" << "file:///opt/start.html" << "file:///opt/start.html";
    QTest::newRow("own scheme") << "editHomepage" << "korvanta://home" << "korvanta://home";
    QTest::newRow("ftp") << "editHomepage" << "ftp://files.example" << "ftp://files.example";
    QTest::newRow("empty") << "editHomepage" << "" << "";
    QTest::newRow("only spaces") << "editHomepage" << "   " << "";
    QTest::newRow("new tab bare host") << "editNewTabPageUrl" << "start.example" << "http://start.example";
    QTest::newRow("new tab about:blank") << "editNewTabPageUrl" << "about:blank" << "about:blank";
}

void TestAppSettings::pageAddressSave()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    const bool home = field == QLatin1String("editHomepage");
    // Something stored first, so that saving an emptied field is a change.
    (home ? Config::setHomePage : Config::setNewTabPage)(QStringLiteral("http://before.example"));
    auto *edit = child<QLineEdit>(field.toLatin1().constData());
    auto *save = child<QAbstractButton>(home ? "btnSetHomePage" : "btnSetNewTabPage");
    // The page was built with an empty address, so this also shows that an open page takes over a
    // newly stored value.
    QCOMPARE(edit->text(), QStringLiteral("http://before.example"));
    QVERIFY(!save->isEnabled());
    edit->selectAll();
    // The old text is deleted explicitly because the empty row types nothing afterwards.
    QTest::keyClick(edit, Qt::Key_Delete);
    if (!typed.isEmpty())
        QTest::keyClicks(edit, typed);
    QVERIFY(save->isEnabled());
    // Return saves as the button does.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(home ? Config::getHomePage() : Config::getNewTabPage(), stored);
    QCOMPARE(edit->text(), stored);
    QVERIFY(!save->isEnabled());
    if (stored.isEmpty())
        QCOMPARE(edit->placeholderText(), QStringLiteral("default is:about:blank"));
}

// Unlike the page addresses, a service address is trimmed when stored, but the field is not
// rewritten.
void TestAppSettings::serviceAddressIsStoredTrimmed()
{
    auto *edit = child<QLineEdit>("editUpgradeAddress");
    auto *save = child<QAbstractButton>("btnSetUpgradeSvrUrl");
    QCOMPARE(edit->placeholderText(), QStringLiteral("Use the default address"));
    // The spy is set up before the save so that it would catch a systemSettingsChanged signal from
    // it; the count must stay 0.
    QSignalSpy reloads(Config::instance(), &Config::systemSettingsChanged);
    QTest::keyClicks(edit, "  http://svc.example:8081/  ");
    QVERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(Config::getUpgradeServiceUrl(), QStringLiteral("http://svc.example:8081/"));
    // Reads the service file through a separate QSettings object to pin down the group and key
    // that hold the value.
    QCOMPARE(QSettings(Config::instance()->serviceSettingsPath(), QSettings::IniFormat)
                 .value("Service/upgrade_service_url").toString(),
             QStringLiteral("http://svc.example:8081/"));
    // The field keeps the text as typed, which still differs from the stored value.
    QCOMPARE(edit->text(), QStringLiteral("  http://svc.example:8081/  "));
    QVERIFY(save->isEnabled());
    QCOMPARE(reloads.count(), 0);
    // A reload from any main setting leaves the typed text (its stored value did not move).
    Config::setShowBookmark(false);
    QCOMPARE(edit->text(), QStringLiteral("  http://svc.example:8081/  "));
}

void TestAppSettings::startupMethod_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("checked"); // empty: none
    QTest::newRow("0") << 0 << "radioBtnOpenNewTab";
    QTest::newRow("1") << 1 << "radioBtnStartupOpenHomepage";
    QTest::newRow("2") << 2 << "radioBtnSpecified";
    QTest::newRow("3") << 3 << "radioButtonOpenLastPages";
    // Values without a radio button, such as 7 and -1, leave all of them unchecked instead of
    // falling back to a default.
    QTest::newRow("7") << 7 << "";
    QTest::newRow("-1") << -1 << "";
}

void TestAppSettings::startupMethod()
{
    QFETCH(int, stored);
    QFETCH(QString, checked);
    Config::setStartupMethod(stored);
    // Collects every checked button, so two checked at once fail just as none would.
    QStringList on;
    for (QRadioButton *radio : child<QWidget>("frameStartup")->findChildren<QRadioButton *>())
        if (radio->isChecked())
            on << radio->objectName();
    QCOMPARE(on, checked.isEmpty() ? QStringList() : QStringList{checked});
    // A click stores its own value, whatever was stored.
    child<QRadioButton>("radioButtonOpenLastPages")->click();
    QCOMPARE(Config::getStartupMethod(), 3);
    // The address field is editable only while the specified-address choice is selected.
    QVERIFY(child<QLineEdit>("lineEditStartupSpecifiedUrl")->isReadOnly());
}

void TestAppSettings::specifiedAddressKeepsItsText()
{
    auto *edit = child<QLineEdit>("lineEditStartupSpecifiedUrl");
    auto *save = child<QAbstractButton>("toolButtonSetStartupSpecified");
    // init() stores method 1, so this choice has to be made first: a read-only field ignores the
    // typed keys.
    child<QRadioButton>("radioBtnSpecified")->click();
    QCOMPARE(Config::getStartupMethod(), 2);
    QVERIFY(!edit->isReadOnly());
    QTest::keyClicks(edit, " ward.example ");
    QVERIFY(save->isEnabled());
    // Return does not save this one.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(Config::getSpecifiedUrl(), QString());
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(Config::getSpecifiedUrl(), QStringLiteral("ward.example"));
    QCOMPARE(edit->text(), QStringLiteral("ward.example"));
    QVERIFY(!save->isEnabled());
}

void TestAppSettings::clearCacheWritesTheModeFile()
{
    auto *box = child<QCheckBox>("checkBoxClearCache");
    const QString path = program_.filePath("Config/AppMode.ini");
    // Unchecked because the mode file starts with DeleteCacheWhenQuit=0.
    QVERIFY(!box->isChecked());
    box->click();
    QVERIFY(Config::getClearChromeCacheOnBrowserQuit());
    // Only the one digit may differ. Comparing the whole file shows that comments, key order and
    // CRLF line ends survive the write.
    QByteArray expected = kModeFile;
    expected.replace("DeleteCacheWhenQuit=0", "DeleteCacheWhenQuit=1");
    QCOMPARE(readFile(path), expected);
    box->click();
    QVERIFY(!Config::getClearChromeCacheOnBrowserQuit());
    QCOMPARE(readFile(path), kModeFile);
    // A reload does not move the box; only construction reads it.
    Config::setClearChromeCacheOnBrowserQuit(true);
    QVERIFY(!box->isChecked());
    // Puts the flag back because the mode file is shared by all tests and init() does not reset
    // it.
    Config::setClearChromeCacheOnBrowserQuit(false);
}

void TestAppSettings::typedTextAndReloads_data()
{
    QTest::addColumn<bool>("storedMoves");
    QTest::newRow("a switch is toggled") << false;
    QTest::newRow("the home page itself is stored elsewhere") << true;
}

// A reload replaces typed text only when that field's own stored value has changed. Otherwise
// unsaved text must survive it.
void TestAppSettings::typedTextAndReloads()
{
    QFETCH(bool, storedMoves);
    auto *edit = child<QLineEdit>("editHomepage");
    auto *save = child<QAbstractButton>("btnSetHomePage");
    // The stored home page is empty after init(), so any typed text differs from it and enables
    // the button.
    QTest::keyClicks(edit, "typed.example");
    QVERIFY(save->isEnabled());
    if (storedMoves) {
        Config::setHomePage(QStringLiteral("http://elsewhere.example"));
        QCOMPARE(edit->text(), QStringLiteral("http://elsewhere.example"));
        QVERIFY(!save->isEnabled());
        return;
    }
    auto *bookmarks = child<QToolButton>("toolButtonShowBkmkBar");
    QVERIFY(bookmarks->isChecked());
    // Toggling the switch stores a main setting and so sets off a reload while the home page text
    // is still unsaved.
    QTest::mouseClick(bookmarks, Qt::LeftButton);
    QVERIFY(!Config::getShowBookmark());
    QVERIFY(!bookmarks->isChecked());
    QCOMPARE(edit->text(), QStringLiteral("typed.example"));
    QVERIFY(save->isEnabled());
    // The typed address stayed in the field only; nothing stored it on the way.
    QCOMPARE(Config::getHomePage(), QString());
}

// Checks only that a picture can be made and saved, not what it shows. The file goes to the
// working directory, and its full path is logged so that it can be found.
void TestAppSettings::grab()
{
    page_->showPage(KvE_Settings_Startup);
    const QImage image = page_->grab().toImage();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QStringLiteral("appsettings.png")));
    qInfo() << "grab:" << QDir::current().absoluteFilePath("appsettings.png");
}

// Creates the QApplication before the test object, as widgets require. The moc file included below
// is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
