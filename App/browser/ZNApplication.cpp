/*
 * Runs the browser's application object: it wires the page services and managers together, starts
 * the slower parts late, hands a second start's command line to the running instance, and owns the
 * tray icon, cache cleaning and quitting. Construction comes first, then initialize() once the
 * context is ready, then postInitialize(), which starts the clock for the deferred steps. Those
 * steps begin at the first page's first paint or at a time bound, whichever comes first. Quit and
 * load requests arrive as custom events caught in notify(); quitting releases the managers in a
 * fixed order and may start the cache tool.
 */
#include "ZNApplication.h"

#include "LogExport.h"
#include "PagePushLink.h"
#include "WindowPlatformIntegration.h"

#include "Application.h"
#include "BrowserScaleMgr.h"
#include "BugReport.h"
#include "CCefManager.h"
#include "Capturer.h"
#include "CollectAgent.h"
#include "Config.h"
#include "DisplayInfo.h"
#include "FaviconManager.h"
#include "HistoryManager.h"
#include "IEWhiteManager.h"
#include "InputRecordManager.h"
#include "KvUiSupport.h"
#include "Kv_Control_NaviBar.h"
#include "Kv_Widget_AppSettings.h"
#include "MainContext.h"
#include "MainContextImpl.h"
#include "MainWindow.h"
#include "MqttClientManager.h"
#include "ZNSqlData.h"
#include "NotifiMessageSerialize.h"
#include "PasswordDropPopup.h"
#include "PasswordManager.h"
#include "Page.h"
#include "PageServices.h"
#include "QCefView.h"
#include "ProcessManager.h"
#include "BrowserProcessHost.h"
#include "RootWindowManagerImpl.h"
#include "VigilManger.h"
#include "WatermarkManager.h"
#include "paths.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QCursor>
#include <QTimer>
#include <QDesktopServices>
#include <QUrl>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QLocale>
#include <QTranslator>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

// Set as soon as a quit event arrives, before the window manager is asked. The deferred start-up
// steps read it and stop, so they do not create objects that the quit has already released.
bool g_quitRequested = false;
// Set once the restart tool runs. ApplicationWillTerminate and the silent cache cleaning check it,
// so that a second tool is not started for the same cache.
bool g_restartToolStarted = false;

// The browser's process mutex (held by main); the restart tool waits for it to vanish.
const char ZNApplication::kBrowserMutex[] = "MV_BROWSER_CLIENT_WIN7";

namespace {

ZNApplication *g_instance = nullptr;
// Made by the first GetCapturer() call and deleted when the application is about to quit.
Capturer *g_capturer = nullptr;

// Plain records copied by value for queued calls.
struct ZNVariant {
    int type = 0;
    qint64 value = 0;
};
struct FunctionObject {
    qint64 id = 0;
};

// Null while there is no main context, so callers have to test the result.
CCefManager *cefManager()
{
    MainContext *context = MainContext::Get();
    return context ? context->GetCefManager() : nullptr;
}

bool appMode()
{
    CCefManager *manager = cefManager();
    return manager && manager->appMode();
}

// An existing local file as a file URL (absolute path).
QString fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
}

} // namespace

// These macros specialise a Qt template and must stand at global scope, outside the unnamed
// namespace that holds the types.
Q_DECLARE_METATYPE(ZNVariant)
Q_DECLARE_METATYPE(FunctionObject)

ZNApplication *ZNApplication::instance() { return g_instance; }

// The base class is given the single-instance behaviour. What needs the engine or the context is
// left to initialize(); only the parts other code may ask for early are set up here.
ZNApplication::ZNApplication(int &argc, char **argv) : QtSingleApplication(argc, argv, true, QString())
{
    applyInterfaceLanguage();
    qRegisterMetaType<ProcessCallback>("ProcessCallback");
    // A direct connection deletes the capturer inside the signal itself, while the application
    // object still exists. A queued call would need another turn of an event loop that is ending.
    connect(this, &QCoreApplication::aboutToQuit, this, []() {
        delete g_capturer;
        g_capturer = nullptr;
    }, Qt::DirectConnection);
    connect(this, &QtSingleApplication::messageReceived, this, &ZNApplication::OnMessageReceived);
    WatermarkManager::instance();
    gPlatformIntegration = new WindowPlatformIntegration(this);
    // Static, so the pointer handed to Page stays valid after this constructor has returned.
    static PagePushLink pushLink;
    Page::SetPushService(&pushLink);
    Page::SetPasswordService(PasswordManager::pageService());
    // A negative value means that nothing is configured and leaves the auto-start entry alone; 0
    // passes false and a positive value passes true.
    const int autoStart = Config::getAppModeAutoStart();
    if (autoStart >= 0)
        Application::SetAppAutoRunInReg(applicationFilePath(), autoStart != 0);
    Application::SetAppAutoRunInLnk(applicationFilePath(), Application::GetProductName(), false);
    // Set last: instance() returns null to code that runs during the construction above.
    g_instance = this;
}

// Fills the table through which pages reach the managers. The callbacks capture nothing and look
// up their manager when called, so they hold no pointer that could outlive it. Those that need the
// root window manager do nothing while there is none.
void ZNApplication::installPageServices()
{
    PageServices &services = PageServices::get();
    services.isInIeWhiteList = [](const QString &url) { return IEWhiteManager::instance()->isInWhiteList(url); };
    services.reportPageOpen = [](const QString &host, int kernelType) {
        CollectAgent::instance()->reportPageOpen(host, kernelType);
    };
    services.historyTitle = [](const QString &url) {
        return HistoryManager::instance()->getTitle(url);
    };
    services.recordFavicon = [](const QString &url, const QString &iconPath) {
        FaviconManager::instance()->setFavicon(url, iconPath);
    };
    // IE-kernel pages show the icon that the site's Chrome-kernel visits left in the index.
    services.favicon = [](const QString &url) { return FaviconManager::instance()->getFavicon(url); };
    // The floating find bar hangs under the navigation bar's star of the page's window.
    services.findBarAnchor = [](QWidget *topLevel, QPoint *anchor) {
        // For a page whose top-level widget is not a MainWindow the answer is false and the anchor
        // is left unwritten, so the caller must test the result first.
        auto *window = qobject_cast<MainWindow *>(topLevel);
        if (!window)
            return false;
        *anchor = window->findBarAnchorPos();
        return true;
    };
    services.siteZoom = [](const QString &url) { return BrowserScaleMgr::instance()->getScale(url); };
    services.setSiteZoom = [](const QString &url, double factor) {
        BrowserScaleMgr::instance()->setScale(url, factor);
    };
    services.holdPageForDownload = [](Page *page) {
        if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
            manager->HoldPage(page);
    };
    services.dropPageForDownload = [](Page *page) {
        if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
            manager->ReleaseHeldPages(page);
    };
}

ZNApplication::~ZNApplication()
{
    qInfo() << "ZNApplication::~ZNApplication" << "Thread Id:" << QThread::currentThreadId();
    if (hotkeyLibrary_.isLoaded())
        hotkeyLibrary_.unload();
    // The menu was created without a parent and QSystemTrayIcon does not take ownership of its
    // context menu, so it is deleted by hand; the icon itself is a child of this object.
    delete trayMenu_;
    trayMenu_ = nullptr;
    if (settingsWidget_)
        settingsWidget_->deleteLater();
    // Cleared here because the base class deletes its children only after this body, when the
    // pointer would otherwise still lead to a destroyed object.
    gPlatformIntegration = nullptr; // a child of this object
    if (g_instance == this)
        g_instance = nullptr;
}

void ZNApplication::initialize()
{
    // The engine keeps cache and storage where the restart tool can empty them. Not before the
    // context is initialised: the first profile starts the engine, which reads its remote-debugging
    // setting from the environment that the context sets.
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    profile->setCachePath(cacheFolder());
    profile->setPersistentStoragePath(cacheFolder());
    if (CCefManager *manager = cefManager())
        manager->setAppMode(Config::getAppModeMode() != 0);

    installTranslators(this);

    // The sheets are joined in this order because, between rules of equal weight, the later one
    // wins; the rules of KvUi come last and can therefore override the files. A file that cannot
    // be opened is skipped.
    QString style;
    for (const char *file : {":/Resources/styleSheets/default.qss", ":/Resources/styleSheets/win_extra.qss",
                             ":/qss/menu/menu.qss"}) {
        QFile qss(QString::fromLatin1(file));
        if (qss.open(QIODevice::ReadOnly))
            style += QString::fromUtf8(qss.readAll());
    }
    // The rules of the chrome's window and dialog bases.
    style += KvUi::styleSheet();
    VigilManger::init();
    VigilManger::setAutoCheckUpgrade();
    setStyleSheet(style);
    styleSheet_ = style;

    // Static, because ProcessManager receives only a pointer to it and the host has to outlive
    // this call.
    static BrowserProcessHost host;
    ProcessManager::SetHost(&host);
    installPageServices();
    // Addresses of outside applications' schemes typed into the bar go to the process manager.
    Kv_Control_NaviBar::setOpenSchemeUrlHook([](const QString &url, bool fromFile, QWidget *parent) {
        return ProcessManager::instance()->OpenSchemeUrl(url, fromFile, parent);
    });
    ProcessManager::instance();
    if (QScreen *screen = primaryScreen()) {
        // The sheet is dropped and set again so that the widgets are styled anew at the changed
        // resolution. Only the screen that is primary at this moment is watched.
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this]() {
            setStyleSheet(QString());
            setStyleSheet(styleSheet_);
        });
    }
    HistoryManager::instance();

    // The optional hotkey library, looked for in the program folder only.
    const QString hotkeys = applicationDirPath() + QLatin1String("/libHotlatch.so");
    if (QFileInfo::exists(hotkeys)) {
        hotkeyLibrary_.setFileName(hotkeys);
        if (!hotkeyLibrary_.load())
            qWarning() << "ZNApplication::initialize: hotkey library not loaded:" << hotkeyLibrary_.errorString();
    }

    // The configuration can force the user's setting: 0 switches cleaning at quit off and 1
    // switches it on, while other values keep the user's choice. The setting is written only when
    // it differs.
    const int deleteCache = Config::getAppModeDeleteCacheWhenQuit();
    if (deleteCache == 0 && Config::getClearChromeCacheOnBrowserQuit())
        Config::setClearChromeCacheOnBrowserQuit(false);
    else if (deleteCache == 1 && !Config::getClearChromeCacheOnBrowserQuit())
        Config::setClearChromeCacheOnBrowserQuit(true);

    BrowserProcessHost::InstallMessageCentreHost();
    // The notifiers look up the window manager at the time of the report. When there is none the
    // notice is dropped; the code that reported it carries on either way.
    ZNSqlData::setKeptAsideNotifier([](const QString &keptAside) {
        if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
            manager->ShowNoticeWhenActive(
                tr("The message store could not be read. It was kept as %1 and a new one was started.")
                    .arg(QFileInfo(keptAside).fileName()),
                1);
    });
    BugReport::setUnwritableNotifier([](const QString &folder) {
        // Any thread may log: the notice is shown from the main thread.
        QMetaObject::invokeMethod(
            qApp,
            [folder] {
                if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
                    manager->ShowNoticeWhenActive(
                        tr("The log folder %1 cannot be written: the browser's logs are lost until it can.")
                            .arg(QDir::toNativeSeparators(folder)),
                        1);
            },
            Qt::QueuedConnection);
    });
    HistoryManager::setSaveFailedNotifier([](const QString &path) {
        if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
            manager->ShowNoticeWhenActive(
                tr("The browsing history cannot be saved (is the disk full?). It is kept and saved again once "
                   "there is room in %1.")
                    .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath())),
                1);
    });
}

// Creates the page on first use. The pointer is stored before the signal is emitted, so a slot
// that calls settingsPage() gets this same widget instead of creating another.
Kv_Widget_AppSettings *ZNApplication::settingsPage()
{
    if (!settingsWidget_) {
        settingsWidget_ = new Kv_Widget_AppSettings();
        emit settingsPageCreated(settingsWidget_);
    }
    return settingsWidget_;
}

// Does not create the page, so the result can be null; for callers that only want to update a page
// that is already there.
Kv_Widget_AppSettings *ZNApplication::existingSettingsPage() const { return settingsWidget_; }

// Arranges for the deferred start to follow the first visible page. Only the first call counts:
// later views are ignored even if they paint earlier. Without a view there is nothing to wait for,
// so the work is queued for the next turn of the loop.
void ZNApplication::watchFirstPaint(QCefView *view)
{
    if (firstPaintWatched_ || deferredStartDone_)
        return;
    firstPaintWatched_ = true;
    if (!view) {
        QTimer::singleShot(0, this, &ZNApplication::runDeferredStart);
        return;
    }
    // The page's first frame is painted by the view's render widget once the document has loaded:
    // its first paint after the load's end (of any outcome) is the page on screen.
    connect(view, &QCefView::loadFinished, this, [this, view = QPointer<QCefView>(view)]() {
        // loadFinished comes again with each further load; once a widget is being watched or the
        // work has begun, later signals are ignored.
        if (deferredStartDone_ || firstPaintWidget_)
            return;
        // Qt WebEngine draws in an inner widget that is the view's focus proxy, so paint events
        // have to be caught there. If it does not exist the start goes ahead without waiting for a
        // paint.
        QWidget *renderWidget = view && view->webView() ? view->webView()->focusProxy() : nullptr;
        if (!renderWidget) {
            QTimer::singleShot(0, this, &ZNApplication::runDeferredStart);
            return;
        }
        firstPaintWidget_ = renderWidget;
        renderWidget->installEventFilter(this);
    });
}

// Reacts to one paint only: the filter and the pointer are removed at once. The event still goes
// to the base class, so the widget paints normally and the queued call runs after that.
bool ZNApplication::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == firstPaintWidget_ && event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        firstPaintWidget_ = nullptr;
        // After this paint: its frame is sent to the X server first. The connection is otherwise
        // flushed only when the loop waits, which the steps running back to back put off.
        QTimer::singleShot(0, this, [this] {
            if (QX11Info::isPlatformX11())
                xcb_flush(QX11Info::connection());
            runDeferredStart();
        });
    }
    return QtSingleApplication::eventFilter(watched, event);
}

// Reached from the first paint, from a missing view or render widget, and from the time bound of
// postInitialize(). The first caller wins and the flag turns the others away.
void ZNApplication::runDeferredStart()
{
    if (deferredStartDone_)
        return;
    deferredStartDone_ = true;
    // When the time bound came first, the paint filter is still installed and has to be taken off
    // here.
    if (firstPaintWidget_) {
        firstPaintWidget_->removeEventFilter(this);
        firstPaintWidget_ = nullptr;
    }
    qInfo() << "ZNApplication: deferred start-up work";
    runDeferredStep(0);
}

// One step a turn of the event loop, so input and the pages' frames are handled in between.
void ZNApplication::runDeferredStep(int step)
{
    // A quit that came first has released what these would make.
    if (g_quitRequested)
        return;
    switch (step) {
    case 0:
        createTrayIcon();
        break;
    case 1:
        VigilManger::start();
        break;
    case 2:
        GetCapturer();
        break;
    // If the first paint came after 1200 ms, this step waits for the rest of the bound and then
    // enters again under the same number, which also repeats the quit check. When the clock was
    // never started the step runs at once.
    case 3:
        // The message store opens (its first start writes and syncs its tables), not before the
        // bound: the first page's frames must not wait for the disk. The centre itself is made
        // when first needed.
        if (loopStarted_.isValid() && loopStarted_.elapsed() < kDeferredStartBoundMs) {
            QTimer::singleShot(int(kDeferredStartBoundMs - loopStarted_.elapsed()), this,
                               [this, step] { runDeferredStep(step); });
            return;
        }
        MqttClientManager::instance()->reportStoredUnreadCount();
        break;
    default:
        qInfo() << "ZNApplication: deferred start-up work done";
        return;
    }
    // Queues the next step instead of calling it. The default case returns before this line, which
    // ends the chain.
    QTimer::singleShot(0, this, [this, step] { runDeferredStep(step + 1); });
}

// Registers the types by name so that queued calls can copy them. A type already known is skipped,
// so repeated calls do no harm.
void ZNApplication::registerMetaTypes()
{
    if (!QMetaType::type("ZNVariant"))
        qRegisterMetaType<ZNVariant>("ZNVariant");
    if (!QMetaType::type("FunctionObject"))
        qRegisterMetaType<FunctionObject>("FunctionObject");
}

// Fixes the default locale whatever the system's is. It affects QLocale objects made by default
// construction afterwards, which is why the constructor does this first.
void ZNApplication::applyInterfaceLanguage() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

void ZNApplication::installTranslators(QCoreApplication *app)
{
    // The program's catalogues first, then Qt's own (file dialogs, message-box buttons, built from
    // Debian's qttranslations5-l10n).
    static const char *const kTranslations[] = {
        ":/translations/korvanta_zh_CN.qm",
        ":/Resources/qlocales/multilanguage_zh.qm",
        ":/Resources/qlocales/QCefView_zh.qm",
        ":/Resources/qlocales/vigil_zh.qm",
        ":/Resources/qlocales/OlvenarPlugin_zh.qm",
        ":/Resources/qlocales/Gearlink_zh.qm",
        ":/Resources/qlocales/qt_zh_CN.qm",
        ":/languages/languages/capturer_zh_CN.qm",
    };
    // Qt asks the translator installed last first, so where two catalogues translate the same text
    // in the same context, the later entry of the list wins. A catalogue that does not load is
    // deleted at once; the others belong to the application.
    for (const char *file : kTranslations) {
        auto *translator = new QTranslator(app);
        if (translator->load(QString::fromLatin1(file)))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}

// The clock and the timer start together, because the message store step measures its remaining
// wait against the same bound.
void ZNApplication::postInitialize()
{
    IEWhiteManager::instance();
    // At the latest this long after the loop starts, with or without a page on screen.
    loopStarted_.start();
    QTimer::singleShot(kDeferredStartBoundMs, this, &ZNApplication::runDeferredStart);
}

bool ZNApplication::forceUpgradeCheck()
{
    // Loads the upgrade catalogue itself, so the check's texts are translated even if
    // installTranslators() has not run yet.
    auto *translator = new QTranslator(this);
    if (translator->load(QStringLiteral(":/Resources/qlocales/vigil_zh.qm")))
        installTranslator(translator);
    qInfo() << "force update start";
    const bool result = VigilManger::checkForceUpgrade();
    qInfo() << "force update end" << result;
    return result;
}

// Packs the command line for the running instance as a JSON array, which keeps arguments with
// spaces whole. Started in /home/u, the words "korvanta" and "report.html" become
// ["korvanta","/home/u/report.html"]. The program name at index 0 is left alone, and so are words
// starting with "-" or naming no existing file.
QString ZNApplication::encodeInstanceMessage(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return QStringLiteral("--separate-window");
    QStringList words = arguments;
    // The receiver runs in another folder: local files travel as absolute paths.
    for (int i = 1; i < words.size(); ++i) {
        const QFileInfo info(words.at(i));
        if (!words.at(i).startsWith(QLatin1Char('-')) && info.isRelative() && info.exists())
            words[i] = info.absoluteFilePath();
    }
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(words)).toJson(QJsonDocument::Compact));
}

// Tells the two message forms apart by the leading bracket. Text that does not start with one, or
// does not parse as an array, is split at spaces, so quoted arguments are not supported there.
QStringList ZNApplication::decodeInstanceMessage(const QString &message)
{
    if (message.startsWith(QLatin1Char('['))) {
        const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8());
        if (doc.isArray()) {
            QStringList words;
            for (const QJsonValue &v : doc.array())
                words << v.toString();
            return words;
        }
    }
    return message.split(QLatin1Char(' '));
}

// Returns false when no other instance took the message within five seconds, in which case this
// process is the one to carry on.
bool ZNApplication::sendToRunningInstance()
{
    return sendMessage(encodeInstanceMessage(QCoreApplication::arguments()), 5000);
}

// Chooses the address of the first page. App mode comes first and returns its home page exactly as
// configured, without the scheme handling below.
QString ZNApplication::startUrl()
{
    QString url;
    if (Config::getAppModeMode() != 0)
        return Config::getAppModeHomePage();
    // The first window reopens the last run's pages (the new-tab page when there are none).
    if (Config::getStartupMethod() == 3)
        return QString();
    switch (Config::getStartupMethod()) {
    case 0:
        url = Config::getNewTabPage();
        break;
    case 1:
        url = Config::getHomePage();
        break;
    case 2:
        url = Config::getSpecifiedUrl();
        break;
    default:
        break;
    }
    if (url.isEmpty())
        return QStringLiteral("korvanta://home");
    if (QFileInfo(url).isFile()) {
        url = fileUrl(url);
    } else {
        static const char *const kKept[] = {"about:", "chrome://", "http://", "https://", "ftp://", "file:///"};
        bool kept = false;
        for (const char *prefix : kKept)
            kept |= url.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
        if (!kept)
            url.prepend(QLatin1String("http://"));
    }
    return QUrl(url, QUrl::TolerantMode).toString();
}

// Fills the configuration in layers: the configured start address first, then a file given as the
// first argument, then the options, so a later layer replaces an earlier one. The word at index 0
// is the program name and is not read.
void ZNApplication::parseCommandLine(RootWindowConfig &config, const QStringList &words)
{
    config.with_controls = true;
    config.inprivate = Config::getAppModeInprivate() != 0;
    const QString start = startUrl();
    config.url = start.toStdString();
    if (IEWhiteManager::instance()->isInWhiteList(start))
        config.browser_kernel = 1;
    if (words.size() < 2)
        return;
    if (QFileInfo(words.at(1)).isFile())
        config.url = fileUrl(words.at(1)).toStdString();
    // Words are read in order, so the last --url given wins. The key is compared in lower case,
    // which admits "--URL=", but the two switches must be spelled exactly as here. Unknown words
    // are ignored.
    for (int i = 1; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (word == QLatin1String("--inprivate")) {
            config.inprivate = true;
        } else if (word == QLatin1String("separate-window") || word == QLatin1String("--separate-window")) {
            config.separate_window = true;
        } else {
            // Split at the first "=" only: an address may carry "=" in its query.
            const int eq = word.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString key = word.left(eq).toLower();
            if (key == QLatin1String("--url") || key == QLatin1String("url"))
                config.url = word.mid(eq + 1).toStdString();
        }
    }
    // An option such as "--url=" with nothing after it would leave no address, so the start
    // address is put back.
    if (config.url.empty())
        config.url = start.toStdString();
}

void ZNApplication::OnMessageReceived(const QString &message)
{
    // The arguments hold addresses whose queries may carry patients' data: only the address, without
    // its query, is logged once the command line is read.
    qInfo() << "ZNApplication::OnMessageReceived" << "arguments:" << decodeInstanceMessage(message).size();
    OnSingleAppInstanceMessageReceived(message);
}

// Handles a second start of the program inside this one. App mode only brings its existing window
// back and ignores the arguments; otherwise the address opens as a tab in a matching window, or in
// a new window when none matches.
void ZNApplication::OnSingleAppInstanceMessageReceived(const QString &message)
{
    qDebug() << "SingleAppInstance:"
             << "a new app instance want start!,Create a window or a page on previous instance and prevent it!";
    RootWindowManagerImpl *manager = GetRootWindowManagerImpl();
    if (!manager)
        return;
    if (appMode()) {
        qDebug() << "SingleAppInstance:" << "In costomized mode!";
        RootWindowRef window = manager->GetLastActiveMainWindow();
        if (!window)
            window = manager->GetLastMainWindow();
        if (window && window->GetWidget()) {
            QWidget *w = window->GetWidget();
            if (w->isHidden()) {
                w->show();
            } else {
                // A window minimised from the maximised state has both flags set and returns
                // maximised; a plain minimised one returns to its normal size. Other states, such
                // as maximised or full screen, are left alone and the window is only activated.
                const Qt::WindowStates state = w->windowState();
                if (state == Qt::WindowMinimized || state == Qt::WindowNoState)
                    w->showNormal();
                else if (state == (Qt::WindowMinimized | Qt::WindowMaximized))
                    w->showMaximized();
                w->activateWindow();
            }
        }
        return;
    }
    RootWindowConfig config;
    parseCommandLine(config, decodeInstanceMessage(message));
    qInfo() << "ZNApplication::OnSingleAppInstanceMessageReceived" << "separateWindow:" << config.separate_window
            << "url:" << LoggableUrl(QString::fromStdString(config.url)) << "inprivate:" << config.inprivate;
    // Without --separate-window the address becomes a tab of a main window of the same kind
    // (in-private or not): the active one, else the one active last, else the newest.
    RootWindowRef target;
    if (!config.separate_window) {
        // Tests for null first, so the manager's answers can be passed in unchecked. Requiring
        // equal in-private states keeps a private address out of a normal window and the reverse.
        auto fits = [&config](const RootWindowRef &w) {
            return w && w->GetWindowKind() == kKindMainWindow && w->IsInprivate() == config.inprivate && !w->HasPages();
        };
        if (fits(manager->GetActiveRootWindow()))
            target = manager->GetActiveRootWindow();
        else if (fits(manager->GetLastActiveMainWindow()))
            target = manager->GetLastActiveMainWindow();
        else {
            const std::vector<RootWindowRef> windows = manager->GetRootWindows();
            // Walks from the back of the list and stops at the first window that fits.
            for (auto it = windows.rbegin(); it != windows.rend() && !target; ++it)
                if (fits(*it))
                    target = *it;
        }
    }
    if (target) {
        PageOpenRequest request;
        request.url = config.url;
        request.inprivate = config.inprivate;
        request.browser_kernel = config.browser_kernel;
        target->AddWindowPage(request);
        target->BringToFront();
    } else {
        manager->CreateRootWindow(config);
    }
}

// Sees events before their receivers do. The two custom types are handled here and not delivered
// further, so it does not matter which object they were sent to; other events go on to the base
// class.
bool ZNApplication::notify(QObject *receiver, QEvent *event)
{
    const int type = int(event->type());
    if (type == kQuitEvent) {
        qInfo() << "Ready quit application";
        g_quitRequested = true;
        RootWindowManagerImpl *manager = GetRootWindowManagerImpl();
        // Without a manager there are no windows to ask, so the release starts at once. When the
        // manager answers false, nothing is released here.
        if (!manager || manager->QuitApplication())
            ApplicationWillTerminate();
        return true;
    }
    if (type == kLoadUrlEvent) {
        QString url;
        // An event of another class or with another payload leaves the address empty, and the
        // manager is still called with that empty text.
        if (auto *load = dynamic_cast<LoadUrlEvent *>(event)) {
            const QVariant payload = load->payload;
            if (payload.canConvert<QPair<QString, bool>>())
                url = payload.value<QPair<QString, bool>>().first;
        }
        qInfo() << "ZNApplication::notify: load url" << LoggableUrl(url);
        if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
            manager->LoadUrl(url.toStdString());
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        QWidget *popup = PasswordManager::instance()->dropPopup();
        // A press reaches the native window before the widget. The popup's own window object is
        // not below the popup in the object tree, so it is compared separately; otherwise the walk
        // up the parents would take it for a press outside. The press itself still goes on to its
        // receiver.
        if (popup && receiver != popup->windowHandle()) {
            QObject *top = nullptr;
            for (QObject *p = receiver->parent(); p; p = p->parent())
                top = p;
            if (top != popup && popup->isVisible())
                popup->close();
        }
    }
    return QtSingleApplication::notify(receiver, event);
}

// The address is stored before the signal goes out, so a slot that reads the member already sees
// the new file. The base class still handles the event afterwards.
bool ZNApplication::event(QEvent *event)
{
    if (event->type() == QEvent::FileOpen) {
        openedFileUrl_ = QStringLiteral("file://") + static_cast<QFileOpenEvent *>(event)->file();
        emit OpenApplicationFile(openedFileUrl_);
    }
    return QtSingleApplication::event(event);
}

// Releases the managers once, however often quitting is requested; the static flag is set before
// the work, so a nested call returns immediately.
void ZNApplication::ApplicationWillTerminate()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    qInfo() << "ZNApplication::ApplicationWillTerminate";
    // Each step is logged, so the order can be followed in the day's log.
    const std::pair<const char *, void (*)()> steps[] = {
        {"WatermarkManager", &WatermarkManager::release},
        {"ProcessManager", &ProcessManager::release},
        {"InputRecordManager", &InputRecordManager::release},
        {"VigilManger", &VigilManger::release},
        {"PasswordManager", &PasswordManager::release},
        {"HistoryManager", &HistoryManager::release},
        {"NotifiMessageSerialize", &NotifiMessageSerialize::release},
    };
    for (const auto &step : steps) {
        qInfo() << "ZNApplication::ApplicationWillTerminate release" << step.first;
        step.second();
    }
    // The cleaning tool starts after the releases and waits for this process to end. It is left
    // out when a tool is already running, because that one was given its own instructions. Passing
    // true sends no further quit event.
    if (Config::getClearChromeCacheOnBrowserQuit() && !g_restartToolStarted)
        ClearBrowserCache(true, QStringList());
}

// The outcome arrives through the callback; the returned value is an invalid QVariant in every
// case and says nothing about success.
QVariant ZNApplication::InvokeMethod(QString method, QVariantList arguments, ProcessCallback callback)
{
    ProcessManager::instance()->InvokeMethod(method, arguments, std::move(callback));
    return QVariant();
}

Capturer *ZNApplication::GetCapturer()
{
    if (!g_capturer) {
        // The selectors size themselves by the virtual desktop: the displays are known first.
        DisplayInfo::instance();
        g_capturer = new Capturer();
        connect(g_capturer, &Capturer::captureFinished, this, &ZNApplication::showCaptureNotice, Qt::DirectConnection);
    }
    return g_capturer;
}

// Both the engine's profile and the restart tool get this path, so what is emptied is what the
// engine filled. A data path "/home/u/data" gives "/home/u/data/default"; the separator is added
// only if it is not already there.
QString ZNApplication::cacheFolder()
{
    QString folder = QString::fromStdString(GetAppDataPath());
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QDir::separator();
    return folder + QLatin1String("default");
}

// Builds one of three requests. Cleaning without restart leaves out the program path, so the tool
// has nothing to start again; cleaning with restart adds it. Without cleaning the path is passed
// regardless of the restart argument. Names to keep are joined without escaping: "a" and "b"
// become "--cache-path-pickout=a,b".
QStringList ZNApplication::restartToolArguments(bool clear, const QStringList &keep, bool restart)
{
    QStringList options;
    if (clear) {
        options << QStringLiteral("--cache-path=%1").arg(cacheFolder());
        if (!keep.isEmpty())
            options << QLatin1String("--cache-path-pickout=") + keep.join(QLatin1Char(','));
    }
    if (clear) {
        options << QStringLiteral("--app-mutex=%1").arg(QLatin1String(kBrowserMutex));
        if (restart)
            options << QStringLiteral("--app-path=%1").arg(QCoreApplication::applicationFilePath());
    } else {
        options << QStringLiteral("--app-path=%1").arg(QCoreApplication::applicationFilePath())
                << QStringLiteral("--app-mutex=%1").arg(QLatin1String(kBrowserMutex));
    }
    return options;
}

bool ZNApplication::startRestartTool(const QStringList &options, bool quit)
{
    // An absolute path in the program's own folder, so a tool of the same name elsewhere on the
    // search path is not started.
    const QString tool = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("respawner"));
    // The tool first: only a browser whose tool runs may quit, or nothing would start it again.
    if (!QProcess::startDetached(tool, options)) {
        qWarning() << "ZNApplication: the restart tool did not start" << tool;
        return false;
    }
    // Set before the quit event: sendEvent() works synchronously, so ApplicationWillTerminate can
    // run inside the call below and must already see the flag.
    g_restartToolStarted = true;
    if (quit) {
        QEvent event{QEvent::Type(kQuitEvent)};
        QCoreApplication::sendEvent(this, &event);
    }
    return true;
}

// One argument decides two things: cleaning only neither asks for a restart nor quits, while the
// other form does both. The result of starting the tool is not passed on to the caller.
void ZNApplication::ClearBrowserCache(bool onlyClear, const QStringList &keep)
{
    qInfo() << "ZNApplication::ClearBrowserCache" << cacheFolder();
    startRestartTool(restartToolArguments(true, keep, !onlyClear), !onlyClear);
}

void ZNApplication::restartApplication()
{
    qInfo() << "ZNApplication::restartApplication";
    startRestartTool(restartToolArguments(false, QStringList(), true), true);
}

// With ask false the cleaning is handed to the tool without quitting, unless a tool has already
// been started. With ask true the user decides: only OK cleans and restarts, and closing the box
// counts as a refusal.
void ZNApplication::askClearBrowserCache(bool ask)
{
    if (!ask) {
        if (!g_restartToolStarted)
            ClearBrowserCache(true, QStringList());
        return;
    }
    QMessageBox box(QMessageBox::Information, tr("clean cache"), tr("Restart to empty the browser cache?"));
    QPushButton *ok = box.addButton(tr("OK"), QMessageBox::AcceptRole);
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.exec();
    if (box.clickedButton() == ok)
        ClearBrowserCache(false, QStringList());
}

namespace {
// Whether the blank picture shows in the current blink.
bool blinkBlankShown = false;

QIcon productIcon()
{
    // An icon made from a missing or unreadable file need not be null, so the available sizes are
    // checked too. The fallback is a plain coloured square, which keeps the tray entry visible.
    const QIcon icon(QStringLiteral(":/Resources/imgs/app_icons/korvanta_64px.ico"));
    if (!icon.isNull() && !icon.availableSizes().isEmpty())
        return icon;
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0x1f, 0x6f, 0x8b));
    return QIcon(pixmap);
}

// Uses the same test as productIcon(), but falls back to a fully transparent picture, so the blink
// still has an empty phase.
QIcon blankIcon()
{
    const QIcon icon(QStringLiteral(":/Resources/imgs/back_transparent.png"));
    if (!icon.isNull() && !icon.availableSizes().isEmpty())
        return icon;
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}
} // namespace

// Gives the tray's resting look, shared by creation, mode switches and the blink timer. In app
// mode the configured picture is used only if its file exists, while the tooltip is taken from the
// window title as it stands.
void ZNApplication::normalTrayIcon(QIcon *icon, QString *toolTip) const
{
    *icon = productIcon();
    *toolTip = tr("Korvanta Web Browser");
    if (appMode()) {
        const QString file = QDir::toNativeSeparators(Config::getAppModeWindowTrayIcon());
        if (!file.isEmpty() && QFileInfo(file).isFile())
            *icon = QIcon(file);
        *toolTip = Config::getAppModeWindowTitle();
    }
}

void ZNApplication::createTrayIcon()
{
    // Only logged: Qt adds a visible icon by itself when a tray appears later, so the icon is
    // created all the same.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qInfo() << "ZNApplication: the desktop has no tray yet";
    QIcon icon;
    QString toolTip;
    normalTrayIcon(&icon, &toolTip);
    trayIcon_ = new QSystemTrayIcon(icon, this);
    trayIcon_->setToolTip(toolTip);
    trayIcon_->setVisible(true);

    trayMenu_ = new QMenu();
    // The action is connected with this object as context, so it is not called after the
    // application object is gone. The empty key sequence keeps the items free of shortcuts.
    auto add = [this](const QString &text, std::function<void()> action) {
        QAction *item = trayMenu_->addAction(text);
        item->setShortcut(QKeySequence());
        connect(item, &QAction::triggered, this, std::move(action));
    };
    add(tr("Export logs"), []() { LogExport::exportLogs(); });
    add(tr("Message"), []() { MqttClientManager::instance()->showMsgWindow(); });
    add(tr("Show window"), [this]() { showMainWindow(); });
    add(tr("Update application"), []() { VigilManger::checkUpgrade(); });
    add(tr("Quit"), [this]() {
        // Sent through the application object, so the menu takes the same path through notify() as
        // other quit requests.
        QEvent quit{QEvent::Type(kQuitEvent)};
        QCoreApplication::sendEvent(this, &quit);
    });
    trayIcon_->setContextMenu(trayMenu_);
    // Unread messages take precedence: while there are some, a single or a double click opens the
    // message window. With none, only a double click acts and shows the main window.
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) {
            if (unreadMessageCount_ != 0)
                MqttClientManager::instance()->showMsgWindow();
            else
                showMainWindow();
        } else if (reason == QSystemTrayIcon::Trigger) {
            if (unreadMessageCount_ != 0)
                MqttClientManager::instance()->showMsgWindow();
        }
    }, Qt::DirectConnection);

    blinkTimer_ = new QTimer(this);
    // Each tick swaps the picture, so a full blink lasts one second.
    blinkTimer_->setInterval(500);
    connect(blinkTimer_, &QTimer::timeout, this, &ZNApplication::onCheckTrayIconTimerTrick);
    // A count reported before the tray was made.
    if (unreadMessageCount_ != 0)
        blinkTimer_->start();
}

void ZNApplication::appModeSwitched()
{
    // Before the tray exists nothing needs to be done, because createTrayIcon() reads the mode
    // itself when it runs.
    if (!trayIcon_)
        return;
    QIcon icon;
    QString toolTip;
    normalTrayIcon(&icon, &toolTip);
    trayIcon_->setIcon(icon);
    trayIcon_->setToolTip(toolTip);
}

void ZNApplication::onCheckTrayIconTimerTrick()
{
    if (!trayIcon_)
        return;
    QIcon icon;
    QString toolTip;
    normalTrayIcon(&icon, &toolTip);
    // While the pointer rests on the icon the normal picture is shown but the blink state is kept,
    // so blinking continues from there. Only a count of zero resets it.
    if (unreadMessageCount_ == 0 || trayIcon_->geometry().contains(QCursor::pos())) {
        // No blinking while the user points at it.
        trayIcon_->setIcon(icon);
        if (unreadMessageCount_ == 0)
            blinkBlankShown = false;
        return;
    }
    blinkBlankShown = !blinkBlankShown;
    trayIcon_->setIcon(blinkBlankShown ? blankIcon() : icon);
}

bool ZNApplication::trayBlankShown() const { return trayIcon_ && blinkBlankShown; }

// The message centre reports here; the tray shows it.
void ZNApplication::setUnreadMessageCount(int count)
{
    // Stored first, because the blink handler called below reads it. Before the tray is made this
    // is all that happens, and createTrayIcon() then starts the timer for a count other than zero.
    unreadMessageCount_ = count;
    if (!blinkTimer_)
        return;
    if (count != 0) {
        if (!blinkTimer_->isActive())
            blinkTimer_->start();
        return;
    }
    if (blinkTimer_->isActive())
        blinkTimer_->stop();
    // The timer may have stopped while the blank picture was showing; this last call, now with a
    // count of zero, puts the normal icon back and resets the blink state.
    onCheckTrayIconTimerTrick();
}

void ZNApplication::showMainWindow()
{
    // Hidden windows are among the top-level widgets too, so a window that was only hidden is
    // found and no second one is made. The class name has to match exactly, which leaves out
    // subclasses.
    auto findMain = []() -> QWidget * {
        const QWidgetList widgets = QApplication::topLevelWidgets();
        for (QWidget *widget : widgets) {
            if (qstrcmp(widget->metaObject()->className(), "MainWindow") == 0)
                return widget;
        }
        return nullptr;
    };
    if (!findMain()) {
        RootWindowConfig config;
        parseCommandLine(config, QCoreApplication::arguments());
        if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
            manager->CreateRootWindow(config);
    }
    // Searched again because the creation above may have been skipped or may not have produced a
    // main window.
    QWidget *main = findMain();
    if (!main)
        return;
    if (main->isHidden()) {
        main->show();
        return;
    }
    main->activateWindow();
    // Clears only the minimised flag, so a window minimised from the maximised state comes back
    // maximised.
    main->setWindowState((main->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
}

// Offers to view a finished capture or open its folder. Without an active window no notice is
// shown.
void ZNApplication::showCaptureNotice(const QString &msg, const QString &filePath)
{
    RootWindowManagerImpl *manager = GetRootWindowManagerImpl();
    if (!manager || !manager->GetActiveRootWindow())
        return;
    manager->ShowNotification(
        msg, tr("view"),
        [filePath]() {
            // The button may be pressed much later, so the manager is looked up again instead of
            // being captured; the path is captured by value for the same reason.
            if (RootWindowManagerImpl *m = GetRootWindowManagerImpl()) {
                PageOpenRequest request;
                request.url = filePath.toStdString();
                m->OpenPageInActiveWindow(request);
            }
        },
        tr("open in folder"),
        [filePath]() {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
        },
        0);
}
