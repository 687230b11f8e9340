// The navigation bar hosted in a window of its own under openbox: what each action sends, the
// address entry's table, the setters, the main menu's rules and placement, the pane buttons and
// the bottom line. Clicks on the bar go through the real pointer (xdotool).
#include "Config.h"
#include "InputRecordManager.h"
#include "Kv_Control_AddressBar.h"
#include "Kv_Control_NaviBar.h"
#include "Kv_Control_ZoomBar.h"
#include "Kv_Popup_Notify.h"
#include "SearchEngineData.h"
#include "WindowManagerFixture.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace NaviBarCmdNs;

namespace {
// Tests the navigation bar from outside: a test builds a Host, a window holding only the bar, acts
// on it by keys, pointer or direct calls, and reads the outcome from the cmdTriggered signal or
// from the widgets' state. The signal's first argument is the command and the other two carry its
// data. Config, the input records and the notification pop-up belong to the whole process and
// outlive a Host, so tests set the values they depend on before building one. Actions and buttons
// are looked up by their exact text or tool tip, so those strings are part of what is tested.
struct Host {
    QWidget window;
    Kv_Control_NaviBar* bar;
    explicit Host(bool inprivate = false)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new Kv_Control_NaviBar(inprivate, &window);
        layout->addWidget(bar);
        // Takes up the spare height, so that the bar stays at the top of the window at its own
        // height.
        layout->addStretch();
        window.resize(1100, 300);
        window.move(60, 60);
        window.show();
        window.activateWindow();
    }
    // Searches the bar's children at any depth and returns the first exact match, or null when no
    // action has that text.
    QAction* action(const QString& text) const
    {
        for (QAction* a : bar->findChildren<QAction*>())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    // Matches the tool tip as it is now. setKernelType changes a tip, so the same button may have
    // to be looked up under another text afterwards.
    QToolButton* button(const QString& tip) const
    {
        for (QToolButton* b : bar->findChildren<QToolButton*>())
            if (b->toolTip() == tip)
                return b;
        return nullptr;
    }
};

// Moves the pointer and clicks in two xdotool runs; if the move fails, the click is not tried. The
// click comes back through the window system, so callers wait for its effect with the QTRY macros
// instead of checking at once.
bool clickAt(const QPoint& global)
{
    return kvtest::WindowManagerFixture::xdotool({"mousemove", QString::number(global.x()), QString::number(global.y())})
           && kvtest::WindowManagerFixture::xdotool({"click", "1"});
}

// The widget must already be in its place on the screen for the mapped point to be right, which is
// why callers first wait for the window to become active.
bool clickOn(QWidget* w)
{
    return clickAt(w->mapToGlobal(w->rect().center()));
}
} // namespace

class TestNaviBar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(kvtest::WindowManagerFixture::windowManagerRunning());
        SearchEngineData::SearchEngineInfo engine;
        engine.searchEngine = QStringLiteral("Test engine");
        // Holds the text twice, a known placeholder and two others. The addresses expected below
        // show both %s filled in, {inputEncoding} replaced by UTF-8, and the last two placeholders
        // gone together with the & before them.
        engine.url = QStringLiteral("http://search.test/?q=%s&again=%s&ie={inputEncoding}&{bing:cvid}{google:assistedQueryStats}");
        engine.id = QStringLiteral("{6b1c3c0e-1d8e-4a3c-9f55-000000000001}");
        Config::addSearchEngine(engine);
        // The address entry and the search entry share one engine, so a single address pattern
        // serves for checking both.
        Config::setAddressBarEngine(engine.id);
        Config::setSearchBarEngine(engine.id);
        // Claims kvtestapp: addresses, so that the bar treats them as dealt with. The "outside
        // scheme" row relies on this to expect neither a navigate command nor a record.
        Kv_Control_NaviBar::setOpenSchemeUrlHook([](const QString& url, bool fromFile, QWidget*) {
            return !fromFile && url.startsWith(QLatin1String("kvtestapp:"));
        });
    }

    void navigateInput_data()
    {
        QTest::addColumn<bool>("inprivate");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url"); // empty: nothing emitted
        QTest::addColumn<bool>("recorded");
        // arg() replaces every %1, so one encoded text fills both places.
        const QString q = QStringLiteral("http://search.test/?q=%1&again=%1&ie=UTF-8");
        QTest::newRow("localhost, any case") << false << "LocalHost:3000/x" << "LocalHost:3000/x" << true;
        QTest::newRow("http://localhost") << false << "http://LOCALHOST" << "http://LOCALHOST" << true;
        QTest::newRow("ip with port") << false << "192.168.7.9:8080" << "http://192.168.7.9:8080" << true;
        QTest::newRow("two words") << false << "two words" << q.arg("two%20words") << true;
        // The whole text is encoded as one value: & becomes %26, the space %20 and # %23, so none
        // of them can end the query value early.
        QTest::newRow("searched whole") << false << "a&b #c" << q.arg("a%26b%20%23c") << true;
        QTest::newRow("trimmed") << false << "  http://a.test/  " << "http://a.test/" << true;
        QTest::newRow("blank") << false << "   " << "" << false;
        QTest::newRow("in-private") << true << "http://private.test/" << "http://private.test/" << false;
        QTest::newRow("outside scheme") << false << "kvtestapp:open" << "" << false;
    }
    void navigateInput()
    {
        QFETCH(bool, inprivate);
        QFETCH(QString, text);
        QFETCH(QString, url);
        QFETCH(bool, recorded);
        // Starts from an empty history; an entry left by an earlier row could otherwise pass for
        // one recorded now.
        InputRecordManager::instance()->setInputRecords({});
        Host host(inprivate);
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QSignalSpy spy(host.bar, qOverload<int, QVariant, QVariant>(&Kv_Control_NaviBar::cmdTriggered));
        QLineEdit* edit = host.bar->addressBarWidget()->lineEdit();
        edit->setFocus();
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
        QList<QVariant> navigate;
        // The bar may send other commands as well, so the navigate command is picked out by its
        // number.
        for (const auto& args : spy)
            if (args.at(0).toInt() == NaviBar_Navigate)
                navigate = args;
        if (url.isEmpty()) {
            QVERIFY(navigate.isEmpty());
        } else {
            QVERIFY(!navigate.isEmpty());
            QCOMPARE(navigate.at(1).toString(), url);
        }
        QCOMPARE(InputRecordManager::instance()->inputRecords().contains(text.trimmed()), recorded);
    }

    void textListedIsNotRecordedAgain()
    {
        InputRecordManager::instance()->setInputRecords({"http://a.test/one"});
        Host host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QLineEdit* edit = host.bar->addressBarWidget()->lineEdit();
        edit->setFocus();
        // Typed key by key, since the drop-down with the longer record has to come up first.
        QTest::keyClicks(edit, "http://a.test/o");
        QTRY_VERIFY(host.bar->addressBarWidget()->completerRowCount() > 0);
        // Makes sure that Return acts on the shorter text, a mere prefix of the listed record,
        // whatever the drop-down may have done to the entry.
        edit->setText("http://a.test/o");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(InputRecordManager::instance()->inputRecords(), QStringList{"http://a.test/one"});
    }

    void webSearch()
    {
        Host host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QSignalSpy spy(host.bar, qOverload<int, QVariant, QVariant>(&Kv_Control_NaviBar::cmdTriggered));
        auto* edit = host.bar->findChild<QLineEdit*>("line_edit_search_");
        QVERIFY(clickOn(edit));
        QTRY_VERIFY(edit->hasFocus());
        // The outer blanks do not show up in the address below, while the inner one does, as %20.
        QTest::keyClicks(edit, " a&b #c ");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(spy.count(), 1);
        // A search from this entry asks for a new page, unlike one typed into the address entry,
        // which navigates.
        QCOMPARE(spy.at(0).at(0).toInt(), int(NaviBar_NewPage));
        QCOMPARE(spy.at(0).at(1).toString(), "http://search.test/?q=a%26b%20%23c&again=a%26b%20%23c&ie=UTF-8");
        edit->clear();
        // An empty entry does not hold the search back: the button still sends the address, with
        // both places for the text left empty.
        QVERIFY(clickOn(host.bar->findChild<QToolButton*>("button_search_edit_serach_")));
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(1).toString(), "http://search.test/?q=&again=&ie=UTF-8");
    }

    // Real clicks on the row's buttons, each leaving the bar as its own command.
    void buttonCommands_data()
    {
        QTest::addColumn<QString>("tip");
        QTest::addColumn<int>("cmd");
        QTest::newRow("refresh") << "Refresh(Ctrl+R)" << int(NaviBar_Refresh);
        QTest::newRow("home") << "Homepage(Alt+Home)" << int(NaviBar_HomePage);
        QTest::newRow("kernel") << "Click to switch kernel" << int(NaviBar_SwitchKernel);
        QTest::newRow("star") << "Bookmark this page" << int(NaviBar_MarkSite);
        QTest::newRow("history") << "histories" << int(NaviBar_ShowHistories);
    }
    void buttonCommands()
    {
        QFETCH(QString, tip);
        QFETCH(int, cmd);
        Host host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QSignalSpy spy(host.bar, qOverload<int, QVariant, QVariant>(&Kv_Control_NaviBar::cmdTriggered));
        QToolButton* b = host.button(tip);
        QVERIFY(b);
        QVERIFY(clickOn(b));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), cmd);
        // These two commands also carry a point, the button's bottom right corner on the screen.
        // geometry() is relative to the parent, so the parent has to map it.
        if (cmd == NaviBar_MarkSite || cmd == NaviBar_ShowHistories)
            QCOMPARE(spy.at(0).at(1).toPoint(), b->parentWidget()->mapToGlobal(b->geometry().bottomRight()));
    }

    void setUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("focused");
        // The program's own start pages show an empty entry that has the focus, ready for typing;
        // the rest of the address, here /any/path, makes no difference.
        QTest::newRow("home page") << "korvanta://home/any/path" << "" << true;
        QTest::newRow("in-private page") << "korvanta://inprivate" << "" << true;
        // The escaped space is decoded for display, while the query stays as it was.
        QTest::newRow("encoded space") << "http://a.test/a%20b?x=1" << "http://a.test/a b?x=1" << false;
        // Only the lower-case scheme is taken for the home page. This one is shown like any other
        // address, with its scheme turned to lower case, and gets no focus.
        QTest::newRow("upper-case scheme is an address") << "Korvanta://home" << "korvanta://home" << false;
    }
    void setUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QFETCH(bool, focused);
        Host host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        // The focus starts elsewhere, so finding it in the address entry afterwards is the work of
        // setUrl.
        host.bar->findChild<QLineEdit*>("line_edit_search_")->setFocus();
        host.bar->setUrl(url);
        QLineEdit* edit = host.bar->addressBarWidget()->lineEdit();
        QCOMPARE(edit->text(), shown);
        QTRY_COMPARE(edit->hasFocus(), focused);
        // With the cursor at 0, a long address shows its beginning.
        QCOMPARE(edit->cursorPosition(), 0);
    }

    void kernelType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("chromiumEntries");
        QTest::addColumn<QString>("switchTip");
        QTest::newRow("chromium") << 0 << true << "Click to switch to IE kernel";
        QTest::newRow("ie") << 1 << false << "Click to switch to Chormium kernel";
        // A type other than 0 or 1 leaves the tip and the entries as the bar was built.
        QTest::newRow("other changes nothing") << 2 << true << "Click to switch kernel";
    }
    void kernelType()
    {
        QFETCH(int, type);
        QFETCH(bool, chromiumEntries);
        QFETCH(QString, switchTip);
        Host host;
        host.bar->setKernelType(type);
        // Finding a button under the new tip is itself the check that the tip has changed.
        QVERIFY(host.button(switchTip));
        QCOMPARE(host.bar->findChildren<QToolButton*>("button_site_info_").first()->isVisibleTo(host.bar), chromiumEntries);
        QCOMPARE(host.action("Print to PDF")->isVisible(), chromiumEntries);
        QCOMPARE(host.action("New InPrvate Window")->isVisible(), chromiumEntries);
        // The Windows applet has no counterpart: never offered.
        QVERIFY(!host.action("Open Internet options")->isVisible());
    }

    void securityLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("tip");
        QTest::newRow("secure") << 1 << "view website info";
        QTest::newRow("warning") << 2 << "view website info";
        // 255 is the one level here that clears the tip; the unlisted 7 gets the same tip as 1 and
        // 2.
        QTest::newRow("none") << 255 << "";
        QTest::newRow("other") << 7 << "view website info";
    }
    void securityLevel()
    {
        QFETCH(int, level);
        QFETCH(QString, tip);
        Host host;
        QToolButton* site = host.bar->findChildren<QToolButton*>("button_site_info_").first();
        // A tip put in by hand proves that each level writes its own, even the one that leaves it
        // empty.
        site->setToolTip("stale");
        host.bar->setSecurityLevel(level);
        QCOMPARE(site->toolTip(), tip);
        QVERIFY(!site->icon().isNull());
    }

    // A pane button that the settings hide is shown while its pane is open and hidden again after.
    void paneButtonsWithKeysOff_data()
    {
        QTest::addColumn<int>("pane");
        QTest::addColumn<int>("cmd");
        QTest::newRow("bookmarks") << 0 << int(NaviBar_ShowBookmarks);
        QTest::newRow("history") << 1 << int(NaviBar_ShowHistories);
        QTest::newRow("downloads") << 2 << int(NaviBar_ShowDownloads);
    }
    void paneButtonsWithKeysOff()
    {
        QFETCH(int, pane);
        QFETCH(int, cmd);
        // Set before the Host is built, so that the bar comes up with all three buttons hidden.
        Config::setShowBookmarkButton(false);
        Config::setShowHistoryButton(false);
        Config::setShowDownloadButton(false);
        Host host;
        // Indexed by pane. The spelling has to equal the bar's tool tips letter for letter,
        // because button() compares whole strings.
        const char* tips[] = {"bookmarks", "histories", "downlaods"};
        QToolButton* b = host.button(tips[pane]);
        QVERIFY(!b->isVisibleTo(host.bar));
        QSignalSpy spy(host.bar, qOverload<int, QVariant, QVariant>(&Kv_Control_NaviBar::cmdTriggered));
        if (pane == 0)
            host.bar->onShowBookmarkWindow();
        else if (pane == 1)
            host.bar->onShowHistoryWindow();
        else
            host.bar->onShowDownloadWindow();
        QVERIFY(b->isVisibleTo(host.bar));
        // The button appears within the call, but the command follows only once the event loop
        // runs; the next line gives it up to a second.
        QVERIFY(spy.isEmpty());
        QVERIFY(spy.wait(1000));
        QCOMPARE(spy.at(0).at(0).toInt(), cmd);
        QVERIFY(spy.at(0).at(2).isNull());
        if (pane == 0)
            host.bar->setBookmarkButtonChecked(false);
        else if (pane == 1)
            host.bar->setHistoryButtonChecked(false);
        else
            host.bar->setDownloadButtonChecked(false);
        QVERIFY(!b->isVisibleTo(host.bar));
        // The settings outlive this Host, so they are switched on again for the tests that follow.
        Config::setShowBookmarkButton(true);
        Config::setShowHistoryButton(true);
        Config::setShowDownloadButton(true);
    }

    // Unchecking returns at once (no nested loop runs other work inside the call); the button
    // follows 50 ms later, and a bar destroyed meanwhile is left alone.
    void pluginButtonUnchecked()
    {
        Config::setShowPluginManagement(false);
        // Kept on the heap so that the bar can be destroyed in the middle of the test.
        auto host = std::make_unique<Host>();
        QToolButton* b = host->button("Plugin management");
        host->bar->setPluginButtonChecked(true);
        QVERIFY(b->isVisibleTo(host->bar) && b->isChecked());
        bool ranInside = false;
        // A zero timer fires as soon as an event loop runs, so the flag would turn true if the
        // call below started one.
        QTimer::singleShot(0, [&] { ranInside = true; });
        host->bar->setPluginButtonChecked(false);
        QVERIFY(!ranInside);
        // The check mark goes at once; it is the hiding that comes later, so the button is still
        // visible on the next line.
        QVERIFY(!b->isChecked());
        QVERIFY(b->isVisibleTo(host->bar));
        QTRY_VERIFY_WITH_TIMEOUT(!b->isVisibleTo(host->bar), 2000);

        host->bar->setPluginButtonChecked(false);
        host.reset();
        QTest::qWait(100); // the pending 50 ms step must find the bar gone, not crash
    }

    void recordingNeedsEncoder_data()
    {
        QTest::addColumn<bool>("onPath");
        QTest::newRow("ffmpeg on the PATH") << true;
        QTest::newRow("no ffmpeg") << false;
    }
    void recordingNeedsEncoder()
    {
        QFETCH(bool, onPath);
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir empty;
        // With an empty folder as the whole PATH, an installed ffmpeg cannot be found.
        if (!onPath)
            qputenv("PATH", empty.path().toLocal8Bit());
        if (onPath && QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("no ffmpeg installed");
        Host host;
        // Put back as soon as the bar is built, so the checks below rest on what the bar found
        // during its construction.
        qputenv("PATH", path);
        QCOMPARE(host.action("Screen Record")->isEnabled(), onPath);
        QCOMPARE(host.action("Gif Record")->isEnabled(), onPath);
        // Still pictures and the settings need no encoder, so these two stay enabled in both rows.
        QVERIFY(host.action("Capture Screen")->isEnabled());
        QVERIFY(host.action("Capture settings")->isEnabled());
    }

    void showBookmarkBarFollowsConfig()
    {
        Config::setShowBookmark(false);
        Host host;
        QAction* a = host.action("Show bookmark bar");
        QVERIFY(!a->isChecked());
        // Tests the way from the action to the setting; the setting has to be written before
        // trigger() returns, while the check mark may follow later.
        a->trigger();
        QVERIFY(Config::getShowBookmark());
        QTRY_VERIFY(a->isChecked());
        // Tests the other way: the setting changes without a click and the action has to follow.
        Config::setShowBookmark(false);
        QTRY_VERIFY(!a->isChecked());
    }

    // The main menu opens from the real button under it, right-aligned; full screen closes it and
    // zooming leaves it open.
    void mainMenuPlacementAndZoom()
    {
        Host host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QSignalSpy spy(host.bar, qOverload<int, QVariant, QVariant>(&Kv_Control_NaviBar::cmdTriggered));
        QToolButton* button = host.bar->findChild<QToolButton*>("button_custom_ctrl_");
        QMenu* menu = host.bar->mainMenu();
        // The menu takes the zoom row over when the row is added to it.
        auto* zoom = menu->findChild<Kv_Control_ZoomBar*>("zoom_widget_");
        QVERIFY(zoom);
        // The button runs the menu in its own loop: look at it from inside that loop.
        QRect placed;
        bool openAfterZoom = false;
        QElapsedTimer bound;
        bound.start();
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            // After ten seconds the menu is hidden, which ends its loop, so the test does not stay
            // stuck inside it.
            if (bound.hasExpired(10000)) {
                menu->hide();
            } else if (menu->isVisible() && placed.isNull()) {
                // Taken before the signals are sent, because full screen closes the menu. Once it
                // is set, placed is no longer null, so this branch runs a single time.
                placed = menu->geometry();
                // Emitting the zoom row's signals stands in for clicking it. The menu's state is
                // read between the two, while only the zoom has had its effect.
                emit zoom->onZoomIn();
                openAfterZoom = menu->isVisible();
                emit zoom->onFullScreen();
            }
        });
        // Started before the click, since the menu's own loop may hold up the code after it;
        // timers still fire inside that loop.
        probe.start(20);
        QVERIFY(clickOn(button));
        QTRY_VERIFY(!placed.isNull());
        probe.stop();
        QVERIFY(!menu->isVisible());
        QVERIFY(openAfterZoom);
        const QPoint anchor = host.bar->mapToGlobal(button->geometry().bottomRight());
        // QRect counts the last pixel as its right edge: with the anchor at 500 and a menu 200
        // wide, the menu covers 300 to 499, hence the 1.
        QCOMPARE(placed.topRight(), QPoint(anchor.x() - 1, anchor.y()));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), int(NaviBar_ZoomIn));
        QCOMPARE(spy.at(1).at(0).toInt(), int(NaviBar_FullScreen));
    }

    // The process's one notification pop-up opens right-aligned under the button, which follows it.
    void notifyPopup()
    {
        Config::setShowNotificationButton(true);
        Host host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QToolButton* b = host.button("notify messages");
        Kv_Popup_Notify* popup = Kv_Popup_Notify::instance();
        QVERIFY(clickOn(b));
        QTRY_VERIFY(popup->isVisible());
        QTRY_VERIFY(b->isChecked());
        const QPoint anchor = host.bar->mapToGlobal(b->geometry().bottomRight());
        // The window is larger than the visible pop-up by its shadow. With the anchor at 900, a
        // right margin of 10 and a width of 300, it starts at 610 and ends at 910, which leaves
        // the visible edge at 900.
        QCOMPARE(popup->pos(), QPoint(anchor.x() + popup->shadowMargins().right() - popup->width(), anchor.y()));
        popup->hide();
        // Checked without waiting, so the button has to be unchecked within hide() itself.
        QVERIFY(!b->isChecked());
    }

    void savePasswordWhileHidden()
    {
        // This bar has no window around it and is never shown. The command is still sent, within
        // the call, and its point is 0,0 instead of a place on the screen.
        Kv_Control_NaviBar bar(false);
        QSignalSpy spy(&bar, qOverload<int, QVariant, QVariant>(&Kv_Control_NaviBar::cmdTriggered));
        bar.onShowSavePasswordPopup(true, true);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), int(NaviBar_SavePassword));
        QCOMPARE(spy.at(0).at(1).toPoint(), QPoint(0, 0));
    }

    // The bottom line is drawn only without a bookmark bar below, dark in an in-private bar.
    void bottomLine_data()
    {
        QTest::addColumn<bool>("inprivate");
        QTest::addColumn<bool>("bookmarkBar");
        QTest::addColumn<QString>("colour"); // empty: no line
        QTest::newRow("normal, no bookmark bar") << false << false << "#d2d2d2";
        QTest::newRow("in-private, no bookmark bar") << true << false << "#5b5b5b";
        QTest::newRow("normal, bookmark bar") << false << true << "";
    }
    void bottomLine()
    {
        QFETCH(bool, inprivate);
        QFETCH(bool, bookmarkBar);
        QFETCH(QString, colour);
        // Set before the Host is built, so the bar is first painted with the right setting.
        Config::setShowBookmark(bookmarkBar);
        Host host(inprivate);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        const QImage image = host.bar->grab().toImage();
        // Samples the middle of the lowest pixel row, where the line is drawn.
        const QColor line = image.pixelColor(image.width() / 2, image.height() - 1);
        if (colour.isEmpty())
            QVERIFY(line.name() != "#d2d2d2" && line.name() != "#5b5b5b");
        else
            QCOMPARE(line.name(), colour);
        if (inprivate)
            QVERIFY(host.button("you are using the inprivate mode")->isVisibleTo(host.bar));
        // The row's images are built in: each button paints one.
        for (const char* tip : {"Back(Alt+Left)", "Homepage(Alt+Home)", "bookmarks", "custom and control"})
            QVERIFY2(!host.button(tip)->icon().pixmap(28, 28).isNull(), tip);
        // Leaves the bookmark bar switched off for whatever runs next.
        Config::setShowBookmark(false);
    }
};

QTEST_MAIN(TestNaviBar)
#include "tst_navibar.moc"
