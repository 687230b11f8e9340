/*
 * Runs one top-level browser window: a stack that shows either the tab widget or the lock screen,
 * and the control flow around it. Pages enter through AddWindowPage or OnNotifyCreatePage and
 * leave in two steps, the tab first and the object once OnPageDestroyed is told. Keys from pages
 * and from the window meet in OnZNKeyPressEvent, menu commands in onTabWidgetCmdTrigged. Closing
 * is asynchronous: closeEvent refuses the event, saves and starts a timer, and finalClose then
 * takes the pages down. A download that needs a path from the user is parked in heldDownloads_
 * until its dialog is answered.
 */
#include "MainWindow.h"

#include "CCefManager.h"
#include "Capturer.h"
#include "Config.h"
#include "DownloadManager.h"
#include "HistoryInfo.h"
#include "HistoryManager.h"
#include "IEWhiteManager.h"
#include "Kv_Control_NaviBar.h"
#include "Kv_Control_QuitFullScrnLabel.h"
#include "Kv_Dialog_About.h"
#include "Kv_Dialog_CloseComfirm.h"
#include "Kv_Dialog_FeedBack.h"
#include "Kv_Popup_Inprivate.h"
#include "Kv_Widget_AppSettings.h"
#include "Kv_Widget_Download.h"
#include "Kv_Widget_Locked.h"
#include "Kv_Widget_TabWidget.h"
#include "MainContext.h"
#include "MainContextImpl.h"
#include "PackagesManagerWidget.h"
#include "PasswordDropPopup.h"
#include "PasswordManager.h"
#include "PasswordSavePopup.h"
#include "ProcessManager.h"
#include "QCefView.h"
#include "RenderHost.h"
#include "QIeView.h"
#include "RootWindowManagerImpl.h"
#include "RootWindowQt.h"
#include "TabWidgetCmd.h"
#include "TetrisWidget.h"
#include "VigilManger.h"
#include "ZNApplication.h"
#include "ZNMessageBox.h"
#include "BugReport.h"
#include "file_utils.h"
#include "Kv_Control_NotifyBar.h"
#include "Kv_UtilsHelper.h"

#include <QApplication>
#include <mutex>
#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWebEngineProfile>

// The window's own resources live in a static library: registered before first use.
static void registerMainWindowResources() { Q_INIT_RESOURCE(mainwindow); }

namespace {

// Shared by the windows of the process, so page numbers do not repeat from one window to the next.
// nextPageNumber increments before it returns, so the first page gets 1.
int g_pageCounter = 0;
// Makes the component check run once per process, for the first window shown, and not again for
// each further window.
bool g_componentsToCheck = true;
// The last recorded address and the last time are shared by the windows, so the same address
// finishing in two windows one after the other counts as a repeat.
QString g_lastHistoryUrl;
qint64 g_lastHistoryTime = 0;  // 64 bits: a 32-bit count overflows in 2038
// Set through setClockForTest; while it is empty, nowSeconds reads the system clock, so passing an
// empty function brings the real time back.
std::function<qint64()> g_clock;
// A QPointer turns null when its widget is deleted, so the next use of the packages manager or the
// game finds null and makes a new one instead of touching a dead object.
QPointer<PackagesManagerWidget> g_packagesManager;
QPointer<TetrisWidget> g_tetris;
QPointer<Kv_Widget_AppSettings> g_testSettingsPage;

const char kSearchSite[] = "https://duckduckgo.com/";

qint64 nowSeconds() { return g_clock ? g_clock() : QDateTime::currentSecsSinceEpoch(); }

// Answers false while there is no context or manager yet, so early callers get the ordinary
// browser mode. setAppModeFlag drops its request in the same situation.
bool appModeOn()
{
    MainContext *context = MainContext::Get();
    return context && context->GetCefManager() && context->GetCefManager()->appMode();
}

void setAppModeFlag(bool on)
{
    MainContext *context = MainContext::Get();
    if (context && context->GetCefManager())
        context->GetCefManager()->setAppMode(on);
}

bool quitting() { return g_quitRequested; }

// The application's one settings page, made when first shown.
Kv_Widget_AppSettings *settingsPage()
{
    if (g_testSettingsPage)
        return g_testSettingsPage;
    return ZNApplication::instance() ? ZNApplication::instance()->settingsPage() : nullptr;
}

// The settings page if it was made (null before): what only follows the page asks this.
Kv_Widget_AppSettings *existingSettingsPage()
{
    if (g_testSettingsPage)
        return g_testSettingsPage;
    return ZNApplication::instance() ? ZNApplication::instance()->existingSettingsPage() : nullptr;
}

// Clears the minimised bit and sets the active one but leaves the others alone, so a window
// minimised from the maximised state comes back maximised.
void activateShown(QWidget *w)
{
    w->activateWindow();
    w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
}

} // namespace

// ---------------------------------------------------------------- rules

QString MainWindow::targetUrl(const QString &url, bool inPrivate, const QString &newTabPage)
{
    const QString own = inPrivate ? QStringLiteral("korvanta://inprivate") : QStringLiteral("korvanta://home");
    if (!url.isEmpty())
        return url.startsWith(QLatin1String("about:blank"), Qt::CaseInsensitive) ? own : url;
    return newTabPage.isEmpty() ? own : newTabPage;
}

// Tells a held key from a new press; returns false for a repeat. A key is a repeat if it was also
// the last one pressed and has not been released since: 116, 116 gives true, false, while a
// release of 116 in between makes the second one true. Each press clears the noted release, so an
// old one cannot vouch for a later repeat. Only one key is remembered, so another key in between
// lets the first through again.
bool MainWindow::KeyRepeatFilter::press(int key)
{
    const bool repeat = key == lastKey && lastKey != releasedKey;
    releasedKey = -1;
    lastKey = key;
    return !repeat;
}

// A pure mapping from modifier mask and virtual key code to actions, without side effects, which
// runShortcut then carries out in list order. The mask adds 2 for Shift, 4 for Ctrl and 8 for Alt,
// as keyPressEvent builds it, so 6 is Ctrl+Shift and 14 is all three. Most tests compare the whole
// mask, so an additional modifier makes them fail.
QList<MainWindow::ShortcutAction> MainWindow::shortcutActions(quint32 m, int k, bool appMode)
{
    QList<ShortcutAction> a;
    // 516 is Ctrl (4) with bit 512 set as well. keyPressEvent does not produce that bit, so this
    // form can only come with events delivered from elsewhere, such as a page.
    const bool ctrl = m == 4 || m == 516;
    // 123 is F12, since virtualKeyOf counts from 112 for F1; 122 is F11. This chord has to stand
    // above the application mode return, because it is also the way back out of that mode.
    if (m == 14 && k == 123)
        a << ToggleAppMode;
    if (m == 14 && k == 122)
        a << ShowTetris;
    if (m == 14 && k == 112)
        a << LoadSearchSite;
    if (appMode && m == 8 && k == 80)
        a << ShowSavePassword;
    // Each zoom action accepts two key codes: the one virtualKeyOf gives for the main keyboard,
    // here 187, and the number pad's Windows code, here 107.
    if (ctrl && (k == 187 || k == 107))
        a << ZoomIn;
    if (ctrl && (k == 189 || k == 109))
        a << ZoomOut;
    if (ctrl && (k == 48 || k == 96))
        a << ZoomReset;
    // Nothing below this line is reachable in application mode, so reload, new tab, full screen
    // and Escape have no effect there. A shortcut that must work in both modes belongs above it.
    if (appMode)
        return a;
    if (m == 6 && k == 66)
        a << ToggleBookmarkBar;
    if (m == 0 && k == 122)
        a << ToggleFullScreen;
    // There is no test of the mask, so F5 counts with other keys held as well: Ctrl+F5 puts
    // Refresh in the list and then RefreshIgnoreCache from the test further down.
    if (k == 116)
        a << Refresh;
    if (m == 0 && k == 123)
        a << DevTools;
    if (m == 4 && k == 70)
        a << FindBar;
    if (m == 6 && k == 73)
        a << DevToolsAtCursor;
    if (m == 4 && k == 80)
        a << Print;
    if (m == 6 && k == 80)
        a << PrintToPdf;
    if (m == 4 && k == 82)
        a << Refresh;
    if (m == 6 && k == 82)
        a << RefreshIgnoreCache;
    if ((m == 4 || m == 2) && k == 116)
        a << RefreshIgnoreCache;
    if (m == 4 && k == 84)
        a << NewTab;
    if (m == 4 && k == 85)
        a << ViewSource;
    if (m == 4 && k == 87)
        a << CloseTab;
    if (m == 8 && k == 37)
        a << GoBack;
    if (m == 8 && k == 39)
        a << GoForward;
    // Like F5, Escape is accepted whatever modifiers are held.
    if (k == 27)
        a << EscapeKey;
    if (m == 4 && k == 9)
        a << NextTab;
    if (m == 4 && k == 78)
        a << NewWindow;
    if (m == 6 && k == 78)
        a << NewInprivateWindow;
    if (m == 8 && k == 36)
        a << GoHome;
    if (m == 6 && k == 76)
        a << LockApp;
    if (m == 4 && k == 72)
        a << ShowHistory;
    if (m == 4 && k == 74)
        a << ShowDownloads;
    if (m == 516 && k == 105)
        a << OpenAppModeConfig;
    return a;
}

// Decides whether a close request only hides the window. That needs a non-zero setting, no second
// window, no quit in progress, and either the caption's close button or at most one page. With one
// window, the setting at 1 and three pages, the caption button hides the window, while closing a
// single tab (captionButton false) really closes that tab.
bool MainWindow::closeHides(int n, int hiddenWhenClose, bool isQuitting, bool captionButton, int pageCount)
{
    const bool close = hiddenWhenClose == 0 || n > 1 || isQuitting || (!captionButton && pageCount > 1);
    return !close;
}

// Chooses by the number of open windows what to do before closing. Below 2 the browser is ending,
// so running downloads are asked about and the pages saved; at exactly 2 the pages are saved
// without a question; from 3 on nothing is saved.
MainWindow::CloseSaving MainWindow::closeSaving(int n)
{
    if (n < 2)
        return SaveAfterDownloadQuestion;
    return n == 2 ? SaveOnly : NoSaving;
}

// Reads the record of open pages: a JSON object with curIndex and an array of pages, each with url
// and kernelType. ok says only that the record is an object, so one without pages gives true and
// an empty list. Missing fields become 0 or an empty string. Both out pointers are written in each
// case and must not be null. curIndex is not checked against the list; restoreLastPages does that.
QList<MainWindow::OpenPage> MainWindow::parseOpenPages(const QByteArray &record, int *curIndex, bool *ok)
{
    QList<OpenPage> result;
    const QJsonDocument doc = QJsonDocument::fromJson(record);
    *ok = doc.isObject();
    *curIndex = 0;
    if (!*ok)
        return result;
    const QJsonObject root = doc.object();
    *curIndex = root.value(QLatin1String("curIndex")).toInt(0);
    for (const QJsonValue &v : root.value(QLatin1String("pages")).toArray()) {
        // A malformed entry is skipped instead of failing the record, so it costs one page and not
        // the whole session.
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        result.append({o.value(QLatin1String("url")).toString(), o.value(QLatin1String("kernelType")).toInt(0)});
    }
    return result;
}

// Decides whether a finished load becomes a history entry, and updates the shared state as it
// does. A call less than 3 seconds after the last counted one is refused and leaves the time
// alone; otherwise the time moves on even if nothing is recorded. For example a.com at 100 is
// recorded, b.com at 102 is refused, b.com at 103 is recorded, and b.com at 110 is not, being the
// same address. Addresses starting with korvanta are left out.
bool MainWindow::historyGate(qint64 now, const QString &pageUrl)
{
    if (now - g_lastHistoryTime < 3)
        return false;
    bool record = false;
    const QString asUrl = QUrl(pageUrl).url();
    if (g_lastHistoryUrl != asUrl && !pageUrl.isEmpty() && !pageUrl.startsWith(QLatin1String("korvanta"))) {
        record = true;
        g_lastHistoryUrl = asUrl;
    }
    g_lastHistoryTime = now;
    return record;
}

void MainWindow::resetHistoryGateForTest()
{
    g_lastHistoryUrl.clear();
    g_lastHistoryTime = 0;
}

void MainWindow::setClockForTest(std::function<qint64()> clock) { g_clock = std::move(clock); }
void MainWindow::setSettingsPageForTest(Kv_Widget_AppSettings *page) { g_testSettingsPage = page; }

QString MainWindow::downloadTarget(const QString &folder, const QString &suggestedName)
{
    // Only a plain name: a server's name with folders or ".." must not write elsewhere.
    if (suggestedName.isEmpty() || suggestedName.contains(QLatin1Char('/')) || suggestedName.contains(QLatin1Char('\\'))
        || suggestedName == QLatin1String(".") || suggestedName == QLatin1String(".."))
        return QString();
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + suggestedName);
    // Both sides were made absolute and cleaned, so the text comparison is meaningful. The added
    // slash matters: without it /home/u/dl2 would pass as lying inside /home/u/dl.
    if (!path.startsWith(root + QLatin1Char('/')))
        return QString();
    // A link already there that points out of the folder is not followed.
    const QFileInfo existing(path);
    if (existing.isSymLink()) {
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        const QString target = QFileInfo(existing.symLinkTarget()).absoluteFilePath();
        // canonicalFilePath is empty for a path that does not exist. Without the separate test the
        // prefix would then shrink to a bare slash, which an absolute Unix path always matches.
        if (canonicalRoot.isEmpty() || !target.startsWith(canonicalRoot + QLatin1Char('/')))
            return QString();
    }
    return QDir::toNativeSeparators(path);
}

// Translates a Qt key into the Windows virtual key code used by shortcutActions, so keys typed in
// the window and keys reported by a page go through one table. Letters and digits need no entry
// because the two codes agree: Key_T is 84 in both. Function keys are computed, so F12 is 112 + 11
// = 123.
int MainWindow::virtualKeyOf(int qtKey)
{
    switch (qtKey) {
    // Both keys give 187, the code the zoom-in test looks for, so Ctrl with the equals key zooms
    // in without Shift.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return 187;
    case Qt::Key_Minus:
        return 189;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Return:
        return 13;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    case Qt::Key_Pause:
        return 19;
    case Qt::Key_Print:
        return 42;
    case Qt::Key_Clear:
        return 12;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Meta:
        return 93;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_CapsLock:
        return 20;
    case Qt::Key_NumLock:
        return 144;
    case Qt::Key_ScrollLock:
        return 145;
    default:
        break;
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 112 + (qtKey - Qt::Key_F1);
    return qtKey;
}

QString MainWindow::appModeConfigPath()
{
    // The file the settings read: "Config" beside the program, or the per-user copy when the
    // program's folder cannot be written.
    const QString inUse = Config::instance() ? Config::instance()->appModeSettingsPath() : QString();
    return inUse.isEmpty() ? QCoreApplication::applicationDirPath() + QLatin1String("/Config/AppMode.ini") : inUse;
}

int MainWindow::nextPageNumber() { return ++g_pageCounter; }

// ---------------------------------------------------------------- construction

MainWindow::MainWindow(RootWindowInterface *root, const MainWindowParams &params, QWidget *parent)
    : CFramelessWindow(parent), rootWindow(root), url(params.url), openUrl(params.openUrl),
      kernelType(params.kernelType), inPrivate(params.inPrivate), urls(params.urls), pageExtras(params.pageExtras)
{
    // Each new window passes through here, hence call_once; it has to come before the style sheet
    // and the icon below, which are read from resource paths.
    static std::once_flag resources;
    std::call_once(resources, registerMainWindowResources);
    // Registered so that these types can travel in a QVariant or a queued signal. The first two
    // arrive in onTabWidgetCmdTrigged as the parameter of the new-window commands.
    qRegisterMetaType<TabWidgetUrlAndPrivate>();
    qRegisterMetaType<TabWidgetPrivateAndUrls>();
    qRegisterMetaType<ZNkeyEvent>("ZNkeyEvent");
    // Made without a parent; adding it to stack_ further down gives it one, and with that an
    // owner.
    tabWidget_ = new Kv_Widget_TabWidget(inPrivate, nullptr);
    stack_ = new QStackedWidget();
    lockScreen_ = new Kv_Widget_Locked(inPrivate, this);
    inprivatePopup = new Kv_Popup_Inprivate(this);
    inprivatePopup->hide();
    fullScreenHint = new Kv_Control_QuitFullScrnLabel(this);
    fullScreenHint->hide();
    stateBeforeFullScreen = windowState();

    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MainWindow"));
    resize(1024, 600);
    setMinimumSize(480, 200);
    setWindowTitle(QStringLiteral("MainWindow"));
    centralWidget_ = new QWidget(this);
    centralWidget_->setObjectName(QStringLiteral("centralWidget"));
    auto *layout = new QVBoxLayout(centralWidget_);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(centralWidget_);

    // The role holds the kernel type as text, and AddWindowPage overwrites it, so it follows the
    // page added last.
    setWindowRole(QString::number(kernelType));

    // The settings page and the password pop-ups are shared by every main window: `this` as
    // context, so a closed window's connections go with it.
    if (Kv_Widget_AppSettings *settings = existingSettingsPage())
        connectSettingsPage(settings);
    else if (ZNApplication *app = ZNApplication::instance())
        connect(app, &ZNApplication::settingsPageCreated, this, &MainWindow::connectSettingsPage);
    PasswordManager *passwords = PasswordManager::instance().data();
    if (PasswordSavePopup *save = passwords->savePopup()) {
        connect(save, &PasswordSavePopup::showSavePasswordPopup, tabWidget_, &Kv_Widget_TabWidget::onShowSavePassword);
        // The pop-up is one object for the whole application, so closing it releases the button in
        // each window that is connected, whichever of them had opened it.
        connect(save, &PasswordSavePopup::closed, this, [this]() { tabWidget_->naviBar()->setSavePasswordChecked(false); });
    }
    if (PasswordDropPopup *drop = passwords->dropPopup())
        connect(drop, &PasswordDropPopup::onManageClicked, this, [this]() { showSettings(KvE_Settings_Password); });

    // Only in-private windows load this sheet. If the resource cannot be opened, the window keeps
    // the ordinary style and is otherwise complete.
    if (inPrivate) {
        centralWidget_->setObjectName(QStringLiteral("MainWindowCentralWidget"));
        QFile sheet(QStringLiteral(":/Resources/styleSheets/inprivate.qss"));
        if (sheet.open(QIODevice::ReadOnly))
            setStyleSheet(QString::fromUtf8(sheet.readAll()));
    }
    // The process-wide lock follows the application's lockMainWindow signal.
    connect(Kv_LockState::instance(), &Kv_LockState::lockedChanged, this, &MainWindow::onLockMainWindow);
    connect(inprivatePopup, &Kv_Popup_Inprivate::exitInprivate, this, []() {
        if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
            manager->CloseAllInprivateWindows();
    });
    // Given as a function, so the pop-up can ask for the present number of windows and not one
    // fixed at construction. Without a manager the answer is 1, this window.
    inprivatePopup->setWindowCounter([]() {
        RootWindowManagerImpl *manager = GetRootWindowManagerImpl();
        return manager ? manager->GetInprivateWindowCount() : 1;
    });
    stack_->setObjectName(QStringLiteral("mainwindow_stacked_widget"));
    layout->addWidget(stack_);
    // The tab widget must be added first: it becomes index 0, which is selected below. The lock
    // screen is later recognised by its pointer, not by its index.
    stack_->addWidget(tabWidget_);
    connect(this, &MainWindow::windowStateChanged, tabWidget_, &Kv_Widget_TabWidget::onTopLevelWindowStateChanged);
    connect(this, &MainWindow::windowMoved, tabWidget_, [this]() { tabWidget_->onTopLevelWindowMoved(); });
    connect(tabWidget_, QOverload<int, QVariant>::of(&Kv_Widget_TabWidget::cmdTriggered), this,
            &MainWindow::onTabWidgetCmdTrigged);
    connect(tabWidget_, &Kv_Widget_TabWidget::tabCloseRequested, this, &MainWindow::OnTabCloseRequested);
    // In application mode the title comes from the configuration through onAppModeChanged, so it
    // must not follow the tabs. A negative index names no tab and has no text to show.
    connect(tabWidget_, &Kv_Widget_TabWidget::currentChanged, this, [this](int index) {
        if (!appModeOn() && index >= 0)
            setWindowTitle(tabWidget_->tabText(index));
    });
    stack_->addWidget(lockScreen_);
    stack_->setCurrentIndex(0);
    if (Kv_Widget_Download *downloads = tabWidget_->downloadPane())
        connect(downloads, &Kv_Widget_Download::retryDownload, this,
                [this](const QString &u) { AddWindowPage(u, true, QString(), 0, PageExtras()); });
    connect(tabWidget_, &Kv_Widget_TabWidget::showSettings, this, [this](KvE_Settings page) { showSettings(page); });
    // Mouse moves over the caption are delivered to the caption and not to this window, so the
    // resize cursor can only be set from an event filter.
    if (tabWidget_->caption())
        tabWidget_->caption()->installEventFilter(this);
    closeConfirm = new Kv_Dialog_CloseComfirm(this);
    closeConfirm->hide();

    setContentsMargins(0, 0, 0, 0);
    connect(this, &CFramelessWindow::DwmCompsitionChanged, this, [this]() {
        qInfo() << "Dwm Compsition changed";
        update();
        tabWidget_->onTopLevelDwmCompsitionChanged();
    });
    // 96 dots per inch counts as scale 1, so 120 dpi is passed on as 1.25.
    connect(this, &CFramelessWindow::dpiChanged, this, [this](int xdpi, int ydpi) {
        qInfo() << "DPI changed" << xdpi << ydpi;
        onDpiScaleChanged(xdpi / 96.0, ydpi / 96.0);
    });
    connect(tabWidget_, &Kv_Widget_TabWidget::btnMinClicked, this, &QWidget::showMinimized);
    connect(tabWidget_, &Kv_Widget_TabWidget::btnMaxNormalClicked, this, [this]() {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    // The flag has to be set before close(), because closeEvent consumes it through
    // hideInsteadOfClose. It tells the caption button from other ways of closing, which closeHides
    // treats differently when several pages are open.
    connect(tabWidget_, &Kv_Widget_TabWidget::btnCloseClicked, this, [this]() {
        closeButtonClicked = true;
        close();
    });

    onAppModeChanged();
    // A window made while the browser is locked starts locked.
    if (Kv_Widget_Locked::isAppLocked())
        onLockMainWindow(true);
    // Deferred to the event loop, so the first pages are made after the constructor has returned.
    // The call is bound to this window and is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, &MainWindow::startUp);
}

MainWindow::~MainWindow()
{
    qInfo() << "MainWindow::~MainWindow";
    // The settings page belongs to the application: a tab of this window must not die with it.
    if (Kv_Widget_AppSettings *page = existingSettingsPage(); page && isAncestorOf(page))
        page->setParent(nullptr);
    // Downloads still waiting for the question's answer leave no temporary file behind.
    for (const HeldDownload &held : qAsConst(heldDownloads_)) {
        // A parked download that has finished is a complete temporary file and is deleted; one
        // still running is cancelled through its call-back. One that was never reported has no
        // call-back yet, so there is nothing to act on.
        if (held.reported && held.last.isComplete)
            QFile::remove(held.last.filepath);
        else if (held.item)
            held.item->Cancel();
    }
}

// Called from the constructor if the page already exists, otherwise when the application reports
// that it was made. The branch in the constructor takes only one of these routes, so a window does
// not connect twice.
void MainWindow::connectSettingsPage(Kv_Widget_AppSettings *settings)
{
    connect(settings, &Kv_Widget_AppSettings::openUrl, this, [this](const QString &u) {
        // Only the window that holds the page as a tab opens it (not every main window).
        Kv_Widget_AppSettings *page = existingSettingsPage();
        if (!appModeOn() && page && isAncestorOf(page))
            AddWindowPage(u, true, QString(), 0, PageExtras());
    });
    connect(settings, &Kv_Widget_AppSettings::showSavePasswordPopup, tabWidget_,
            &Kv_Widget_TabWidget::onShowSavePassword);
}

// Picks the first tabs. An address with openUrl set is opened, otherwise the last session is
// restored; the extra addresses follow in both cases. pages is filled during AddWindowPage itself,
// so the last test can see whether anything was opened: if not, url is, and an empty url becomes
// the new tab page or start page through targetUrl.
void MainWindow::startUp()
{
    if (openUrl && !url.isEmpty())
        AddWindowPage(url, true, QString(), kernelType, pageExtras);
    else
        restoreLastPages();
    for (const QString &u : urls)
        AddWindowPage(u, true, QString(), 0, PageExtras());
    if (pages.isEmpty())
        AddWindowPage(url, true, QString(), kernelType, pageExtras);
}

// ---------------------------------------------------------------- page hosting

int MainWindow::AddWindowPage(const QString &u, int activate, QString content, int kernel, const std::string *extra)
{
    // A null extra means empty extras, and this form can fill only the first part of them.
    PageExtras extras;
    if (extra)
        extras.first = *extra;
    return AddWindowPage(u, activate != 0, content, kernel, extras);
}

// Connects a new page to this window. It is called before insertPage, so signals raised while the
// tab is inserted already have a receiver. Pages handed over by the engine pass false and do not
// forward remote notifications.
void MainWindow::connectPage(Page *page, bool withNotification)
{
    connect(page, &RootPage::pageKeyPressEvent, this, [this](ZNkeyEvent e) { OnZNKeyPressEvent(e); });
    connect(page, &RootPage::pageCrashed, this, [] {
        if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
            manager->ShowNoticeWhenActive(tr("The page crashed. Press F5 or Ctrl+R to load it again."), 1);
    });
    connect(page, &RootPage::pageKeyReleaseEvent, this, [this](ZNkeyEvent e) { OnZNKeyReleaseEvent(e); });
    connect(page, &Page::showSavePasswordPopup, tabWidget_, &Kv_Widget_TabWidget::onShowSavePassword);
    if (withNotification)
        connect(page, &Page::OnRemoteNotification, this, [this](const QString &title, const QString &body) {
            QVariantMap message;
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            message.insert(QStringLiteral("title"), title);
            message.insert(QStringLiteral("description"), body);
            message.insert(QStringLiteral("has_read"), 0);
            message.insert(QStringLiteral("create_time"), now);
            message.insert(QStringLiteral("update_time"), now);
            emit NewNotificationMessage(message);
        });
    // A direct connection, so the new tab exists by the time the page's emit returns. The 1 is the
    // kernel type, which opens the new page in the IE kernel like its opener.
    connect(page, &Page::ieNewWindow3, this,
            [this](const QString &u) { AddWindowPage(u, true, QString(), 1, PageExtras()); }, Qt::DirectConnection);
    // Raises the tab widget's signal instead of closing the page here, so a page that closes
    // itself goes through the same choice between hiding and closing as a click on its tab.
    connect(page, &Page::ieWindowClosing, this,
            [this](Page *p) { emit tabWidget_->tabCloseRequested(tabWidget_->indexOf(p)); }, Qt::DirectConnection);
    connect(page, &Page::dispalyPropertiesChanged, tabWidget_, &Kv_Widget_TabWidget::onPageDisplayPropertyChanged,
            Qt::DirectConnection);
    connect(this, &MainWindow::windowMoved, page, &Page::onTopLevelWindowMove);
}

// Registers the page before inserting its tab, so handlers that run during the insertion already
// find it in pages. The tab goes directly to the right of the current one, and stays in the
// background when activate is false.
int MainWindow::insertPage(Page *page, const QString &label, bool activate)
{
    OnPageCreated(page);
    const int index = tabWidget_->insertTab(tabWidget_->currentIndex() + 1, page, QIcon(), label);
    if (activate)
        tabWidget_->setCurrentIndex(index);
    return index;
}

// Resolves the address, then builds, numbers, connects and inserts the page, in that order.
// Returns the tab's index, or -1 without a tab widget. An in-private window builds its page with
// kernel 0 whatever the caller asked for.
int MainWindow::AddWindowPage(const QString &u, bool activate, const QString &content, int kernel,
                              const PageExtras &extras)
{
    if (!tabWidget_)
        return -1;
    setWindowRole(QString::number(kernel));
    const QString target = targetUrl(u, inPrivate, Config::getNewTabPage());
    RootPage::Extras pageExtrasCopy;
    pageExtrasCopy.first = extras.first;
    pageExtrasCopy.second = extras.second;
    auto *page = new Page(this, rootWindow, target, content, inPrivate ? 0 : kernel, stack_, pageExtrasCopy);
    page->SetPageId(nextPageNumber());
    connectPage(page, true);
    if (ZNApplication *app = ZNApplication::instance())
        app->watchFirstPaint(page->cefViewWidget());
    const int index = insertPage(page, tr("Opening %1").arg(u), activate);
    qInfo() << "MainWindow::AddWindowPage" << "tabs:" << tabWidget_->count() << "index:" << index;
    return index;
}

// For a page that the engine asks for and whose window info, client and settings it supplies. The
// page becomes the current tab. handled may be null; otherwise it tells the caller whether this
// window took the page.
void MainWindow::OnNotifyCreatePage(CefWindowInfo &windowInfo, CefRefPtr<CefClient> &client,
                                    CefBrowserSettings &settings, bool *handled)
{
    qInfo() << "MainWindow::OnNotifyCreatePage";
    if (!tabWidget_) {
        if (handled)
            *handled = false;
        return;
    }
    setWindowRole(QStringLiteral("0"));
    auto *page = new Page(this, rootWindow, windowInfo, client, settings, stack_);
    page->SetPageId(nextPageNumber());
    connectPage(page, false);
    insertPage(page, tr("Opening %1").arg(QString()), true);
    if (handled)
        *handled = true;
}

// Shows a widget that is no Page in a tab, or just selects the tab it already has. The properties
// set here are read back on closing: closeWidgetTab accepts only the type "widget" and deletes the
// widget only if deleteWhenClose is true. showSettings passes false, so the shared settings page
// outlives its tab.
int MainWindow::AddWindowWidget(QWidget *widget, const QIcon &icon, int deleteWhenClose)
{
    if (!tabWidget_ || !widget)
        return -1;
    widget->setProperty("type", QStringLiteral("widget"));
    widget->setProperty("deleteWhenClose", deleteWhenClose != 0);
    int index = tabWidget_->indexOf(widget);
    if (index < 0)
        index = tabWidget_->insertTab(tabWidget_->currentIndex() + 1, widget, icon, widget->windowTitle());
    tabWidget_->setCurrentIndex(index);
    // A widget can carry this property to have the whole window shown or brought to the front
    // along with its tab.
    if (widget->property("activeMainWindow").toBool()) {
        if (isHidden())
            show();
        else
            activateShown(this);
    }
    return index;
}

// Loads into the first tab, not the current one, and does nothing if that tab holds something
// other than a Page.
void MainWindow::LoadUrl(const QString &u)
{
    if (!tabWidget_ || tabWidget_->count() == 0)
        return;
    if (auto *page = qobject_cast<Page *>(tabWidget_->widget(0)))
        page->load(u);
}

// Callers that want a single button pass an empty second label and a null action, as
// checkComponents does. The log gets only the length of the message, not its text.
void MainWindow::ShowNotification(const QString &message, const QString &firstLabel, std::function<void()> firstAction,
                                  const QString &secondLabel, std::function<void()> secondAction, int kind)
{
    // Shown in the window's notify bar: a notice the user must hear of (a store put aside, a disk
    // that is full, a capture saved) is not to be lost.
    qInfo() << "MainWindow::ShowNotification" << message.size();
    Kv_Control_NotifyBar::Item item;
    item.text = message;
    item.button1Text = firstLabel;
    item.button1Handler = std::move(firstAction);
    item.button2Text = secondLabel;
    item.button2Handler = std::move(secondAction);
    item.level = kind;
    tabWidget_->notifyBar()->addItem(item);
}

// The argument is ignored: onAppModeChanged reads the mode itself, so the flag must be set before
// this is called.
void MainWindow::OnAppModeChanged(bool) { onAppModeChanged(); }

void MainWindow::DispatchEvent(QCefEvent *event)
{
    for (Page *page : pages)
        page->DispatchEvent(event);
}

void MainWindow::NotifyPages(bool value)
{
    for (Page *page : pages)
        page->NotifyPages(value);
}

bool MainWindow::HasPageByUrl(const QString &u) const
{
    // An empty address names no page.
    if (u.isEmpty())
        return false;
    QString searched = file_utils::normalizeUrl(u, false);
    searched.remove(QStringLiteral("http://"));
    searched.remove(QStringLiteral("https://"));
    // Nothing but a scheme leaves an empty text, which each page's address would contain.
    if (searched.isEmpty())
        return false;
    for (Page *page : pages) {
        const QString own = file_utils::normalizeUrl(page->GetUrl(), false);
        qInfo() << "MainWindow::HasPageByUrl" << searched.size() << own.size();
        if (own == searched || own.contains(searched))
            return true;
    }
    return false;
}

CefRefPtr<CefBrowser> MainWindow::GetBrowser() const
{
    Page *page = tabWidget_ ? tabWidget_->currentPage() : nullptr;
    return page ? page->GetBrowser() : nullptr;
}

// Follows the selected tab, while the field currentPage is a separate record set by
// SetCurrentPage, so the two can differ. Callers check the result for null.
Page *MainWindow::page() const { return tabWidget_ ? tabWidget_->currentPage() : nullptr; }

QCefView *MainWindow::view() const
{
    Page *p = page();
    return p ? p->cefViewWidget() : nullptr;
}

void MainWindow::ShowDevToolsDock(CefRefPtr<RootWindow> devToolsWindow, QWidget *devToolsWidget, int allowedAreas)
{
    if (Page *p = page())
        p->ShowDevToolsDock(devToolsWindow, devToolsWidget, allowedAreas);
}

// Removes only the tab. The page stays in pages until OnPageDestroyed.
void MainWindow::OnPageClosed(RootPage *page)
{
    if (tabWidget_)
        tabWidget_->removeWidget(page);
    qInfo() << "MainWindow::OnPageClosed";
}

// Passes false, so the tab goes but the page's close() is not called.
void MainWindow::ClosePage(RootPage *page)
{
    if (tabWidget_)
        closePageFromIndex(tabWidget_->indexOf(page), false);
}

// Adding is guarded against duplicates, and the first page in the list becomes currentPage. The
// root window is told for each page and not just the first, so OnFirstPageCreated has to cope with
// repeated calls.
void MainWindow::OnPageCreated(RootPage *root)
{
    auto *page = qobject_cast<Page *>(root);
    if (!page)
        return;
    if (!pages.contains(page))
        pages.append(page);
    if (pages.size() == 1)
        SetCurrentPage(page);
    if (rootWindow)
        rootWindow->OnFirstPageCreated();
}

void MainWindow::SetCurrentPage(RootPage *page) { currentPage = qobject_cast<Page *>(page); }

// Pages wait in this list until they are destroyed; closeEvent searches it for one whose closing
// has to be finished.
void MainWindow::OnPageClosing(RootPage *root)
{
    auto *page = qobject_cast<Page *>(root);
    if (page && !closingPages.contains(page))
        closingPages.append(page);
}

void MainWindow::OnPageTitleChanged(RootPage *page, const QString &title)
{
    if (appModeOn() || !tabWidget_)
        return;
    // A page whose tab has already been removed can still report a title; it has no index then and
    // is ignored.
    const int index = tabWidget_->indexOf(page);
    if (index < 0)
        return;
    tabWidget_->setTabText(index, title);
    // The tab widget escapes a title that would read as rich text.
    tabWidget_->setTabToolTip(index, title);
    if (index == tabWidget_->currentIndex())
        setWindowTitle(title);
}

void MainWindow::OnPageStatusMessage(const QString &text) { showStatusMessage(text); }

void MainWindow::OnPageCreateNewTab(const std::string &u, bool activate)
{
    qInfo() << "MainWindow::OnPageCreateNewTab" << LoggableUrl(QString::fromStdString(u));
    AddWindowPage(QString::fromStdString(u), activate, QString(), 0, PageExtras());
}

// The last stage in a page's life: it leaves the tabs and both lists and is deleted later.
// closeAllPages passes null to run only the ending below for a window without pages. That ending
// needs both lists empty, so a window with a plain widget in a tab stays open after its last page.
void MainWindow::OnPageDestroyed(RootPage *root)
{
    auto *page = static_cast<Page *>(root);
    qInfo() << "MainWindow::OnPageDestroyed" << "Page Destroyed begin" << page;
    if (page) {
        if (tabWidget_)
            tabWidget_->removeWidget(page);
        pages.removeOne(page);
        closingPages.removeOne(page);
        if (currentPage == page)
            currentPage = nullptr;
        // Deleted later and not at once, because this notice may come from within the page's own
        // code, which still has to return.
        page->deleteLater();
    }
    if (!pages.isEmpty())
        SetCurrentPage(pages.first());
    qInfo() << "MainWindow::OnPageDestroyed, page size:" << pages.size()
            << "tabWidget_ count:" << (tabWidget_ ? tabWidget_->count() : 0);
    if (pages.isEmpty() && rootWindow && tabWidget_ && tabWidget_->count() == 0) {
        // The member is cleared before the call, so the root window is told once, even if the call
        // or a late page notice leads back into this method.
        RootWindowInterface *root = rootWindow;
        rootWindow = nullptr;
        hide();
        root->OnNativeWindowDestroyed();
    }
}

void MainWindow::OnPageLoadEnd(RootPage *root)
{
    auto *page = qobject_cast<Page *>(root);
    if (!page)
        return;
    const QString pageUrl = page->GetUrl();
    // historyGate stands last because asking it changes its time and address. It must see only
    // loads that would otherwise be recorded, or a page without a title could hold back the one
    // after it.
    if (!page->GetTitle().isEmpty() && !inPrivate && !pageUrl.startsWith(QLatin1String("korvanta://home"))
        && historyGate(nowSeconds(), pageUrl)) {
        auto *info = new HistoryInfo(QDateTime::currentDateTimeUtc(), QIcon(), page->GetTitle(), pageUrl);
        info->iconName = page->GetIconUrl();
        HistoryManager::instance()->addHistory(info);
    }
    if (pageUrl.isEmpty() || pageUrl.startsWith(QLatin1String("korvanta://home"))
        || pageUrl.startsWith(QLatin1String("about:blank")))
        tabWidget_->activateWindow();
}

// For callers that name no page; refusals of such downloads are tallied together under a null
// page.
void MainWindow::OnPageBeforeDownload(DownLoadItemInfo info, const std::string &suggestedName,
                                      CefRefPtr<CefBeforeDownloadCallback> &callback)
{
    OnPageBeforeDownloadFrom(nullptr, info, suggestedName, callback);
}

// Decides where a download goes. One already listed in the panel is left alone, and one with a
// refused name is dropped. If no question is wanted it gets a unique path and starts under it.
// Otherwise it starts into a temporary file and is parked until the user has chosen. In both cases
// the engine writes to a temporary path made from a target path and the download's id.
void MainWindow::OnPageBeforeDownloadFrom(RootPage *page, DownLoadItemInfo info, const std::string &suggestedName,
                                          CefRefPtr<CefBeforeDownloadCallback> &callback)
{
    Kv_Widget_Download *panel = tabWidget_ ? tabWidget_->downloadPane() : nullptr;
    // The engine may announce the same download again; the id shows that it was dealt with before.
    if (panel && panel->existDownloadItemWithDid(info.did))
        return;
    const QString fileName = QString::fromStdString(suggestedName);
    qInfo() << "MainWindow::OnPageBeforeDownload" << fileName;
    QString folder = Config::getDownloadFolder();
    // Without a configured folder the system's download folder is stored as the setting, then read
    // back so that the rest works with the value as stored.
    if (folder.isEmpty()) {
        Config::setDownloadFolder(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
        folder = Config::getDownloadFolder();
    }
    if (!file_utils::isDirExist(folder))
        file_utils::createDir(folder, true);
    const QString proposed = downloadTarget(folder, fileName);
    qInfo() << "MainWindow::OnPageBeforeDownload" << info.did << info.mimeType << info.tb;
    if (proposed.isEmpty()) {
        // A name that would leave the download folder: the download is dropped.
        info.isValid = false;
        if (panel)
            panel->OnBeforeDownload(info, callback);
        return;
    }
    DownloadManager *store = DownloadManager::instance();
    QString filepath;
    if (!Config::getAskPath()) {
        filepath = store->uniqueFilePath(proposed);
    } else {
        // This runs inside the engine's call-back, which takes no later answer: the download goes
        // into its temporary file now and waits there, paused, for the question's answer.
        QObject *asker = page;
        DownloadRefusals &refusals = downloadRefusals_[asker];
        const quint64 document = documentOf(asker);
        // The tally belongs to a document, not just to a page: once the page shows another
        // document it starts again at 0, so refusing downloads on one site does not silence the
        // next.
        if (refusals.document != document) {
            refusals.document = document;
            refusals.count = 0;
        }
        // Dropped without asking when a question is already open, or when the user has refused
        // kDownloadRefusalLimit downloads of this document. Otherwise a page could pile up
        // dialogs.
        if (downloadQuestion_ || refusals.count >= kDownloadRefusalLimit) {
            // A page may download many times a second: log the first of a run, then every hundredth.
            if (++refusals.unasked == 1 || refusals.unasked % 100 == 0)
                qInfo() << "MainWindow::OnPageBeforeDownload"
                        << (downloadQuestion_ ? "dropped: a question is open" : "dropped: the page was refused enough")
                        << refusals.unasked;
            info.isValid = false;
            if (panel)
                panel->OnBeforeDownload(info, callback);
            return;
        }
        // A question follows, so the run of silent drops ends here and the next one is logged from
        // its first again.
        refusals.unasked = 0;
        const QString suggested = store->uniqueFilePath(proposed);
        info.ofilepath = proposed;
        info.fileName = fileName;
        // The download has to be parked before Continue is called: the engine may report progress
        // from then on, and OnPageDownloadUpdated looks the id up among the held ones. The
        // temporary file is named after the suggested path, as the chosen one is not known yet.
        askDownloadTarget(asker, info, suggested);
        if (callback)
            callback->Continue(CefString(DownloadManager::tempFilePath(suggested, info.did)), false);
        return;
    }
    info.filepath = filepath;
    info.ofilepath = proposed;
    info.fileName = fileName;
    info.isValid = true;
    if (panel)
        panel->OnBeforeDownload(info, callback);
    if (info.isValid && callback)
        callback->Continue(CefString(DownloadManager::tempFilePath(filepath, info.did)), false);
}

// Gives a number for the document the page shows now, to tell whether a refusal still belongs to
// it. Without a render host the page's own address serves instead, so its documents all count as
// one; a null page gives 0.
quint64 MainWindow::documentOf(QObject *page) const
{
    Page *p = qobject_cast<Page *>(page);
    QCefView *view = p ? p->cefViewWidget() : nullptr;
    return view && view->renderHost() ? view->renderHost()->documentOf(0) : quint64(quintptr(page));
}

// Parks the download under its id, with the document that asked for it, and puts the question.
// open() returns at once, which the engine's call-back needs; the answer comes later through the
// dialog's finished signal.
void MainWindow::askDownloadTarget(QObject *page, const DownLoadItemInfo &info, const QString &suggested)
{
    HeldDownload held;
    held.info = info;
    held.page = page;
    held.document = documentOf(page);
    heldDownloads_.insert(info.did, held);
    if (page && !downloadRefusals_.contains(page))
        connect(page, &QObject::destroyed, this, [this, page] { downloadRefusals_.remove(page); });
    auto *dialog = new QFileDialog(this, tr("Save File"), suggested, tr("All Files (*.*)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    downloadQuestion_ = dialog;
    // Only the id is captured, because the parked entry may be gone when the dialog closes.
    // answerDownload looks it up again.
    const uint did = info.did;
    connect(dialog, &QDialog::finished, this, [this, dialog, did](int result) {
        // Cancelling the dialog gives an empty path, which answerDownload reads as a refusal.
        const QString chosen = result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
        answerDownload(did, chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen));
    });
    dialog->open();
}

// Settles a parked download. The entry is taken out before anything else, so an id is answered
// once and later reports for it follow the ordinary route. An empty path, or one for which the
// panel's findFilterFilePath gives 1, counts as a refusal.
void MainWindow::answerDownload(uint did, const QString &path)
{
    auto it = heldDownloads_.find(did);
    if (it == heldDownloads_.end())
        return;
    HeldDownload held = it.value();
    heldDownloads_.erase(it);
    Kv_Widget_Download *panel = tabWidget_ ? tabWidget_->downloadPane() : nullptr;
    if (path.isEmpty() || (panel && panel->findFilterFilePath(path) == 1)) {
        qInfo() << "MainWindow::answerDownload" << did << "refused";
        if (held.page && downloadRefusals_.contains(held.page)) {
            DownloadRefusals &refusals = downloadRefusals_[held.page];
            // Counted only while the tally still belongs to the document that asked. If a newer
            // document requested a download while the dialog was open, the tally has restarted,
            // and this refusal must not be charged to it.
            if (refusals.document == held.document)
                ++refusals.count;
        }
        // What a refusal has to undo depends on how far the download got. Not yet reported, it has
        // no call-back, so its id is noted for OnPageDownloadUpdated to cancel. Finished, its
        // temporary file is removed. Still running, it is cancelled.
        if (!held.reported) {
            droppedDownloads_.insert(did);
        } else if (held.last.isComplete) {
            QFile::remove(held.last.filepath);
        } else if (held.item) {
            held.item->Cancel();
        }
        return;
    }
    qInfo() << "MainWindow::answerDownload saved" << did;
    held.info.filepath = path;
    held.info.isValid = true;
    // The engine was already told to continue when the download was parked, so the panel gets an
    // empty call-back: there is nothing left to continue.
    CefRefPtr<CefBeforeDownloadCallback> none;
    if (panel)
        panel->OnBeforeDownload(held.info, none);
    // Reports that came in during the wait did not reach the panel. The download is resumed if it
    // was paused here, and its last report is passed on now, because one that has already finished
    // may send no other.
    if (held.reported) {
        if (held.paused && held.item)
            held.item->Resume();
        if (panel)
            panel->OnDownloadUpdating(held.last, held.item);
    }
}

// Routes a progress report by the state of its id: a parked download is remembered and paused, a
// refused one is cleaned up, and the rest goes to the panel.
void MainWindow::OnPageDownloadUpdated(DownLoadItemInfo info, CefRefPtr<CefDownloadItemCallback> &callback)
{
    auto held = heldDownloads_.find(info.did);
    if (held != heldDownloads_.end()) {
        // Keeping the reference-counted call-back lets the download be resumed or cancelled after
        // this call has returned.
        held->item = callback;
        held->last = info;
        held->reported = true;
        // Paused at most once, on the first report that shows it running. A small file may be
        // complete before that and needs no pause.
        if (!held->paused && callback && info.isInProgress && !info.isComplete && !info.isCanceled) {
            held->paused = true;
            callback->Pause();
        }
        return;
    }
    if (droppedDownloads_.contains(info.did)) {
        if (info.isComplete)
            QFile::remove(info.filepath);
        else if (callback && !info.isCanceled)
            callback->Cancel();
        // The id stays in the set until the download has ended, since cancelling may itself bring
        // further reports, which must not reach the panel.
        if (info.isComplete || info.isCanceled)
            droppedDownloads_.remove(info.did);
        return;
    }
    if (Kv_Widget_Download *panel = tabWidget_ ? tabWidget_->downloadPane() : nullptr)
        panel->OnDownloadUpdating(info, callback);
}

void MainWindow::OnSetFullscreen(bool fullscreen)
{
    qInfo() << "MainWindow::OnSetFullscreen" << fullscreen;
    setFullScreen(fullscreen);
}

// Shows a page's status text, such as a link's address, as a tool tip at the lower left of the
// window, or hides it when the text is empty. The width is two thirds of the window plus 10, but
// at most the window less 20: at 900 pixels that is 600 + 10 = 610, below the cap of 880. Longer
// text is cut with an ellipsis.
void MainWindow::showStatusMessage(const QString &text)
{
    // toDisplayString leaves a password out of the address, so it does not appear on the screen.
    const QString shown = QUrl(text).toDisplayString();
    if (shown.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    int limit = 2 * width() / 3;
    if (2 * width() >= 33)
        limit += 10;
    limit = qMin(limit, width() - 20);
    const QFontMetrics metrics(QToolTip::font());
    const QString elided = metrics.elidedText(shown, Qt::ElideRight, qMax(0, limit));
    const QPoint origin = centralWidget_->mapToGlobal(QPoint(0, 0));
    const int x = origin.x() - contentsMargins().left();
    int y = origin.y() + centralWidget_->height() - 38 - tabWidget_->currentFindBarHeight();
    // If the pointer is near the tip, the tip moves up by its own height so as not to cover what
    // is pointed at. With y at 700 the tested area runs from 681 to 757: the 38 pixels of the tip
    // and 19 on either side.
    const QRect area = QRect(x, y, metrics.horizontalAdvance(elided), 38).adjusted(0, -19, 0, 19);
    if (area.contains(QCursor::pos()))
        y -= 38;
    QToolTip::showText(QPoint(x, y), Kv_UtilsHelper::PlainToolTip(elided), this);
}

void MainWindow::onDpiScaleChanged(double x, double y)
{
    tabWidget_->onTopLevelWindowDpiChanged(x, y);
    for (Page *page : pages)
        page->DpiAdaption(x, y);
}

QPoint MainWindow::findBarAnchorPos() const { return tabWidget_ ? tabWidget_->findBarAnchorPos() : QPoint(); }

void MainWindow::onRefresh()
{
    if (Page *p = page())
        p->reload();
}

void MainWindow::onRefreshIgnoreCache()
{
    if (Page *p = page())
        p->reloadIgnoreCache();
}

// ---------------------------------------------------------------- events

bool MainWindow::isInTitleBar(const QPoint &pos)
{
    if (!tabWidget_ || !tabWidget_->header())
        return false;
    // The tab widget expects a point in the header's coordinates, while pos is given in this
    // window's.
    return tabWidget_->isInTitleBar(tabWidget_->header()->mapFrom(this, pos));
}

bool MainWindow::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::WindowActivate:
        if (rootWindow)
            rootWindow->OnActivated();
        // A window activated for the first time, where nothing took the focus yet, gives its keys
        // to the current page: otherwise the activation hands them to the tab bar, which drops
        // what the user types until the page is clicked.
        if (!focusWidget())
            if (QCefView *v = view())
                v->setFocus(Qt::ActiveWindowFocusReason);
        break;
    case QEvent::WindowDeactivate:
        // A release seen by another window never reaches the repeat filter.
        repeatFilter.forget();
        break;
    // Reported as handled without reaching the base class, unlike the cases that break out of the
    // switch and are passed on to it.
    case QEvent::NonClientAreaMouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
        return true;
    default:
        break;
    }
    return CFramelessWindow::event(e);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *e)
{
    // Only the cursor is changed. The event is not consumed here but handed on to the base class
    // filter.
    if (tabWidget_ && watched == tabWidget_->caption() && e->type() == QEvent::MouseMove)
        setCursor(isInTopResizeStrip(QCursor::pos()) ? Qt::SizeVerCursor : Qt::ArrowCursor);
    return CFramelessWindow::eventFilter(watched, e);
}

void MainWindow::enterEvent(QEvent *e)
{
    setCursor(Qt::ArrowCursor);
    CFramelessWindow::enterEvent(e);
}

void MainWindow::moveEvent(QMoveEvent *e)
{
    // hostMode 2, set by showSettings, means that the settings page is a window of its own. It is
    // then kept centred over this one; as a tab it moves along anyway.
    if (Kv_Widget_AppSettings *page = existingSettingsPage(); page && page->hostMode == 2)
        page->centerInRect(geometry());
    CFramelessWindow::moveEvent(e);
    emit windowMoved(pos());
    // An open drop-down list is a top-level window and would stay behind when this one moves, so
    // it is hidden. The class name is compared exactly, which leaves out subclasses with a
    // meta-object of their own.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), "QListView") == 0)
            w->hide();
}

void MainWindow::resizeEvent(QResizeEvent *e)
{
    if (Kv_Widget_AppSettings *page = existingSettingsPage(); page && page->hostMode == 2)
        page->centerInRect(geometry());
    // An open password drop-down is closed and not moved, because resizing shifts the page beneath
    // it. current() may give null, and then there is nothing to close.
    if (QSharedPointer<PasswordManager> passwords = PasswordManager::current())
        if (PasswordDropPopup *drop = passwords->dropPopup(); drop && drop->isVisible())
            drop->close();
    CFramelessWindow::resizeEvent(e);
}

void MainWindow::showEvent(QShowEvent *e)
{
    CFramelessWindow::showEvent(e);
    // Two jobs are tied to being shown: the component check, once per process, and the scale for
    // the screen, once per window. Later shows skip both.
    if (g_componentsToCheck) {
        g_componentsToCheck = false;
        checkComponents();
    }
    if (firstShow) {
        firstShow = false;
        applyScreenDpi();
    }
}

void MainWindow::checkComponents()
{
    // The recorder's ffmpeg: beside the program, else on PATH. There is no flash component here.
    const QString besides = QCoreApplication::applicationDirPath() + QLatin1String("/ffmpeg");
    if (!QFileInfo(besides).isExecutable() && QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        ShowNotification(tr("Missing video recording component, video recording and gif recording will not be available "),
                         tr("ok"), []() {}, QString(), nullptr, 1);
}

// Takes the screen whose usable area holds the window's centre. If the centre lies on none, for
// example under a task bar, the scale stays as it was.
void MainWindow::applyScreenDpi()
{
    const QPoint centre = frameGeometry().center();
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(centre))
            onDpiScaleChanged(screen->logicalDotsPerInchX() / 96.0, screen->logicalDotsPerInchY() / 96.0);
}

void MainWindow::keyPressEvent(QKeyEvent *e)
{
    // Qt marks repeats of a held key, so they end here. Keys that arrive from a page rely on the
    // repeat filter instead.
    if (e->isAutoRepeat())
        return;
    ZNkeyEvent k;
    k.type = 1;
    const Qt::KeyboardModifiers m = e->modifiers();
    // Builds the mask that shortcutActions compares with: Ctrl+Shift gives 4 | 2 = 6. Meta adds
    // 128, so holding it defeats the shortcuts that test the mask.
    k.modifiers = (m & Qt::ShiftModifier ? 2 : 0) | (m & Qt::ControlModifier ? 4 : 0) | (m & Qt::AltModifier ? 8 : 0)
                  | (m & Qt::MetaModifier ? 128 : 0);
    k.windows_key_code = k.native_key_code = virtualKeyOf(e->key());
    OnZNKeyPressEvent(k);
    CFramelessWindow::keyPressEvent(e);
}

void MainWindow::keyReleaseEvent(QKeyEvent *e)
{
    ZNkeyEvent k;
    k.type = 2;
    // The modifiers are not filled in, since the repeat filter needs only the key code.
    k.windows_key_code = k.native_key_code = virtualKeyOf(e->key());
    OnZNKeyReleaseEvent(k);
    CFramelessWindow::keyReleaseEvent(e);
}

// ---------------------------------------------------------------- shortcuts

void MainWindow::OnZNKeyReleaseEvent(const ZNkeyEvent &e) { repeatFilter.release(e.windows_key_code); }

void MainWindow::OnZNKeyPressEvent(const ZNkeyEvent &e)
{
    // The filter comes before the lock test, so it keeps track of keys pressed while the window is
    // locked. Behind the lock screen no shortcut runs.
    if (!repeatFilter.press(e.windows_key_code))
        return;
    if (isLocked())
        return;
    for (ShortcutAction action : shortcutActions(e.modifiers, e.windows_key_code, appModeOn()))
        runShortcut(action);
}

void MainWindow::runShortcut(ShortcutAction action)
{
    // May be null, for instance on a tab that holds a plain widget. The actions that concern a
    // page then do nothing.
    Page *p = page();
    switch (action) {
    case ToggleAppMode:
        toggleAppMode();
        break;
    case ShowTetris:
        showTetris();
        break;
    case LoadSearchSite:
        LoadUrl(QString::fromLatin1(kSearchSite));
        break;
    case ShowSavePassword: {
        PasswordManager *passwords = PasswordManager::instance().data();
        // Shown only when a password is waiting to be saved. The signal is raised on the shared
        // pop-up, so the tab widget of each connected window receives it.
        if (PasswordSavePopup *save = passwords->savePopup(); save && !passwords->isPendingPasswordEmpty())
            emit save->showSavePasswordPopup(true, true);
        break;
    }
    case ZoomIn:
        if (p)
            p->zoomIn();
        break;
    case ZoomOut:
        if (p)
            p->zoomOut();
        break;
    case ZoomReset:
        if (p)
            p->zoomReset();
        break;
    case ToggleBookmarkBar:
        // Goes through the command handler, so the key and the menu entry flip the same setting in
        // the same way.
        onTabWidgetCmdTrigged(TabWidgetCmd_ToggleBookmarkBar, QVariant());
        break;
    case ToggleFullScreen:
        toggleFullScreen();
        break;
    case Refresh:
        onRefresh();
        break;
    case DevTools:
        qInfo() << "MainWindow::OnZNKeyPressEvent" << "Press F12";
        if (p)
            p->showDevTools(QPoint(0, 0));
        break;
    case FindBar:
        if (p)
            p->showFindBar();
        break;
    case DevToolsAtCursor:
        if (p)
            p->showDevTools(QCursor::pos());
        break;
    case Print:
        if (p)
            p->print();
        break;
    case PrintToPdf:
        if (p)
            p->printToPDF(QString());
        break;
    case RefreshIgnoreCache:
        onRefreshIgnoreCache();
        break;
    case NewTab:
        AddWindowPage(QString(), true, QString(), 0, PageExtras());
        break;
    case ViewSource:
        // Works only on a page of kernel 0 that has a live web view; on other pages the key does
        // nothing.
        if (p && p->GetKernelType() == 0 && p->cefViewWidget() && p->cefViewWidget()->webView())
            p->cefViewWidget()->webView()->triggerPageAction(QWebEnginePage::ViewSource);
        break;
    case CloseTab:
        closeCurrentTabLater();
        break;
    case GoBack:
        if (p)
            p->goBack();
        break;
    case GoForward:
        if (p)
            p->goForward();
        break;
    case EscapeKey:
        if (p) {
            p->closeFindBars();
            p->exitFullscreen();
        }
        break;
    case NextTab:
        nextTab();
        break;
    case NewWindow:
        openNewWindow(QString(), false, QStringList());
        break;
    case NewInprivateWindow:
        openNewWindow(QString(), true, QStringList());
        break;
    case GoHome:
        if (p)
            p->goHome();
        break;
    case LockApp:
        Kv_Widget_Locked::lockApp(true);
        break;
    case ShowHistory:
        tabWidget_->showHistoryWindow(QPoint(0, 0), QVariant());
        break;
    case ShowDownloads:
        showDownloads();
        break;
    case OpenAppModeConfig:
        openAppModeConfig();
        break;
    }
}

// Wraps round at the end: with three tabs and index 2, (2 + 1) % 3 gives 0. The test for more than
// one tab also keeps the modulo from dividing by zero.
void MainWindow::nextTab()
{
    const int n = tabWidget_->count();
    if (n > 1)
        tabWidget_->setCurrentIndex((tabWidget_->currentIndex() + 1) % n);
}

// The index is read when the timer fires, so the tab that is current 100 ms later is closed. By
// then the key event that asked for it has returned, and the page is not closed from within its
// own event.
void MainWindow::closeCurrentTabLater()
{
    QTimer::singleShot(100, this, [this]() { OnTabCloseRequested(tabWidget_->currentIndex()); });
}

void MainWindow::showDownloads()
{
    if (Kv_Control_NaviBar *bar = tabWidget_->naviBar())
        bar->onShowDownloadWindow();
}

// One game window for the whole process, made on first use. It has no parent, so closing a browser
// window leaves it open, and it is deleted when the application quits.
void MainWindow::showTetris()
{
    if (!g_tetris) {
        g_tetris = new TetrisWidget();
        connect(qApp, &QCoreApplication::aboutToQuit, g_tetris.data(), &QObject::deleteLater);
    }
    g_tetris->show();
}

void MainWindow::openAppModeConfig()
{
    const QString path = appModeConfigPath();
    // Only the folder must exist; the file itself is not checked before the system is asked to
    // open it.
    if (!QFileInfo(path).dir().exists())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// ---------------------------------------------------------------- commands

void MainWindow::onTabWidgetCmdTrigged(int cmd, QVariant para)
{
    // The type of para depends on the command: text for a new page, a point for the in-private
    // pop-up, a number for clearing a cache, and the registered pair types for new windows. A
    // parameter that cannot be converted to its pair type leaves the default one in place.
    switch (cmd) {
    case TabWidgetCmd_NewPage:
        AddWindowPage(para.toString(), true, QString(), 0, PageExtras());
        break;
    case TabWidgetCmd_NewWindow: {
        TabWidgetUrlAndPrivate v;
        if (para.canConvert<TabWidgetUrlAndPrivate>())
            v = para.value<TabWidgetUrlAndPrivate>();
        openNewWindow(v.first, v.second, QStringList());
        break;
    }
    case TabWidgetCmd_FullScreen:
        toggleFullScreen();
        break;
    case TabWidgetCmd_ShowInprivate:
        if (inPrivate) {
            // The point names the pop-up's top right corner: with x at 800 and a width of 200, its
            // left edge goes to 600.
            const QPoint p = para.toPoint();
            inprivatePopup->move(p.x() - inprivatePopup->width(), p.y());
            inprivatePopup->show();
        }
        break;
    case TabWidgetCmd_ToggleBookmarkBar:
        Config::setShowBookmark(!Config::getShowBookmark());
        // The window state has not changed; the call makes the tab widget look at its bars again
        // after the setting was flipped.
        tabWidget_->onTopLevelWindowStateChanged(windowState());
        break;
    case TabWidgetCmd_Settings:
        showSettings(KvE_Settings_EnvAndSys);
        break;
    case TabWidgetCmd_LockApp:
        Kv_Widget_Locked::lockApp(true);
        break;
    case TabWidgetCmd_CapScreen:
        if (ZNApplication *app = ZNApplication::instance())
            app->GetCapturer()->snip();
        break;
    case TabWidgetCmd_ScreenRecord:
        if (ZNApplication *app = ZNApplication::instance())
            app->GetCapturer()->recordVideo();
        break;
    case TabWidgetCmd_GifRecord:
        if (ZNApplication *app = ZNApplication::instance())
            app->GetCapturer()->recordGif();
        break;
    case TabWidgetCmd_CapSettings:
        showSettings(KvE_Settings_Capture);
        break;
    case TabWidgetCmd_ShowDevTool:
        qInfo() << "MainWindow::onTabWidgetCmdTrigged" << "QAction shortcut Press F12";
        if (Page *p = page())
            p->showDevTools(QPoint(0, 0));
        break;
    case TabWidgetCmd_Peripheral:
        ProcessManager::instance()->InvokeCommandByType(0x8003, nullptr);
        break;
    case TabWidgetCmd_Packwell:
        // Made on first use, when the package information is also requested; later commands only
        // show or raise the widget. Like the game it has no parent and is deleted when the
        // application quits.
        if (!g_packagesManager) {
            g_packagesManager = new PackagesManagerWidget();
            connect(qApp, &QCoreApplication::aboutToQuit, g_packagesManager.data(), &QObject::deleteLater);
            connect(this, &CFramelessWindow::dpiChanged, g_packagesManager.data(),
                    &PackagesManagerWidget::onWindowScaleChanged);
            g_packagesManager->startRequestPackageInfo();
        }
        if (g_packagesManager->isVisible())
            activateShown(g_packagesManager);
        else
            g_packagesManager->show();
        break;
    case TabWidgetCmd_EmptyCache: {
        // 0 stands for the browser's own cache, 1 for the IE pages' profile, and other numbers do
        // nothing. A parameter that is no number reads as 0. The second case asks first and clears
        // only on the answer 0.
        const int which = para.toInt();
        if (which == 0) {
            if (ZNApplication *app = ZNApplication::instance())
                app->askClearBrowserCache(true);
        } else if (which == 1) {
            const int answer = ZNMessageBox::showMessage(
                this, tr("clean cache"),
                tr("Clear IE cache? The cache includes history, form data, passwords, such as temporary files."),
                tr("OK"), tr("Cancel"));
            if (answer == 0) {
                // The IE-kernel pages' own profile: its cache, cookies and visited links.
                if (QWebEngineProfile *profile = QIeView::persistentProfile()) {
                    profile->clearHttpCache();
                    profile->cookieStore()->deleteAllCookies();
                    profile->clearAllVisitedLinks();
                }
                qInfo() << "MainWindow::onTabWidgetCmdTrigged" << "IE cache cleared";
            }
        }
        break;
    }
    case TabWidgetCmd_About: {
        // Takes the window's place and size, so it lies over the whole window. exec() keeps this
        // handler waiting until the dialog is closed.
        Kv_Dialog_About about(this);
        about.move(pos());
        about.resize(size());
        about.setWindowModality(Qt::WindowModal);
        about.exec();
        break;
    }
    case TabWidgetCmd_FeedBack: {
        Kv_Dialog_FeedBack feedback(nullptr);
        feedback.exec();
        break;
    }
    case TabWidgetCmd_Update:
        VigilManger::checkUpgrade();
        break;
    case TabWidgetCmd_NewWindowWithUrls: {
        TabWidgetPrivateAndUrls v;
        if (para.canConvert<TabWidgetPrivateAndUrls>())
            v = para.value<TabWidgetPrivateAndUrls>();
        openNewWindow(QString(), v.first, v.second);
        break;
    }
    default:
        break;
    }
}

void MainWindow::openNewWindow(const QString &u, bool priv, const QStringList &list)
{
    RootWindowConfig config;
    config.url = u.toStdString();
    config.inprivate = priv;
    for (const QString &entry : list)
        config.start_urls.push_back(entry.toStdString());
    // The kernel is chosen from u alone: 1 if the address is on the white list, otherwise 0. The
    // entries of list have no influence on it.
    config.browser_kernel = IEWhiteManager::instance()->isInWhiteList(u) ? 1 : 0;
    if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
        manager->CreateRootWindow(config);
}

// ---------------------------------------------------------------- closing

void MainWindow::OnTabCloseRequested(int index)
{
    RootWindowManagerImpl *manager = GetRootWindowManagerImpl();
    // Without a manager this window counts as the only one, so hiding remains possible.
    const int n = manager ? manager->GetOpenWindowCount() : 1;
    // Read and cleared in one go, so that a click on the caption button counts for a single
    // request and does not colour the next one.
    const bool b = closeButtonClicked;
    closeButtonClicked = false;
    if (closeHides(n, Config::getAppModeHiddenWhenCloseWindow(), quitting(), b, pages.size()))
        hide();
    else
        closePageFromIndex(index, true);
}

// Asks the same question as OnTabCloseRequested, but for the whole window. It is more than a
// query: it consumes the caption button's flag and hides the window when it returns true, so call
// it once per close event.
bool MainWindow::hideInsteadOfClose()
{
    RootWindowManagerImpl *manager = GetRootWindowManagerImpl();
    const int n = manager ? manager->GetOpenWindowCount() : 1;
    const bool b = closeButtonClicked;
    closeButtonClicked = false;
    if (!closeHides(n, Config::getAppModeHiddenWhenCloseWindow(), quitting(), b, pages.size()))
        return false;
    hide();
    return true;
}

// Takes a page out of the tabs first and, if closePage is set, then asks it to close; its end is
// reported through OnPageDestroyed. A plain widget in the only tab closes the window itself, and
// any other widget tab goes through closeWidgetTab. An index out of range is ignored.
void MainWindow::closePageFromIndex(int index, bool closePage)
{
    qInfo() << "MainWindow::closePageFromIndex" << index;
    if (!tabWidget_ || index < 0 || index >= tabWidget_->count())
        return;
    if (auto *page = qobject_cast<Page *>(tabWidget_->widget(index))) {
        // With the last page the session ends, so the open pages are recorded while its tab is
        // still there.
        if (pages.size() == 1)
            tabWidget_->saveOpenPages();
        tabWidget_->removeTab(index);
        if (closePage)
            page->close();
        return;
    }
    if (tabWidget_->count() == 1)
        close();
    else
        closeWidgetTab(index);
}

// Returns false and changes nothing for a tab that is no plain widget, which lets closeAllPages
// step over pages. A widget without deleteWhenClose only loses its tab and lives on with its
// owner.
bool MainWindow::closeWidgetTab(int index)
{
    QWidget *w = tabWidget_->widget(index);
    if (!w || w->property("type").toString() != QLatin1String("widget"))
        return false;
    tabWidget_->removeTab(index);
    if (w->property("deleteWhenClose").toBool())
        w->deleteLater();
    return true;
}

// Runs several times for one closing. It may only hide the window, or finish a page that is
// waiting to close. The first real pass asks about downloads, saves, starts the timer and ignores
// the event. Later passes find closeCount above 0 and accept, so the window really closes only
// then.
void MainWindow::closeEvent(QCloseEvent *e)
{
    qInfo() << "MainWindow::closeEvent";
    // Once closing has begun, closeCount is above 0 and the wish to hide no longer holds it up.
    if (hideInsteadOfClose() && closeCount == 0) {
        e->ignore();
        return;
    }
    // One waiting page is finished per close event. The method returns straight after FinishClose,
    // which may change the list being walked.
    for (Page *page : closingPages) {
        if (page->IsClosing()) {
            page->FinishClose();
            e->ignore();
            return;
        }
    }
    if (closeCount > 0) {
        e->accept();
        return;
    }
    RootWindowManagerImpl *manager = GetRootWindowManagerImpl();
    // Counted once and handed on to finalClose, so both stages judge by the same number even if
    // another window closes in between.
    const int n = manager ? manager->GetOpenWindowCount() : 1;
    switch (closeSaving(n)) {
    case SaveAfterDownloadQuestion:
        if (!cancelAllDownload()) {
            // The user kept the browser: a quit in progress stops here.
            if (manager)
                manager->CancelQuit();
            e->ignore();
            return;
        }
        DownloadManager::instance()->cancelAll();
        // Saved now, while the tabs still stand; closeAllPages empties them once the timer fires.
        tabWidget_->saveOpenPages();
        break;
    case SaveOnly:
        tabWidget_->saveOpenPages();
        break;
    case NoSaving:
        break;
    }
    saveWindowGeometry();
    closeCount += 1;
    auto *timer = new QTimer();
    // The timer has no parent and can outlive the window. The guarded pointer tells the call-back
    // whether the window is still there; if not, the timer deletes itself.
    QPointer<MainWindow> self(this);
    connect(timer, &QTimer::timeout, timer, [self, timer, n]() {
        if (self)
            self->finalClose(timer, n);
        else
            timer->deleteLater();
    });
    // Repeats every 400 ms and is not a single shot: finalClose may leave it running to try again
    // while downloads go on.
    timer->start(400);
    // A restart or cache clearing waits for this browser to end: with nothing downloading there is
    // nothing to wait for, and the pages close at once.
    if (g_restartToolStarted && DownloadManager::instance()->downloadingCount() < 1) {
        // An additional immediate call, bound to the timer. finalClose then stops the timer before
        // its first 400 ms are up.
        QTimer::singleShot(0, timer, [self, timer, n]() {
            if (self)
                self->finalClose(timer, n);
        });
    }
    e->ignore();
}

// With no window counted and downloads still running, the pages are left alone and the timer comes
// back later. Otherwise the pages are closed and the timer ends. If more than one window was open
// it returns there, so that releasing the held pages is left to the last window.
void MainWindow::finalClose(QTimer *timer, int n)
{
    const int downloading = DownloadManager::instance()->downloadingCount();
    if (n > 0 || downloading < 1) {
        qInfo() << "Close all page...";
        closeAllPages();
        qInfo() << "Close all page end";
        timer->stop();
        timer->deleteLater();
        if (n > 1)
            return;
    }
    if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
        manager->ReleaseHeldPages(nullptr);
}

// Returns true when closing may go on: either nothing is downloading or the user answered the
// question with 1. It blocks while the question is open. On a yes the pages are marked too, so
// they no longer count as downloading.
bool MainWindow::cancelAllDownload()
{
    if (DownloadManager::instance()->downloadingCount() == 0)
        return true;
    closeConfirm->resizeOverlay(size());
    closeConfirm->show();
    closeConfirm->move(pos());
    qInfo() << "MainWindow::allDownloadingCanceled" << "allDownloadingCanceled";
    if (closeConfirm->exec() != 1)
        return false;
    qInfo() << "MainWindow::cancelAllDownload" << pages.size();
    DownloadManager::instance()->cancelAll();
    for (Page *page : pages) {
        page->SetDownloadCanceled(true);
        page->SetDownloading(false);
    }
    return true;
}

void MainWindow::closeAllPages()
{
    qInfo() << "MainWindow::closeAllPages" << pages.size();
    // There is no increment after a successful removal, because the next tab slides into place i.
    // With widget, page, widget: the first goes, the page at 0 is stepped over, and the last goes
    // from index 1.
    for (int i = 0; i < tabWidget_->count();)
        if (!closeWidgetTab(i))
            ++i;
    // With no page left none will report its end, so the closing step of OnPageDestroyed is run
    // here with null. close() gets past the hiding test because closeCount is already above 0.
    if (pages.isEmpty()) {
        close();
        OnPageDestroyed(nullptr);
        return;
    }
    for (int i = tabWidget_->count(); i > 0; --i)
        tabWidget_->removeTab(0);
    hide();
    // Works on a copy, since closing a page can lead to OnPageDestroyed, which removes it from
    // pages during the loop.
    const QList<Page *> copy = pages;
    for (Page *page : copy)
        page->close();
}

// Full-screen windows, in-private windows and application mode leave the stored geometry alone, so
// it keeps describing an ordinary window.
void MainWindow::saveWindowGeometry()
{
    if (isFullScreen() || inPrivate || Config::getAppModeMode() != 0)
        return;
    Config::setGeometry(saveGeometry());
}

// Does nothing unless the startup method is 3 and the configured application mode is 0.
void MainWindow::restoreLastPages()
{
    if (Config::getStartupMethod() != 3 || Config::getAppModeMode() != 0)
        return;
    // An in-private window never reopens the normal windows' pages; the record stays for them.
    if (!inPrivate) {
        int curIndex = 0;
        bool ok = false;
        const QList<OpenPage> list = parseOpenPages(Config::getClosingPagesUrl(), &curIndex, &ok);
        // Each page is activated as it is added, and a new tab goes to the right of the current
        // one, so A, B, C come back in that order. The saved index is selected afterwards, and
        // only if it fits the tabs that now exist.
        for (const OpenPage &p : list)
            AddWindowPage(p.url, true, QString(), p.kernelType, PageExtras());
        if (ok && curIndex >= 0 && curIndex < tabWidget_->count())
            tabWidget_->setCurrentIndex(curIndex);
        qInfo() << "MainWindow::restoreLastPages" << "pages:" << list.size() << "current:" << tabWidget_->currentIndex();
        // Emptied after use, so the next window does not open the same pages again.
        Config::setClosingPagesUrl(QByteArray());
    }
    // A local file given to the window is opened in addition to the restored pages, in an
    // in-private window as well.
    if (url.startsWith(QLatin1String("file:///")))
        AddWindowPage(url, true, QString(), kernelType, PageExtras());
}

// ---------------------------------------------------------------- states

void MainWindow::onAppModeChanged()
{
    QString iconPath = QStringLiteral(":/Resources/imgs/app_icons/korvanta_64px.ico");
    if (!appModeOn()) {
        setWindowTitle(tr("Korvanta web browser"));
    } else {
        // The configured icon is used only if it names an existing file, and the title only if it
        // is not empty; otherwise the browser's own stay.
        const QString configured = QDir::toNativeSeparators(Config::getAppModeWindowIcon());
        if (!configured.isEmpty() && QFileInfo(configured).isFile())
            iconPath = configured;
        const QString title = Config::getAppModeWindowTitle();
        setWindowTitle(title.isEmpty() ? tr("Korvanta web browser") : title);
    }
    qInfo() << "424----MainWindow::onAppModeChanged() iconPath=" << iconPath;
    setWindowIcon(QIcon(iconPath));
    tabWidget_->applyAppMode();
}

void MainWindow::toggleAppMode()
{
    if (isFullScreen())
        return;
    const bool on = !appModeOn();
    // The flag is set before anyone is told, because onAppModeChanged reads it. The manager is
    // told because the mode belongs to the process; without one only this window adapts.
    setAppModeFlag(on);
    if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
        manager->OnAppModeChanged(on);
    else
        onAppModeChanged();
}

// Shows the application's one settings page, as a tab in normal mode (hostMode 1) or as a window
// of its own in application mode (hostMode 2), where moveEvent and resizeEvent keep it centred.
// showPage comes after the branches, so the section changes even if the page was already open.
void MainWindow::showSettings(int section)
{
    qInfo() << "MainWindow::showSettings" << section;
    Kv_Widget_AppSettings *page = settingsPage();
    if (!page)
        return;
    if (!appModeOn()) {
        AddWindowWidget(page, QIcon(), false);
        page->hostMode = 1;
    } else if (page->isWindow() && page->isVisible()) {
        activateShown(page);
    } else {
        // Out of a tab it may still sit in (its tab follows): a window of its own.
        if (!page->isWindow())
            page->setParent(nullptr);
        page->centerInRect(geometry());
        page->show();
        page->hostMode = 2;
    }
    page->showPage(KvE_Settings(section));
}

// There is no separate flag: the window is locked while the lock screen is the one showing.
// OnZNKeyPressEvent relies on this to ignore shortcuts.
bool MainWindow::isLocked() const { return stack_ && stack_->currentWidget() == lockScreen_; }

void MainWindow::onLockMainWindow(bool lock)
{
    qInfo() << "MainWindow::onLockMainWindow" << lock;
    if (lock) {
        stack_->setCurrentWidget(lockScreen_);
        setContentsMargins(0, 0, 0, 0);
    } else {
        stack_->setCurrentWidget(tabWidget_);
        if (windowState() == Qt::WindowNoState)
            setContentsMargins(0, 0, 0, 0);
    }
}

void MainWindow::setFullScreen(bool on)
{
    // The state to return to is noted only on the way in. A second request while already full
    // screen is skipped, or it would overwrite that state with full screen itself.
    if (on) {
        if (!isFullScreen()) {
            // Activation is no window state to return to.
            stateBeforeFullScreen = windowState() & ~Qt::WindowActive;
            showFullScreen();
            if (!appModeOn())
                showQuitFullScreenLable(QStringLiteral("ESC"), true);
        }
    } else if (isFullScreen()) {
        // The full-screen bit is known to be set here, so the exclusive or removes it and leaves
        // the others; the window is then maximised as before.
        if (stateBeforeFullScreen & Qt::WindowMaximized) {
            setWindowState(windowState() ^ Qt::WindowFullScreen);
            showMaximized();
        } else {
            // Any state without maximised (normal, or one carrying other flags) returns to normal.
            showNormal();
        }
    }
    // Whenever the window ends up out of full screen, the page is told as well, since it may be
    // the page that had asked for it.
    if (!isFullScreen())
        if (Page *p = page())
            p->exitFullscreen();
}

// The earlier state is read before the switch. setFullScreen puts up the hint with ESC, and here
// it is replaced by F11; a page that goes full screen through OnSetFullscreen keeps ESC.
void MainWindow::toggleFullScreen()
{
    const bool was = isFullScreen();
    setFullScreen(!was);
    if (was) {
        if (fullScreenHint->isVisible())
            fullScreenHint->hide();
    } else if (!appModeOn()) {
        showQuitFullScreenLable(QStringLiteral("F11"), true);
    }
}

void MainWindow::showQuitFullScreenLable(QString text, bool show)
{
    if (!show) {
        if (fullScreenHint->isVisible())
            fullScreenHint->hide();
        return;
    }
    fullScreenHint->setKeyText(text);
    // The position is in screen coordinates, centred and 50 below the window's top: a window at x
    // 100 and 1000 wide puts a hint 200 wide at 100 + 400 = 500.
    fullScreenHint->move(x() + (width() - fullScreenHint->width()) / 2, y() + 50);
    fullScreenHint->show();
    // Bound to the hint: a window gone within the two seconds leaves nothing to call.
    QTimer::singleShot(2000, fullScreenHint, [hint = fullScreenHint]() { hint->hide(); });
}

void MainWindow::changeEvent(QEvent *e)
{
    if (e->type() != QEvent::WindowStateChange || !tabWidget_) {
        CFramelessWindow::changeEvent(e);
        return;
    }
    emit windowStateChanged(windowState());
    // The setting decides about the status bar except in full screen, which hides it in any case.
    bool visible = Config::getShowStatusbar();
    // Activation is no state of its own: compare without it.
    const Qt::WindowStates s = windowState() & ~Qt::WindowActive;
    if (s == Qt::WindowFullScreen) {
        setContentsMargins(0, 0, 0, 0);
        if (QCefView *v = view())
            v->setFocus();
        visible = false;
    } else if (s == Qt::WindowMaximized) {
        setContentsMargins(0, 0, 0, 0);
        repaint();
    } else if (s == (Qt::WindowMinimized | Qt::WindowMaximized) || s == Qt::WindowNoState) {
        setContentsMargins(0, 0, 0, 0);
    }
    // QMainWindow's statusBar() creates the bar on its first call, so it is used only when the bar
    // is to be shown. Hiding looks for an existing child and makes none.
    if (visible)
        statusBar()->show();
    else if (QWidget *bar = findChild<QStatusBar *>(QString(), Qt::FindDirectChildrenOnly))
        bar->hide();
    CFramelessWindow::changeEvent(e);
}
