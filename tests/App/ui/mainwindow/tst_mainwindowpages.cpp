// Real main windows with real pages on the test's display under a window manager: tabs that follow
// the pages, keys typed into a page, a link that opens a tab, full screen, the lock over every
// window, the download question on closing, the settings page as a tab or (App mode) a window of
// its own, and pictures of the windows.

#include "Config.h"
#include "DownloadManager.h"
#include "Kv_Control_AddressBar.h"
#include "Kv_Dialog_About.h"
#include "Kv_Control_NaviBar.h"
#include "Kv_Control_NotifyBar.h"
#include "Kv_Widget_AppSettings.h"
#include "Kv_Widget_Locked.h"
#include "Kv_Widget_TabWidget.h"
#include "MainContextImpl.h"
#include "MainWindow.h"
#include "PackagesManagerWidget.h"
#include "PluginsManagerDialog.h"
#include "Kv_Dialog_CloseComfirm.h"
#include "Kv_Popup_Inprivate.h"
#include "Kv_Control_QuitFullScrnLabel.h"
#include "TabWidgetCmd.h"
#include "Page.h"
#include "PasswordDropPopup.h"
#include "PasswordManager.h"
#include "CCefManager.h"
#include "QCefView.h"
#include "RootWindowManagerImpl.h"
#include "TestHttpServer.h"
#include "WindowManagerFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QWebEngineView>
#include <QtTest>

using kvtest::HttpResponse;

// One browser context, one local web server and one settings page serve all the tests. Each test
// opens its own windows through openWindow(), and cleanup() closes them and undoes the
// process-wide switches, so a test may count on starting with no window, no lock and no App mode.
class TstMainWindowPages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void threeTabsFollowTheirPages();
    void closingTheCurrentTabSelectsItsRightNeighbour();
    void markupTitleIsShownAsText();
    void keysTypedInAPageOpenAndCloseTabs();
    void blankTargetLinkOpensATab();
    void aboutLinkOpensATab();
    void noticeShowsInTheNotifyBar();
    void fullScreenTwiceReturnsToMaximised();
    void lockCoversEveryWindow();
    void downloadQuestionOnClosingTheLastWindow_data();
    void downloadQuestionOnClosingTheLastWindow();
    void downloadKeepsThePageAddress();
    void inPrivateWindowPicture();
    void restoreLastPages_data();
    void restoreLastPages();
    void commands_data();
    void commands();
    void settingsAsATab_data();
    void settingsAsATab();
    void settingsWindowInAppModeFollowsTheMainWindow();
    void passwordDropDownClosesOnResize();
    void managerWindowsFromTheMenu();

private:
    RootWindowManagerImpl *manager() const { return context_->rootWindowManager(); }
    // The first address and those in more become the tabs of one window, in that order. The result
    // is null if the window does not show, so callers check it before use.
    MainWindow *openWindow(const QString &url, const QStringList &more = {}, bool inPrivate = false);
    // The path must begin with a slash. The port is known only once the server has started, which
    // is why addresses are built at run time and not written into the data tables.
    QString at(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.port()).arg(path); }
    bool pagesLoaded(MainWindow *w, int count);
    bool typeInto(MainWindow *w, const QString &keys);
    void grab(QWidget *w, const QString &name);
    // App mode is a setting of the whole context and not of a window; cleanup() switches it off
    // again.
    void setAppMode(bool on) { context_->GetCefManager()->setAppMode(on); }
    // Whether |s| is the settings window over the main window |g|: 70 % of it, centred (to a pixel).
    static bool centredOver(const QRect &s, const QRect &g)
    {
        // For a main window of 1000 by 700 the page must be 700 by 490, each give or take one
        // pixel. The centres may be apart by two in sum, one per axis, because halving odd sizes
        // rounds.
        const bool size = qAbs(s.width() - g.width() * 0.7) <= 1 && qAbs(s.height() - g.height() * 0.7) <= 1;
        if (!size || (s.center() - g.center()).manhattanLength() > 2)
            qWarning() << "settings" << s << "main window" << g;
        return size && (s.center() - g.center()).manhattanLength() <= 2;
    }

    // A QPointer because the page is moved into tab widgets and out again. If a closing window
    // deleted it along with its children, this would turn null and settingsAsATab() would notice.
    QPointer<Kv_Widget_AppSettings> settings_;
    MainContextImpl *context_ = nullptr;
    kvtest::TestHttpServer server_;
    kvtest::WindowManagerFixture wm_;
};

// The title goes in as it stands, so a caller that wants angle brackets in it passes entities.
// With no body margin, whatever is passed as extra starts at the very top of the view, where the
// link test clicks.
static QByteArray pageBody(const char *title, const char *extra = "")
{
    return QByteArray("<html><head><title>") + title + "</title></head><body style='margin:0'>" + extra
           + "<p>" + title + "</p></body></html>";
}

// Sets up what all tests share. The window manager and the server come first, the settings are
// written before the context is initialised, and the settings page is made last.
void TstMainWindowPages::initTestCase()
{
    QVERIFY(wm_.startWindowManager());
    QVERIFY(server_.start());
    server_.route("/a", HttpResponse::text(pageBody("Alpha"), 200, "text/html"));
    server_.route("/b", HttpResponse::text(pageBody("Beta"), 200, "text/html"));
    server_.route("/c", HttpResponse::text(pageBody("Gamma"), 200, "text/html"));
    server_.route("/markup", HttpResponse::text(pageBody("&lt;b&gt;bold&lt;/b&gt;"), 200, "text/html"));
    // The link fills the full width and 400 pixels of height, so a click 100 pixels down hits it
    // whatever the window's size.
    server_.route("/link", HttpResponse::text(pageBody("Links",
        "<a id='x' target='_blank' href='/b' style='display:block;width:100%;height:400px;background:#8ad'>open</a>"),
        200, "text/html"));
    // 50 MB in pieces of 1024 bytes every 200 ms are 51200 pieces and about 10240 seconds, so this
    // download is still running whenever a test looks at it.
    HttpResponse slow = HttpResponse::generated(50 * 1024 * 1024);
    // The attachment header makes the engine treat the answer as a download and not as a page to
    // show.
    slow.headers = {{"Content-Disposition", "attachment; filename=\"slow.bin\""}};
    slow.chunkBytes = 1024;
    slow.chunkIntervalMs = 200;
    server_.route("/slow", slow);
    HttpResponse file = HttpResponse::text("report", 200, "application/octet-stream");
    file.headers = {{"Content-Disposition", "attachment; filename=\"report.txt\""}};
    server_.route("/file", file);
    // With no remembered geometry, window sizes do not depend on an earlier run.
    Config::setGeometry(QByteArray());
    Config::setDownloadFolder(QDir::home().filePath(QStringLiteral("Downloads")));
    context_ = new MainContextImpl(false);
    // argv needs writable characters, which a string literal would not provide; the list ends with
    // a null pointer as in a real main().
    QByteArray arg0("tst_mainwindowpages");
    char *argv[] = {arg0.data(), nullptr};
    // Any result other than -1 ends the set-up here, since the tests cannot run without the window
    // manager object of an initialised context.
    QCOMPARE(context_->Initialize(1, argv), -1);
    QVERIFY(manager());
    // The windows show this page as the application's (the application object is not made here).
    settings_ = new Kv_Widget_AppSettings();
    MainWindow::setSettingsPageForTest(settings_.data());
}

// The settings page is deleted while the context is still up; shutting down comes next and freeing
// the context last.
void TstMainWindowPages::cleanupTestCase()
{
    delete settings_.data();
    context_->Shutdown();
    delete context_;
}

// Runs after each data row, also after a failed one. Downloads are cancelled before the windows
// close, because closing the last window with one running brings up a question that nobody would
// answer here.
void TstMainWindowPages::cleanup()
{
    setAppMode(false);
    settings_->hide();
    // The lock holds for the whole process, and a window opened while it is on starts locked, so
    // it must not reach the next test.
    Kv_Widget_Locked::lockApp(false);
    DownloadManager::instance()->cancelAll();
    manager()->CloseAllWindows(true);
    // Windows close asynchronously. Tests compare the number of windows before and after a step,
    // so one that is still going away would spoil the next test's count.
    QTRY_VERIFY_WITH_TIMEOUT(manager()->GetRootWindows().empty(), 30000);
}

// Creates the window through the manager, as the application does, and waits up to 20 seconds for
// it to appear on the display.
MainWindow *TstMainWindowPages::openWindow(const QString &url, const QStringList &more, bool inPrivate)
{
    RootWindowConfig config;
    config.url = url.toStdString();
    config.inprivate = inPrivate;
    for (const QString &u : more)
        config.start_urls.push_back(u.toStdString());
    RootWindowRef window = manager()->CreateRootWindow(config);
    auto *w = qobject_cast<MainWindow *>(window->GetWidget());
    if (w && !QTest::qWaitForWindowExposed(w, 20000))
        return nullptr;
    return w;
}

// Polls for up to 30 seconds until there are exactly count tabs, each with a title and none
// loading. Both conditions are needed: a page that has not begun yet is not loading either, and a
// title can arrive before the load ends.
bool TstMainWindowPages::pagesLoaded(MainWindow *w, int count)
{
    return QTest::qWaitFor([&] {
        if (w->tabWidget()->count() != count)
            return false;
        for (Page *p : w->tabWidget()->pages())
            if (p->GetTitle().isEmpty() || p->loading)
                return false;
        return true;
    }, 30000);
}

// Sends real key presses through the display server, in xdotool's notation such as "ctrl+t", so
// that they pass through the window manager and the page as a user's would. Any step that fails
// gives false, and no key is sent to a window that is not active.
bool TstMainWindowPages::typeInto(MainWindow *w, const QString &keys)
{
    const QString id = QString::number(w->winId());
    if (!w->isActiveWindow() && !kvtest::WindowManagerFixture::xdotool({"windowactivate", "--sync", id})) {
        qWarning() << "windowactivate failed";
        return false;
    }
    // The tool's success does not mean that Qt has already processed the activation, hence the
    // wait on Qt's own view of it.
    if (!QTest::qWaitFor([w] { return w->isActiveWindow(); }, 5000)) {
        qWarning() << "window not active";
        return false;
    }
    // A click into the page gives its view the keyboard focus.
    QWidget *view = w->page()->cefViewWidget();
    // Half-way across and 20 pixels above the bottom edge, which on the short test pages is empty
    // space, so the click moves the focus and follows no link.
    const QPoint inside = view->mapToGlobal(QPoint(view->width() / 2, view->height() - 20));
    if (!kvtest::WindowManagerFixture::xdotool({"mousemove", QString::number(inside.x()),
                                                QString::number(inside.y()), "click", "1"}))
        return false;
    QTest::qWait(200);  // the click's focus change reaches the engine's widget
    return kvtest::WindowManagerFixture::xdotool({"key", "--clearmodifiers", keys});
}

// Saves a picture under "grabs" in the current directory for a person to look at; beyond being
// readable and saved, its content is not checked.
void TstMainWindowPages::grab(QWidget *w, const QString &name)
{
    const QString dir = QDir::current().filePath(QStringLiteral("grabs"));
    QDir().mkpath(dir);
    // From the screen: the page's view draws outside the widget tree's own painting.
    QTest::qWait(300);
    const QPixmap shot = w->screen()->grabWindow(w->winId());
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(dir + QLatin1Char('/') + name));
    qInfo() << "picture" << dir + QLatin1Char('/') + name;
}

// The window title, tab text and address field must all come from the selected page.
void TstMainWindowPages::threeTabsFollowTheirPages()
{
    MainWindow *w = openWindow(at("/a"), {at("/b"), at("/c")});
    QVERIFY(w);
    QVERIFY(pagesLoaded(w, 3));
    Kv_Widget_TabWidget *tabs = w->tabWidget();
    const QStringList titles{"Alpha", "Beta", "Gamma"};
    const QStringList paths{"/a", "/b", "/c"};
    // Jumps between the outer tabs before the middle one, so every step after the first really
    // changes the page and no neighbour is simply taken in order.
    for (int i : {0, 2, 1}) {
        tabs->setCurrentIndex(i);
        QCOMPARE(tabs->currentPage()->GetTitle(), titles.at(i));
        QTRY_COMPARE(w->windowTitle(), titles.at(i));
        QCOMPARE(tabs->tabText(i), titles.at(i));
        const auto *edit = tabs->naviBar()->addressBarWidget()->findChild<QLineEdit *>();
        QVERIFY(edit);
        // Polled, since the address field may follow the change of tab a little later.
        QTRY_COMPARE(edit->text(), at(qPrintable(paths.at(i))));
    }
    QCOMPARE(w->windowRole(), QStringLiteral("0"));
    // An empty address names no page; the host and path match whatever the scheme.
    QVERIFY(!w->HasPageByUrl(QString()));
    QVERIFY(w->HasPageByUrl(at("/b")));
    QVERIFY(w->HasPageByUrl(at("/b").replace(QLatin1String("http://"), QLatin1String("https://"))));
    // Differs from the open pages in both port and path, so it must not match.
    QVERIFY(!w->HasPageByUrl(QStringLiteral("http://127.0.0.1:1/none")));
    grab(w, QStringLiteral("three-tabs.png"));
}

// Closes the middle of three tabs. The page behind index 2 then moves to index 1, and it has to be
// that page, not the one on the left, that becomes current.
void TstMainWindowPages::closingTheCurrentTabSelectsItsRightNeighbour()
{
    MainWindow *w = openWindow(at("/a"), {at("/b"), at("/c")});
    QVERIFY(w);
    QVERIFY(pagesLoaded(w, 3));
    Kv_Widget_TabWidget *tabs = w->tabWidget();
    tabs->setCurrentIndex(1);
    // The page itself is remembered and not its index, because the index changes when the tab
    // before it goes.
    Page *right = tabs->pages().at(2);
    w->OnTabCloseRequested(1);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentPage(), right);
    // The tab disappears at once, but the window's own list of pages shrinks only when the page
    // has finished closing.
    QTRY_COMPARE(w->pageList().size(), 2);
    QCOMPARE(w->IsClosing(), false);
}

// The engine decodes the entities in the served title, so the tab must show the bracketed
// characters. A Qt tool tip would read such text as rich text, which is why the same title is
// expected there in escaped form.
void TstMainWindowPages::markupTitleIsShownAsText()
{
    MainWindow *w = openWindow(at("/markup"));
    QVERIFY(w);
    QVERIFY(pagesLoaded(w, 1));
    QCOMPARE(w->tabWidget()->tabText(0), QStringLiteral("<b>bold</b>"));
    // The tool tip shows the title's characters, not markup made of them.
    QCOMPARE(w->tabWidget()->tabBar()->tabToolTip(0), QStringLiteral("&lt;b&gt;bold&lt;/b&gt;"));
}

// Both shortcuts are typed while the page has the keyboard focus, so they reach the window by way
// of the engine.
void TstMainWindowPages::keysTypedInAPageOpenAndCloseTabs()
{
    MainWindow *w = openWindow(at("/a"));
    QVERIFY(w);
    QVERIFY(pagesLoaded(w, 1));
    QVERIFY(typeInto(w, QStringLiteral("ctrl+t")));
    QTRY_COMPARE_WITH_TIMEOUT(w->tabWidget()->count(), 2, 10000);
    QCOMPARE(w->tabWidget()->currentIndex(), 1);
    // typeInto() clicks into the current page, so the new tab must have finished loading before
    // the next key is sent.
    QTRY_VERIFY_WITH_TIMEOUT(!w->page()->loading && !w->page()->GetUrl().isEmpty(), 20000);
    QVERIFY(typeInto(w, QStringLiteral("ctrl+w")));
    QTRY_COMPARE_WITH_TIMEOUT(w->tabWidget()->count(), 1, 10000);
    QCOMPARE(w->page()->GetTitle(), QStringLiteral("Alpha"));
}

// The number of windows is taken before the click: a link with target _blank must add a tab to
// this window and leave that number unchanged.
void TstMainWindowPages::blankTargetLinkOpensATab()
{
    MainWindow *w = openWindow(at("/link"));
    QVERIFY(w);
    QVERIFY(pagesLoaded(w, 1));
    const int windows = int(manager()->GetRootWindows().size());
    QWidget *view = w->page()->cefViewWidget();
    const QPoint onLink = view->mapToGlobal(QPoint(view->width() / 2, 100));
    // The window is brought to the front first, so that the click lands on the page and not on
    // something lying over it.
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"windowactivate", "--sync", QString::number(w->winId())}));
    QVERIFY(kvtest::WindowManagerFixture::xdotool(
        {"mousemove", "--sync", QString::number(onLink.x()), QString::number(onLink.y()), "click", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(w->tabWidget()->count(), 2, 15000);
    QCOMPARE(int(manager()->GetRootWindows().size()), windows);
    QTRY_COMPARE_WITH_TIMEOUT(w->page()->GetTitle(), QStringLiteral("Beta"), 20000);
    QCOMPARE(w->tabWidget()->currentIndex(), 1);
}

// The menu's About card over the window: a click on its terms link opens the page as a tab of
// this window and closes the card.
void TstMainWindowPages::aboutLinkOpensATab()
{
    MainWindow *w = openWindow(at("/a"));
    QVERIFY(w);
    QVERIFY(pagesLoaded(w, 1));
    bool clicked = false;
    // The About command returns only when its card has closed, so the click has to be queued
    // beforehand and runs from the card's own event loop. If the card or its label does not
    // appear, clicked stays false and the check after the command fails.
    QTimer::singleShot(0, this, [&] {
        Kv_Dialog_About *about = nullptr;
        if (!QTest::qWaitFor([&] { return (about = w->findChild<Kv_Dialog_About *>()) && about->isVisible(); }, 10000))
            return;
        auto *terms = about->findChild<QLabel *>(QStringLiteral("termsLabel"));
        if (!terms || !QTest::qWaitForWindowExposed(about))
            return;
        // The first link's middle: the label centres "使用条款 - 隐私申明".
        const QFontMetrics metrics(terms->font());
        // Finds the first link by measuring. With a label 300 wide, a full text of 120 and a first
        // link of 48, the text starts at 90 and the click goes to 114. The two strings and the
        // font must match what the label draws, or the click misses the link.
        const int left = (terms->width() - metrics.horizontalAdvance(QStringLiteral("使用条款 - 隐私申明"))) / 2;
        const QPoint onLink(left + metrics.horizontalAdvance(QStringLiteral("使用条款")) / 2, terms->height() / 2);
        QTest::mouseClick(terms, Qt::LeftButton, Qt::NoModifier, onLink);
        clicked = true;
    });
    w->onTabWidgetCmdTrigged(TabWidgetCmd_About, QVariant());
    QVERIFY(clicked);
    // The card must already be gone when the command returns, not merely hidden.
    QVERIFY(!w->findChild<Kv_Dialog_About *>());
    QTRY_COMPARE_WITH_TIMEOUT(w->tabWidget()->count(), 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(w->page()->GetUrl(), QStringLiteral("korvanta://terms"), 20000);
}

// A notice for the user (a store put aside, a full disk) shows in the active window's notify bar
// with its action, as plain text; one given before any window is active waits for the first.
void TstMainWindowPages::noticeShowsInTheNotifyBar()
{
    RootWindowManagerImpl *windows = manager();
    // Given while no window is open, as cleanup() left it, so the notice has to be held until the
    // window below becomes active.
    windows->ShowNoticeWhenActive(QStringLiteral("<b>kte.db</b> was kept aside"), 1);
    MainWindow *w = openWindow(at("/a"));
    QVERIFY(w);
    QVERIFY(pagesLoaded(w, 1));
    w->activateWindow();
    Kv_Control_NotifyBar *bar = w->tabWidget()->notifyBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 10000);
    // Gives the text of the first label in the bar that has any, or an empty string, and so reads
    // whichever notice is on show.
    auto shownText = [bar] {
        for (QLabel *label : bar->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                return label->text();
        return QString();
    };
    QCOMPARE(shownText(), QStringLiteral("<b>kte.db</b> was kept aside"));
    bool viewed = false;
    // The second text names the action button and the callback is what the button runs. The
    // callback writes to a local variable, so the button has to be pressed before this test ends.
    windows->ShowNotification(QStringLiteral("Saved capture.png"), QStringLiteral("view"), [&viewed] { viewed = true; },
                              QString(), nullptr, 0);
    // The newer notice waits behind the shown one; closing that shows it.
    bar->showNext();
    QTRY_COMPARE(shownText(), QStringLiteral("Saved capture.png"));
    QAbstractButton *view = nullptr;
    // Looks only at visible buttons, as the bar may hold others with the same text that are not on
    // show.
    for (QAbstractButton *b : bar->findChildren<QAbstractButton *>())
        if (b->isVisible() && b->text() == QLatin1String("view"))
            view = b;
    QVERIFY(view);
    QTest::mouseClick(view, Qt::LeftButton);
    QVERIFY(viewed);
}

// Leaving full screen has to restore the state from before it, so the round trip is made once from
// maximised and then from normal. The first uses the F11 key and the later ones call the toggle
// directly.
void TstMainWindowPages::fullScreenTwiceReturnsToMaximised()
{
    MainWindow *w = openWindow(at("/a"));
    QVERIFY(w);
    QVERIFY(pagesLoaded(w, 1));
    w->showMaximized();
    QTRY_VERIFY_WITH_TIMEOUT(w->isMaximized(), 10000);
    QVERIFY(typeInto(w, QStringLiteral("F11")));
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen(), 10000);
    // The hint names the key that leaves, and goes by itself.
    auto *hint = w->findChild<Kv_Control_QuitFullScrnLabel *>();
    QVERIFY(hint);
    QTRY_VERIFY_WITH_TIMEOUT(hint->isVisible(), 2000);
    // Nothing is pressed in between, so the hint has to disappear on its own timer while the
    // window stays in full screen.
    QTRY_VERIFY_WITH_TIMEOUT(!hint->isVisible(), 5000);
    QVERIFY(typeInto(w, QStringLiteral("F11")));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isFullScreen(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(w->isMaximized(), 10000);
    // From normal, back to normal.
    w->showNormal();
    QTRY_VERIFY_WITH_TIMEOUT(!w->isMaximized(), 10000);
    w->toggleFullScreen();
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen(), 10000);
    w->toggleFullScreen();
    QTRY_VERIFY_WITH_TIMEOUT(!w->isFullScreen(), 10000);
    QVERIFY(!w->isMaximized());
    // A state that also carries activation (as a widget tab leaves it) is no reason to stay in full
    // screen.
    w->setWindowState(w->windowState() | Qt::WindowActive);
    // The window state is a set of flags. Deciding by the full-screen flag alone passes here;
    // comparing the whole value would be misled by the activation flag set above.
    w->toggleFullScreen();
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen(), 10000);
    w->toggleFullScreen();
    QTRY_VERIFY_WITH_TIMEOUT(!w->isFullScreen(), 10000);
    QVERIFY(!w->isMaximized());
}

// The lock is switched on by a shortcut in one window and off through the lock screen of one
// window, and each time the others have to follow.
void TstMainWindowPages::lockCoversEveryWindow()
{
    MainWindow *first = openWindow(at("/a"));
    QVERIFY(first);
    QVERIFY(pagesLoaded(first, 1));
    MainWindow *second = openWindow(at("/b"));
    QVERIFY(second);
    QVERIFY(pagesLoaded(second, 1));
    QVERIFY(typeInto(second, QStringLiteral("ctrl+shift+l")));
    QTRY_VERIFY_WITH_TIMEOUT(first->isLocked() && second->isLocked(), 10000);
    grab(second, QStringLiteral("locked.png"));

    // Shortcuts do nothing while locked, Ctrl+T included.
    const int tabs = second->tabWidget()->count();
    // The key event is handed straight to the window's handler, so it is the handler itself that
    // must ignore it while locked, whatever has the focus.
    ZNkeyEvent ctrlT;
    ctrlT.type = 1;
    ctrlT.modifiers = 4;
    ctrlT.windows_key_code = 84;
    second->OnZNKeyPressEvent(ctrlT);
    // Leaves time for a tab that is opened with a delay; compared at once, the count would be
    // unchanged either way.
    QTest::qWait(100);
    QCOMPARE(second->tabWidget()->count(), tabs);

    // A window opened while locked starts locked.
    MainWindow *third = openWindow(at("/c"));
    QVERIFY(third);
    QVERIFY(third->isLocked());

    Kv_Widget_Locked *lock = second->lockScreen();
    auto *edit = lock->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    auto *ok = lock->findChild<QAbstractButton *>(QStringLiteral("btnOk"));
    auto *error = lock->findChild<QLabel *>(QStringLiteral("labelPswdError"));
    QVERIFY(edit && ok && error);
    edit->setText(QStringLiteral("not-the-password"));
    ok->click();
    QTRY_COMPARE(error->text(), QStringLiteral("password error!"));
    QVERIFY(first->isLocked() && second->isLocked());
    // These tests store no password, so the setting gives back the text that unlocks. With a
    // digest stored, typing the returned value would not match. The blanks at both ends are
    // trimmed by the screen.
    edit->setText(QStringLiteral("  ") + Config::getLockAppPassword() + QStringLiteral("  "));
    ok->click();
    QTRY_VERIFY_WITH_TIMEOUT(!first->isLocked() && !second->isLocked() && !third->isLocked(), 5000);
    // Unlocking must bring the tabs back to the front of the window's stack, not just clear the
    // flag.
    QCOMPARE(first->stack()->currentWidget(), static_cast<QWidget *>(first->tabWidget()));
}

// The buttons are given by object name, so the rows do not depend on the labels' language.
void TstMainWindowPages::downloadQuestionOnClosingTheLastWindow_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Cancel keeps window and download") << "btnCancel" << false;
    QTest::newRow("Close browser ends both") << "btnClose" << true;
}

// Starts a download that cannot finish, closes the only window and answers the question with the
// row's button. Cancel has to leave the window, its tab and the download as they were; the other
// button ends them all.
void TstMainWindowPages::downloadQuestionOnClosingTheLastWindow()
{
    QFETCH(QString, button);
    QFETCH(bool, closes);
    // Otherwise the download would first ask where to save, and the count would not reach one by
    // itself.
    Config::setAskPath(false);
    MainWindow *w = openWindow(at("/a"));
    QVERIFY(w);
    QVERIFY(pagesLoaded(w, 1));
    w->page()->load(at("/slow"));
    QTRY_COMPARE_WITH_TIMEOUT(DownloadManager::instance()->downloadingCount(), 1, 20000);
    // Closing may destroy the window while the poll is still looking at it, so it is followed by a
    // guarded pointer.
    QPointer<MainWindow> window(w);
    // The question is the window's own overlay dialog: answered once it shows.
    bool answered = false;
    // A timer looks for the question, which works whether close() returns at once or waits in an
    // event loop until it is answered.
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = window ? window->findChild<Kv_Dialog_CloseComfirm *>() : nullptr;
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the click is queued, so the question is answered once only.
        poll.stop();
        // The dialog is the context of the queued click, so the click is dropped if the dialog
        // goes first. The pointer is captured by value because the local variable is gone by then.
        QTimer::singleShot(0, dialog, [&, dialog] {
            answered = true;
            dialog->findChild<QAbstractButton *>(button)->click();
        });
    });
    poll.start();
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    if (closes) {
        QCOMPARE(DownloadManager::instance()->downloadingCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(manager()->GetRootWindows().empty(), 20000);
    } else {
        QTest::qWait(800);  // past the 400 ms close timer that must not have started
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->IsClosing(), false);
        QCOMPARE(DownloadManager::instance()->downloadingCount(), 1);
        QCOMPARE(window->tabWidget()->count(), 1);
    }
}

void TstMainWindowPages::downloadKeepsThePageAddress()
{
    // An address typed into the bar that turns out to be a download: the bar and the page keep the
    // page's own address, so the kernel button reloads the page and not the file.
    Config::setAskPath(false);
    MainWindow *w = openWindow(at("/a"));
    QVERIFY(w);
    QVERIFY(pagesLoaded(w, 1));
    auto *bar = w->findChild<Kv_Control_AddressBar *>();
    QVERIFY(bar);
    const QString id = QString::number(w->winId());
    // Real mouse and key input is used all through this test, so the address goes the way a user's
    // typing does, including the bar's own handling of it.
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"windowactivate", "--sync", id}));
    QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), 5000);
    const QPoint inBar = bar->lineEdit()->mapToGlobal(bar->lineEdit()->rect().center());
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"mousemove", QString::number(inBar.x()),
                                                   QString::number(inBar.y()), "click", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(bar->lineEdit()->hasFocus(), 5000);
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"}));
    // Five milliseconds between the keys; the comparison that follows waits until the whole
    // address has arrived, so Return is not pressed on half of it.
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"type", "--delay", "5", at("/file")}));
    QTRY_COMPARE_WITH_TIMEOUT(bar->text(), at("/file"), 5000);
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"key", "Return"}));
    QTRY_COMPARE_WITH_TIMEOUT(server_.requestCount("/file"), 1, 20000);
    // The request alone does not prove a download; the file must also be in the folder, under the
    // name from the server's header.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(Config::getDownloadFolder()).filePath("report.txt")), 20000);
    Page *page = w->page();
    QTRY_COMPARE_WITH_TIMEOUT(page->GetUrl(), at("/a"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(bar->text(), at("/a"), 5000);
    // The page object, the bar and the engine's own view each have an address, and all three must
    // name the page again.
    QCOMPARE(page->cefViewWidget()->webView()->url().toString(), at("/a"));

    auto *kernel = w->findChild<QAbstractButton *>(QStringLiteral("button_kernel_switch_"));
    QVERIFY(kernel && kernel->isVisible());
    const QPoint onKernel = kernel->mapToGlobal(kernel->rect().center());
    // Taken before the click, so that exactly one more request for the page and none for the file
    // shows what the button reloaded.
    const int pageLoads = server_.requestCount("/a");
    QVERIFY(kvtest::WindowManagerFixture::xdotool({"mousemove", QString::number(onKernel.x()),
                                                   QString::number(onKernel.y()), "click", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(server_.requestCount("/a"), pageLoads + 1, 20000);
    QCOMPARE(page->GetKernelType(), 1);
    QCOMPARE(server_.requestCount("/file"), 1);
    // Left in place, the file would satisfy the check for its existence in the next run before
    // anything was downloaded.
    QFile::remove(QDir(Config::getDownloadFolder()).filePath("report.txt"));
}

// Checks the private window's colours and then opens a normal window beside it to show that the
// frame differs between the two.
void TstMainWindowPages::inPrivateWindowPicture()
{
    MainWindow *w = openWindow(at("/a"), {}, true);
    QVERIFY(w);
    QVERIFY(w->inPrivateWindow());
    QVERIFY(pagesLoaded(w, 1));
    QCOMPARE(w->centralWidget()->objectName(), QStringLiteral("MainWindowCentralWidget"));
    QVERIFY(w->styleSheet().contains(QLatin1String("#3B3B3B")));
    grab(w, QStringLiteral("inprivate.png"));
    // The frame line, where the tab strip does not cover it (left, right, bottom): black round an
    // in-private window, grey round a normal one.
    auto frameLine = [](QWidget *window) {
        // Here the widget tree is painted into an image and not taken from the screen, so the
        // colours are exact and are compared without tolerance.
        const QImage image = window->grab().toImage();
        QList<QColor> colours;
        // For an image of 800 by 600 these are (0, 300), (799, 300) and (400, 599), the outermost
        // pixels of three sides.
        for (const QPoint &p : {QPoint(0, image.height() / 2), QPoint(image.width() - 1, image.height() / 2),
                                QPoint(image.width() / 2, image.height() - 1)})
            colours << image.pixelColor(p);
        return colours;
    };
    for (const QColor &c : frameLine(w))
        QCOMPARE(c, QColor(Qt::black));
    MainWindow *normal = openWindow(at("/a"));
    QVERIFY(normal);
    QVERIFY(pagesLoaded(normal, 1));
    for (const QColor &c : frameLine(normal))
        QCOMPARE(c, QColor(Qt::darkGray));
}

// Each row is a start-up method, a kind of window and a record of the last pages, with the tabs
// expected from them. Only a normal window under method 3 uses the record, and it empties it even
// if it cannot be read; the other two rows leave it alone.
void TstMainWindowPages::restoreLastPages_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("inPrivate");
    QTest::addColumn<QString>("record");
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("recordCleared");
    // The third entry has no kernelType on purpose: it has to open like the others. The short
    // paths are replaced by full addresses in the test, when the port is known.
    const QString three = QStringLiteral(R"({"curIndex":%1,"pages":[{"kernelType":0,"url":"/a"},)"
                                         R"({"kernelType":0,"url":"/b"},{"url":"/c"}]})");
    QTest::newRow("method 3: three tabs, the middle current") << 3 << false << three.arg(1) << 3 << 1 << true;
    // Valid indexes are 0 to 2, so 5 selects nothing and the tab opened last, index 2, stays
    // current.
    QTest::newRow("curIndex 5 of three: the last opened stays") << 3 << false << three.arg(5) << 3 << 2 << true;
    QTest::newRow("not an object: the new-tab page, record emptied") << 3 << false << "[1]" << 1 << 0 << true;
    QTest::newRow("in-private window reopens nothing") << 3 << true << three.arg(1) << 1 << 0 << false;
    QTest::newRow("other start-up method") << 1 << false << three.arg(1) << 1 << 0 << false;
}

void TstMainWindowPages::restoreLastPages()
{
    QFETCH(int, method);
    QFETCH(bool, inPrivate);
    QFETCH(QString, record);
    QFETCH(int, tabs);
    QFETCH(int, current);
    QFETCH(bool, recordCleared);
    QString stored = record;
    // The quotes are part of the search text, so only a complete value is replaced and not a piece
    // of a longer one.
    stored.replace(QLatin1String("\"/a\""), QLatin1Char('"') + at("/a") + QLatin1Char('"'));
    stored.replace(QLatin1String("\"/b\""), QLatin1Char('"') + at("/b") + QLatin1Char('"'));
    stored.replace(QLatin1String("\"/c\""), QLatin1Char('"') + at("/c") + QLatin1Char('"'));
    // Both settings have to be in place before the window is created, because it decides what to
    // reopen while it starts.
    Config::setStartupMethod(method);
    Config::setClosingPagesUrl(stored.toUtf8());
    // An empty address: the window reopens the last run's pages or shows the new-tab page.
    MainWindow *w = openWindow(QString(), {}, inPrivate);
    QVERIFY(w);
    QTRY_COMPARE_WITH_TIMEOUT(w->tabWidget()->count(), tabs, 20000);
    // The wait above ends as soon as the number is right. This pause and the second comparison
    // catch a tab that is added afterwards.
    QTest::qWait(200);
    QCOMPARE(w->tabWidget()->count(), tabs);
    QCOMPARE(w->tabWidget()->currentIndex(), current);
    QCOMPARE(Config::getClosingPagesUrl().isEmpty(), recordCleared);
    if (tabs == 3)
        QTRY_COMPARE(w->tabWidget()->currentPage()->GetUrl(), at(current == 1 ? "/b" : "/c"));
    // Returns to a method that reopens nothing and an empty record, so that windows opened by
    // later tests are not affected.
    Config::setStartupMethod(1);
    Config::setClosingPagesUrl(QByteArray());
}

// The command numbers are written out, so the table pins the values themselves and not just the
// names. Each row lists what the command may change, and every other column must stay as it was.
void TstMainWindowPages::commands_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<QVariant>("para");
    QTest::addColumn<int>("tabsAdded");
    QTest::addColumn<int>("windowsAdded");
    QTest::addColumn<bool>("lastInPrivate");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("bookmarkBarFlipped");
    QTest::newRow("0 new page") << 0 << QVariant() << 1 << 0 << false << false << false << false;
    QTest::newRow("0 with an address") << 0 << QVariant(QStringLiteral("about:blank")) << 1 << 0 << false << false
                                       << false << false;
    QTest::newRow("1 new in-private window")
        << 1 << QVariant::fromValue(TabWidgetUrlAndPrivate(QString(), true)) << 0 << 1 << true << false << false << false;
    // A parameter of an unexpected type is not an error: the window opens as if none had been
    // given, and not in private.
    QTest::newRow("1 wrong type: plain window") << 1 << QVariant(42) << 0 << 1 << false << false << false << false;
    QTest::newRow("2 full screen") << 2 << QVariant() << 0 << 0 << false << false << true << false;
    QTest::newRow("3 in a normal window: nothing") << 3 << QVariant(QPoint(500, 100)) << 0 << 0 << false << false
                                                   << false << false;
    QTest::newRow("4 bookmark bar") << 4 << QVariant() << 0 << 0 << false << false << false << true;
    QTest::newRow("6 lock") << 6 << QVariant() << 0 << 0 << false << true << false << false;
    QTest::newRow("13 nothing") << 13 << QVariant() << 0 << 0 << false << false << false << false;
    QTest::newRow("15 with 2 nothing") << 15 << QVariant(2) << 0 << 0 << false << false << false << false;
    // A structure holding the privacy flag and a list of addresses; they must go to a window of
    // their own and leave this one's tabs alone.
    QTest::newRow("19 urls in a new window")
        << 19 << QVariant::fromValue(TabWidgetPrivateAndUrls(false, {QStringLiteral("about:blank")})) << 0 << 1
        << false << false << false << false;
    QTest::newRow("99 nothing") << 99 << QVariant() << 0 << 0 << false << false << false << false;
}

// Sends one command to a window with a single tab and compares every listed effect, so a command
// that does something besides its own job fails too.
void TstMainWindowPages::commands()
{
    QFETCH(int, cmd);
    QFETCH(QVariant, para);
    QFETCH(int, tabsAdded);
    QFETCH(int, windowsAdded);
    QFETCH(bool, lastInPrivate);
    QFETCH(bool, locked);
    QFETCH(bool, fullScreen);
    QFETCH(bool, bookmarkBarFlipped);
    MainWindow *w = openWindow(at("/a"));
    QVERIFY(w);
    QVERIFY(pagesLoaded(w, 1));
    const int windows = int(manager()->GetRootWindows().size());
    // Read anew for each row, because the row that flips the bookmark bar leaves the setting
    // changed for those after it.
    const bool bookmarkBar = Config::getShowBookmark();
    w->onTabWidgetCmdTrigged(cmd, para);
    QTRY_COMPARE_WITH_TIMEOUT(int(manager()->GetRootWindows().size()), windows + windowsAdded, 10000);
    QCOMPARE(w->tabWidget()->count(), 1 + tabsAdded);
    if (windowsAdded)
        QCOMPARE(manager()->GetLastRootWindow()->IsInprivate(), lastInPrivate);
    QCOMPARE(w->isLocked(), locked);
    QTRY_COMPARE_WITH_TIMEOUT(w->isFullScreen(), fullScreen, 10000);
    QCOMPARE(Config::getShowBookmark() != bookmarkBar, bookmarkBarFlipped);
    QVERIFY(!w->findChild<Kv_Popup_Inprivate *>()->isVisible());
    // Full screen is left again before cleanup() closes the window.
    if (fullScreen)
        w->toggleFullScreen();
}

void TstMainWindowPages::settingsAsATab_data()
{
    QTest::addColumn<int>("how");  // 0 the settings command, 1 the tab widget's request, 2 the password list
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("scrolled");
    // The first section is at the top, so its row expects no scrolling; the other two sections lie
    // further down and must have been scrolled to.
    QTest::newRow("command: first section") << 0 << "buttonEnvAndSys" << false;
    QTest::newRow("tab widget: downloads") << 1 << "buttonDownload" << true;
    QTest::newRow("manage passwords") << 2 << "buttonFillPassword" << true;
}

// Opens the settings page in three different ways and expects the same single tab each time, with
// the matching section selected.
void TstMainWindowPages::settingsAsATab()
{
    QFETCH(int, how);
    QFETCH(QString, button);
    QFETCH(bool, scrolled);
    MainWindow *w = openWindow(at("/a"));
    QVERIFY(w);
    QVERIFY(pagesLoaded(w, 1));
    // Only the first way calls the window directly. The other two emit the signals that the tab
    // widget and the password list send, so the connections are tested as well.
    auto open = [&] {
        if (how == 0)
            w->onTabWidgetCmdTrigged(TabWidgetCmd_Settings, QVariant());
        else if (how == 1)
            emit w->tabWidget()->showSettings(KvE_Settings_Download);
        else
            emit PasswordManager::instance()->dropPopup()->onManageClicked();
    };
    open();
    open();  // a second request selects the same tab
    QCOMPARE(w->tabWidget()->count(), 2);
    QCOMPARE(w->tabWidget()->currentWidget(), settings_.data());
    QCOMPARE(settings_->window(), w);
    // The page keeps how it is hosted: 1 in a tab, as here, and 2 in a window of its own, as the
    // App mode test expects.
    QCOMPARE(settings_->hostMode, 1);
    auto *nav = settings_->findChild<QAbstractButton *>(button);
    QVERIFY(nav);
    QTRY_VERIFY_WITH_TIMEOUT(nav->isChecked(), 5000);
    QCOMPARE(settings_->findChild<QScrollArea *>("scrollAreaOptions")->verticalScrollBar()->value() > 0, scrolled);
    if (how == 2)
        grab(w, QStringLiteral("settings-tab.png"));
    // The page belongs to the application: it outlives the window that showed it.
    QPointer<MainWindow> gone(w);
    // Qt deletes child widgets together with their window, so the page has to be taken out of its
    // tab before that happens. It must come out alive and without a parent.
    manager()->CloseAllWindows(true);
    QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), 30000);
    QVERIFY(settings_);
    QVERIFY(!settings_->parentWidget());
}

// The single settings page moves between two hosts. The test follows it out of the tab into its
// own window, then moves and resizes the main window and expects it to stay centred at 70 % of the
// size.
void TstMainWindowPages::settingsWindowInAppModeFollowsTheMainWindow()
{
    MainWindow *w = openWindow(at("/a"));
    QVERIFY(w);
    QVERIFY(pagesLoaded(w, 1));
    // Leaves a maximised state, in which a window manager may refuse the move and the resize
    // below.
    w->showNormal();
    // Shown first as a tab, then App mode comes on: the page leaves its tab for a window of its own.
    w->showSettings(KvE_Settings_EnvAndSys);
    QCOMPARE(w->tabWidget()->count(), 2);
    setAppMode(true);
    w->showSettings(KvE_Settings_Password);
    QCOMPARE(w->tabWidget()->count(), 1);
    QVERIFY(settings_->isWindow());
    QVERIFY(QTest::qWaitForWindowExposed(settings_.data(), 10000));
    QCOMPARE(settings_->hostMode, 2);
    QTRY_VERIFY_WITH_TIMEOUT(settings_->findChild<QAbstractButton *>("buttonFillPassword")->isChecked(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(centredOver(settings_->geometry(), w->geometry()), 5000);

    const QRect before = w->geometry();
    w->move(w->pos() + QPoint(80, 50));
    // Waits until the main window has really moved. Otherwise the check after it could pass on the
    // old position, where the page was centred already.
    QTRY_VERIFY_WITH_TIMEOUT(w->geometry().topLeft() != before.topLeft(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(centredOver(settings_->geometry(), w->geometry()), 5000);
    // From 1000 by 700, for example, the window shrinks to 880 by 640, and the page has to follow
    // to 616 by 448.
    w->resize(before.width() - 120, before.height() - 60);
    QTRY_VERIFY_WITH_TIMEOUT(w->geometry().size() != before.size(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(centredOver(settings_->geometry(), w->geometry()), 5000);

    // Asked again while shown: the same window, no tab.
    w->showSettings(KvE_Settings_Download);
    QVERIFY(settings_->isVisible());
    QCOMPARE(w->tabWidget()->count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(settings_->findChild<QAbstractButton *>("buttonDownload")->isChecked(), 5000);
}

// The list is placed in screen coordinates beside a field, so it would be left in the wrong place
// when the window changes size; it has to close instead.
void TstMainWindowPages::passwordDropDownClosesOnResize()
{
    MainWindow *w = openWindow(at("/a"));
    QVERIFY(w);
    QVERIFY(pagesLoaded(w, 1));
    w->showNormal();
    PasswordDropPopup *drop = PasswordManager::instance()->dropPopup();
    const QPoint anchor = w->mapToGlobal(QPoint(100, 150));
    // One default-made entry is enough, since only the visibility of the list matters here.
    drop->showPasswords(QRect(anchor, QSize(200, 24)), {PasswordSavePopup::PasswordInfo()}, w->page(), 0, 24);
    QTRY_VERIFY_WITH_TIMEOUT(drop->isVisible(), 5000);
    const QSize before = w->size();
    w->resize(before.width() - 100, before.height() - 50);
    QTRY_VERIFY_WITH_TIMEOUT(!drop->isVisible(), 5000);
}

// The menu's plugin manager opens under the button; the package window opens once, raised again
// on a second request.
void TstMainWindowPages::managerWindowsFromTheMenu()
{
    MainWindow *w = openWindow(at("/a"));
    QVERIFY(w);
    QVERIFY(pagesLoaded(w, 1));
    auto *plugins = w->findChild<PluginsManagerDialog *>();
    QVERIFY(plugins);
    QVERIFY(!plugins->isVisible());
    const QPoint under = w->mapToGlobal(QPoint(w->width() - 10, 80));
    // Called by name through Qt's meta-object system, so the slot's name and its three argument
    // types have to match exactly; a mismatch shows only at run time.
    QMetaObject::invokeMethod(w->tabWidget(), "onNavigateBarCmdTriggered", Q_ARG(int, NaviBarCmdNs::NaviBar_Plugins_Manager),
                              Q_ARG(QVariant, QVariant(under)), Q_ARG(QVariant, QVariant()));
    QTRY_VERIFY_WITH_TIMEOUT(plugins->isVisible(), 5000);
    plugins->hide();
    // Counts the visible package windows among all top-level windows; each match adds 1 to the sum
    // and everything else 0.
    auto shownPackageWindows = [] {
        int n = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            n += qobject_cast<PackagesManagerWidget *>(top) && top->isVisible();
        return n;
    };
    w->onTabWidgetCmdTrigged(TabWidgetCmd_Packwell, QVariant());
    QTRY_COMPARE_WITH_TIMEOUT(shownPackageWindows(), 1, 5000);
    w->onTabWidgetCmdTrigged(TabWidgetCmd_Packwell, QVariant());
    QCOMPARE(shownPackageWindows(), 1);
    // cleanup() waits only for the browser's root windows, so the package window is closed here.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<PackagesManagerWidget *>(top))
            top->close();
}

// A plain application object is enough here, as these tests reach the lock through the windows and
// Kv_Widget_Locked::lockApp().
QTEST_MAIN(TstMainWindowPages)
#include "tst_mainwindowpages.moc"
