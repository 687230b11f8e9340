/*
 * Drives one top-level window, whichever widget shows it: a main window, a page window or a
 * pop-up. One of the three init functions stores the settings, takes a window id and builds the
 * widget; the calls the widget makes back then decide when the window is over. Once both the
 * window and the browser count as destroyed, the delegate is told a single time, from a later turn
 * of the event loop, and the widget is let go. Page-level requests go to the QBaseWindow behind
 * the widget and are dropped when there is none. Functions that use RunOnMain may be called from
 * another thread; the others touch the widget directly and belong on the main thread.
 */
#include "RootWindowQt.h"

#include "Application.h"
#include "BrowserSchemeHandler.h"
#include "CCefManager.h"
#include "CefMessageLoop.h"
#include "Config.h"
#include "MainContext.h"
#include "MainContextImpl.h"
#include "RootWindowManagerImpl.h"
#include "MainWindow.h"
#include "Kv_Widget_Locked.h"
#include "Page.h"
#include "QBaseWindow.h"
#include "QCefPopWindow.h"
#include "QCefView.h"
#include "RootPopupWindow.h"
#include "WindowPlacement.h"
#include "ZNApplication.h"
#include "file_utils.h"
#include "paths.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWidget>

namespace {

// Atomic because Init and InitAsPage take an id on the caller's thread, before the work is posted
// to the main thread. The first window gets 1.
std::atomic<int32_t> g_nextWindowId{1};

// A point outside every screen falls back to the primary screen, and with no screen at all to a
// 1024x768 area at the origin, so the placement code has an area to work with.
QRect availableAt(const QPoint &p)
{
    QScreen *screen = QGuiApplication::screenAt(p);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QBaseWindow *baseWindow(QWidget *widget) { return QBaseWindow::FromWidget(widget); }

// False as long as the context or its manager does not exist.
bool appMode()
{
    MainContext *context = MainContext::Get();
    return context && context->GetCefManager() && context->GetCefManager()->appMode();
}

} // namespace

RootWindowQt::RootWindowQt() = default;

RootWindowQt::~RootWindowQt()
{
    if (!inprivate_id_.empty()) {
        // Copied into the timer's function by value: this object is gone when the second has
        // passed.
        const QString path = inprivateCachePath(inprivate_id_);
        // Each window removes its own folder once the engine let go of it.
        QTimer::singleShot(1000, QCoreApplication::instance(), [path]() { file_utils::removeDir(path, true, true); });
    }
    // Still set only if the window goes before NotifyDestroyedIfDone has cleared it.
    if (widget_)
        widget_->deleteLater();
    // After the widget (and its pages), which were scheduled for deletion before.
    if (inprivate_context_ && inprivate_context_->profile())
        inprivate_context_->profile()->deleteLater();
    qInfo() << "RootWindowQt::~RootWindowQt";
}

// On the main thread fn has finished when this returns; from another thread it is only queued, so
// the caller cannot count on its effect yet. The queued closure holds a reference to the window,
// which keeps the plain "this" captured by fn valid. Anything else fn uses must be captured by
// value.
template <class Fn>
void RootWindowQt::RunOnMain(Fn fn)
{
    loop::CCefMessageLoop *mainLoop = loop::CCefMessageLoop::Get();
    if (mainLoop->IsMainThread()) {
        fn();
        return;
    }
    CefRefPtr<RootWindowQt> self(this);
    mainLoop->PostClosure([self, fn]() { fn(); });
}

// The window id keeps two private windows opened in the same second apart: second 1700000000 and
// window 3 give "1700000000_3".
std::string RootWindowQt::makeInprivateId(qint64 epochSeconds, int windowId)
{
    return std::to_string(epochSeconds) + "_" + std::to_string(windowId);
}

QString RootWindowQt::inprivateCachePath(const std::string &id)
{
    return QString::fromStdString(GetAppDataPath()) + QLatin1String("/inprivate/") + QString::fromStdString(id);
}

// Empty for an ordinary window, and for a private one until GetRequestContext has made the id.
QString RootWindowQt::inprivateCachePath() const
{
    return inprivate_id_.empty() ? QString() : inprivateCachePath(inprivate_id_);
}

// The settings that main windows and page windows share; InitAsPage takes always_on_top on top of
// these.
void RootWindowQt::CopyConfig(const RootWindowConfig &config)
{
    with_controls_ = config.with_controls;
    hosts_extension_ = config.hosts_extension;
    bounds_ = config.source_bounds;
    browser_kernel_ = config.browser_kernel;
    inprivate_ = config.inprivate;
    current_url_ = config.url;
}

void RootWindowQt::Init(RootWindowDelegate *delegate, const RootWindowConfig &config, const CefBrowserSettings &)
{
    delegate_ = delegate;
    CopyConfig(config);
    page_window_ = false;
    // Width and height are corrected separately: 800x0 becomes 800x480.
    if (bounds_.width < 1)
        bounds_.width = 640;
    if (bounds_.height < 1)
        bounds_.height = 480;
    window_id_ = g_nextWindowId.fetch_add(1);
    // Points into this object, so it may be followed only while the window lives. It is set before
    // the copy below, which carries it on to the widget.
    config.window_id_out = &window_id_;
    // The caller's config may be gone by the time a posted closure runs.
    const RootWindowConfig copy = config;
    RunOnMain([this, copy]() { CreateRootWindow(copy); });
}

void RootWindowQt::CreateRootWindow(const RootWindowConfig &config)
{
    qDebug() << "RootWindowQt::CreateRootWindow Current Thread:" << QThread::currentThread();
    MainWindowParams params;
    params.url = QString::fromStdString(config.url);
    params.openUrl = true;
    params.kernelType = config.browser_kernel;
    params.inPrivate = config.inprivate;
    for (const std::string &u : config.start_urls)
        params.urls << QString::fromStdString(u);
    params.pageExtras.first = config.extra_first;
    params.pageExtras.second = config.extra_second;
    params.pageExtras.windowId = config.window_id_out;
    // Until the constructor returns, widget_ is null and kind_ is unset, so a call back from
    // inside it finds no widget and GetBrowser gives null.
    widget_ = new MainWindow(this, params);
    kind_ = kKindMainWindow;
}

// A page window also counts as a pop-up, which keeps DispatchEvent from serving it; page_window_
// turns on the lock handling in Show and the reload in LoadUrlOrReload.
void RootWindowQt::InitAsPage(RootWindowDelegate *delegate, const RootWindowConfig &config, const CefBrowserSettings &,
                              bool modal)
{
    delegate_ = delegate;
    CopyConfig(config);
    always_on_top_ = config.always_on_top;
    is_popup_ = true;
    page_window_ = true;
    window_id_ = g_nextWindowId.fetch_add(1);
    config.window_id_out = &window_id_;
    const RootWindowConfig copy = config;
    RunOnMain([this, copy, modal]() {
        // Worked out inside the closure because it reads screens and the active window, which
        // belong to the main thread. CreatePageWidget applies bounds_, so this must come first.
        const QRect placed = InitialPlacement(
            QRect(copy.source_bounds.x, copy.source_bounds.y, copy.source_bounds.width, copy.source_bounds.height));
        bounds_ = CefRect(placed.x(), placed.y(), placed.width(), placed.height());
        CreatePageWidget(copy, modal);
    });
}

// The window opens on the screen holding the active window's top-left corner; without a manager or
// an active window, the screen at (0, 0) is used.
QRect RootWindowQt::InitialPlacement(const QRect &requested) const
{
    QPoint reference(0, 0);
    if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
        if (RootWindowRef active = manager->GetActiveRootWindow())
            reference = active->GetGeometry().topLeft();
    return WindowPlacement::initialPlacement(requested, availableAt(reference));
}

// Does not go through RunOnMain: it builds widgets, so it must be called on the main thread, and
// it passes on the caller's references, which a posted call could outlive.
void RootWindowQt::InitAsPopup(RootWindowDelegate *delegate, bool withControls, bool usesPopWindow, bool thirdFlag,
                               const CefPopupFeatures &features, CefWindowInfo &windowInfo,
                               CefRefPtr<CefClient> &client, CefBrowserSettings &settings)
{
    delegate_ = delegate;
    with_controls_ = withControls;
    uses_pop_window_ = usesPopWindow;
    third_flag_ = thirdFlag;
    is_popup_ = true;
    page_window_ = false;
    // Unset parts stay 0: the top-left corner of the available area, the default size.
    bounds_ = CefRect(features.xSet ? features.x : 0, features.ySet ? features.y : 0,
                      features.widthSet ? features.width : 0, features.heightSet ? features.height : 0);
    current_url_ = windowInfo.url.toStdString();
    window_id_ = g_nextWindowId.fetch_add(1);
    const QRect placed = InitialPlacement(QRect(bounds_.x, bounds_.y, bounds_.width, bounds_.height));
    if (usesPopWindow) {
        auto *window = new QCefPopWindow(placed, this, nullptr);
        widget_ = window;
        kind_ = kKindPopup;
        // Called after widget_ and kind_ are set, so GetBrowser can already find the pop-up window
        // while it is being configured.
        window->GetPopupConfig(usesPopWindow, windowInfo, client, settings);
        return;
    }
    widget_ = new RootPopupWindow(windowInfo, client, settings, this);
    kind_ = kKindPopup;
    Show(1);
    SetBounds(placed.x(), placed.y(), size_t(placed.width()), size_t(placed.height()));
}

void RootWindowQt::CreatePageWidget(const RootWindowConfig &config, bool modal)
{
    widget_ = new Page(nullptr, this, QString::fromStdString(config.url), QString(), 0, nullptr);
    kind_ = kKindPageWindow;
    // Must precede Show: Qt does not apply a changed modality to a window that is already visible.
    if (modal)
        widget_->setWindowModality(Qt::ApplicationModal);
    // A page window has no lock screen of its own: it is hidden while the browser is locked and
    // comes back as it was on unlock. One made while locked waits for the unlock.
    QObject::connect(Kv_LockState::instance(), &Kv_LockState::lockedChanged, widget_, [this](bool locked) {
        // The connection lasts as long as the widget, but widget_ is cleared earlier, when the
        // widget is merely scheduled for deletion.
        if (!widget_)
            return;
        if (locked) {
            // A window that is already hidden is not noted, so the unlock does not bring up one
            // that was hidden on purpose.
            if (widget_->isVisible()) {
                shown_after_lock_ = widget_->isMaximized() ? 3 : widget_->isFullScreen() ? 5 : 1;
                widget_->hide();
            }
        } else if (const int mode = shown_after_lock_) {
            // Cleared before Show, which may note a mode again if the lock is back; clearing
            // afterwards would lose it.
            shown_after_lock_ = 0;
            Show(mode);
        }
    });
    Show(1);
    // Also takes effect while locked, when Show has only noted the mode: the hidden widget already
    // has its place.
    SetBounds(bounds_.x, bounds_.y, size_t(bounds_.width), size_t(bounds_.height));
}

// Mode 0 hides, 2 minimises, 3 maximises, 5 goes full screen and 6 leaves full screen; other
// values, such as 1, show the window and bring it to the front.
void RootWindowQt::Show(int mode)
{
    if (!widget_)
        return;
    // Only page windows wait for the unlock. Hiding is let through at once, and of several modes
    // asked for while locked the last one counts.
    if (page_window_ && mode != 0 && Kv_LockState::instance()->isLocked()) {
        shown_after_lock_ = mode;
        return;
    }
    const bool wasMin = widget_->isMinimized();
    const bool wasMax = widget_->isMaximized();
    switch (mode) {
    case 0:
        // An explicit hide also cancels the return planned for the unlock.
        shown_after_lock_ = 0;
        widget_->hide();
        break;
    case 2:
        if (!wasMin)
            widget_->showMinimized();
        break;
    case 3:
        if (!wasMax)
            widget_->showMaximized();
        break;
    case 5:
        widget_->showFullScreen();
        break;
    case 6:
        if (widget_->isFullScreen())
            widget_->showNormal();
        break;
    default: {
        if (wasMin) {
            widget_->showNormal();
            break;
        }
        widget_->show();
        widget_->raise();
        widget_->setWindowState((widget_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        const WId handle = widget_->window()->winId();
        // Being topmost lifts the window over those of other programs. Unless always_on_top_ is
        // set, this is taken back after 20 ms, with the handle asked for again because Qt may have
        // recreated the native window.
        Application::SetWindowTopMost(handle, true);
        if (!always_on_top_) {
            QPointer<QWidget> w = widget_;
            QTimer::singleShot(20, widget_, [w]() {
                if (w)
                    Application::SetWindowTopMost(w->window()->winId(), false);
            });
        }
        break;
    }
    }
}

void RootWindowQt::Activate()
{
    if (!widget_)
        return;
    widget_->activateWindow();
    widget_->raise();
}

// Like Show(0), it also cancels a return planned for the unlock.
void RootWindowQt::Hide()
{
    shown_after_lock_ = 0;
    if (widget_)
        widget_->hide();
}

// A zero width or height leaves everything as it is, position included. A negative x or y keeps
// that edge: (-1, 50, 800, 600) on a window at (100, 100) gives 800x600 at (100, 50).
void RootWindowQt::SetBounds(int x, int y, size_t width, size_t height)
{
    if (!widget_ || width == 0 || height == 0)
        return;
    QRect g = widget_->geometry();
    if (x >= 0)
        g.moveLeft(x);
    if (y >= 0)
        g.moveTop(y);
    g.setWidth(int(width));
    g.setHeight(int(height));
    qDebug() << "RootWindowQt::SetBounds" << g;
    widget_->setGeometry(g);
}

// Both coordinates must be above 0, otherwise the whole move is ignored.
void RootWindowQt::Move(int x, int y)
{
    if (widget_ && x > 0 && y > 0)
        widget_->move(x, y);
}

// Marks the window as gone but tells nobody: the delegate hears of it through the widget's own
// closed and destroyed calls.
void RootWindowQt::Close(bool)
{
    window_destroyed_ = true;
    qDebug() << "RootWindowQt::Close(bool force)" << widget_.data();
    if (!widget_)
        return;
    // A widget placed inside another is closed through its parent, so that the surrounding frame
    // goes with it.
    if (QWidget *parent = widget_->parentWidget())
        parent->close();
    else
        widget_->close();
}

void RootWindowQt::OnNativeWindowClosed()
{
    qDebug() << "RootWindowQt::OnNativeWindowClosed";
    window_destroyed_ = true;
    NotifyDestroyedIfDone();
}

// Sets both flags, so the end is reported even if no closed call came before.
void RootWindowQt::OnNativeWindowDestroyed()
{
    qDebug() << "RootWindowQt::OnNativeWindowDestroyed";
    browser_destroyed_ = true;
    window_destroyed_ = true;
    NotifyDestroyedIfDone();
}

void RootWindowQt::NotifyDestroyedIfDone()
{
    qDebug() << "RootWindowQt::NotifyDestroyedIfDone Window Destroyed:" << window_destroyed_
             << "Browser Destroyed:" << browser_destroyed_;
    // May be reached several times; a null delegate_ also means that the end was already reported.
    if (!window_destroyed_ || !browser_destroyed_ || !delegate_)
        return;
    QWidget *widget = widget_;
    // Deferred because this can run from within the widget's own event handling. Clearing widget_
    // right after turns later calls on this window into no-ops.
    if (widget)
        widget->deleteLater();
    widget_ = nullptr;
    RootWindowDelegate *delegate = delegate_;
    delegate_ = nullptr;  // told once
    // Keeps the window alive until the delegate has been told, even if the other references are
    // dropped meanwhile.
    CefRefPtr<RootWindowQt> self(this);
    // The delegate is a plain pointer and has to outlive the wait, normally 100 ms.
    auto notify = [self, delegate]() { delegate->OnRootWindowDestroyed(self.get()); };
    // The restart tool waits for this browser to end: the manager is told as soon as the widget is
    // gone, without the pause.
    if (g_restartToolStarted && widget)
        QObject::connect(widget, &QObject::destroyed, QCoreApplication::instance(), notify, Qt::QueuedConnection);
    else
        QTimer::singleShot(g_restartToolStarted ? 0 : 100, QCoreApplication::instance(), notify);
}

void RootWindowQt::OnActivated()
{
    if (delegate_)
        delegate_->OnRootWindowActivated(this);
}

CefRefPtr<CefBrowser> RootWindowQt::GetBrowser() const
{
    if (kind_ == kKindNone)
        return nullptr;
    // The two pop-up widgets are asked directly, not through QBaseWindow, and a RootPopupWindow
    // may have no view yet.
    if (kind_ == kKindPopup) {
        if (auto *popup = qobject_cast<RootPopupWindow *>(widget_.data()))
            return popup->view() ? popup->view()->GetBrowser() : nullptr;
        if (auto *popWindow = qobject_cast<QCefPopWindow *>(widget_.data()))
            return popWindow->GetBrowser();
        return nullptr;
    }
    QBaseWindow *base = baseWindow(widget_);
    return base ? base->GetBrowser() : nullptr;
}

void RootWindowQt::LoadUrlOrReload(const std::string &url, const bool &reload_if_same)
{
    // Forgets the address without touching the page, so the next call loads even the same address:
    // with "a" current, "" and then "a" loads "a" again.
    if (url.empty()) {
        current_url_.clear();
        return;
    }
    if (url != current_url_) {
        if (QBaseWindow *base = baseWindow(widget_))
            base->LoadUrl(QString::fromStdString(url));
        current_url_ = url;
        return;
    }
    if (!reload_if_same)
        return;
    // A main window refreshes through its own handler and a page window reloads its page; a pop-up
    // does nothing.
    if (auto *main = qobject_cast<MainWindow *>(widget_.data()))
        main->onRefresh();
    else if (page_window_)
        if (auto *page = qobject_cast<Page *>(widget_.data()))
            page->reload();
}

void RootWindowQt::AddWindowPage(const PageOpenRequest &request)
{
    const PageOpenRequest copy = request;
    RunOnMain([this, copy]() {
        qInfo() << "RootWindowQt::AddWindowPage";
        // The pointer to extra_first leads into the closure's copy and is valid only during this
        // call.
        if (QBaseWindow *base = baseWindow(widget_))
            base->AddWindowPage(QString::fromStdString(copy.url), 1, QString::fromStdString(copy.content),
                                copy.browser_kernel, &copy.extra_first);
    });
}

void RootWindowQt::LoadUrl(const std::string &url)
{
    RunOnMain([this, url]() {
        if (QBaseWindow *base = baseWindow(widget_))
            base->LoadUrl(QString::fromStdString(url));
    });
}

void RootWindowQt::NotifyPages(bool value)
{
    RunOnMain([this, value]() {
        if (QBaseWindow *base = baseWindow(widget_))
            base->NotifyPages(value);
    });
}

void RootWindowQt::OnAppModeChanged(bool mode)
{
    RunOnMain([this, mode]() {
        if (QBaseWindow *base = baseWindow(widget_))
            base->OnAppModeChanged(mode);
    });
}

void RootWindowQt::OnBrowserCreated(CefRefPtr<CefBrowser> browser)
{
    if (!browser)
        return;
    // Stored before the delegate is told, so the id is already known during its callback.
    browser_ids_.insert(browser->GetIdentifier());
    if (delegate_)
        delegate_->OnBrowserCreated(this, browser);
}

// An ordinary window asks the delegate each time and gets null once delegate_ is cleared. A
// private one creates its id, folder and profile at the first call and returns the same context
// from then on.
CefRefPtr<CefRequestContext> RootWindowQt::GetRequestContext()
{
    if (!inprivate_) {
        CefRefPtr<CefRequestContext> context = delegate_ ? delegate_->GetRequestContext(this) : nullptr;
        if (context)
            BrowserSchemeHandler::attach(context->profile());
        return context;
    }
    // Made once and kept, since the destructor finds the folder by it. It needs window_id_, which
    // the init functions therefore assign before building the widget.
    if (inprivate_id_.empty())
        inprivate_id_ = makeInprivateId(QDateTime::currentSecsSinceEpoch(), window_id_);
    // One off-the-record context for the whole window: its pages share their session, and
    // nothing of it reaches the disk. The folder is kept for what the engine may still place there.
    if (!inprivate_context_) {
        QDir().mkpath(inprivateCachePath(inprivate_id_));
        // Asked while the widget is being built: the profile outlives it and goes with this window.
        inprivate_context_ = new CefRequestContext(CCefManagerImpl::createProfile(QString(), QCoreApplication::instance()));
        BrowserSchemeHandler::attach(inprivate_context_->profile());
    }
    return inprivate_context_;
}

void RootWindowQt::PlaceWindow(CefRefPtr<RootWindowInterface> source)
{
    if (!widget_)
        return;
    QRect area = availableAt(widget_->pos());
    // App mode goes before both the source window and the saved geometry.
    if (appMode()) {
        switch (Config::getAppModeWindowState()) {
        case 1:
            widget_->showMaximized();
            break;
        case 2:
            widget_->showFullScreen();
            break;
        case 3:
            widget_->hide();
            break;
        default:
            widget_->setGeometry(WindowPlacement::appModePlacement(Config::getAppModeWindowSize(), area));
            widget_->show();
            break;
        }
        return;
    }
    if (source) {
        QWidget *sourceWidget = source->GetWidget();
        // Returns before the final show, so the window keeps its place and stays hidden if it was.
        if (!sourceWidget)
            return;
        if (sourceWidget->isMaximized()) {
            widget_->showMaximized();
        } else if (sourceWidget->isFullScreen()) {
            // A full-screen source has no useful position to cascade from, so the saved geometry
            // is used and shifted: (100, 100) becomes (122, 130). A maximised result is not moved.
            widget_->restoreGeometry(Config::getGeometry());
            if (!widget_->isMaximized())
                widget_->move(widget_->pos() + QPoint(22, 30));
        } else {
            widget_->setGeometry(WindowPlacement::cascadePlacement(sourceWidget->geometry()));
        }
    } else {
        const QByteArray saved = Config::getGeometry();
        QRect placed;
        // restoreGeometry returns false for data it cannot read; the default placement then
        // serves, as it does when nothing was saved.
        if (!saved.isEmpty() && widget_->restoreGeometry(saved)) {
            // Kept on the screen the restored window belongs to.
            area = availableAt(widget_->geometry().topLeft());
            placed = WindowPlacement::clampRestored(widget_->geometry(), area);
        } else {
            placed = WindowPlacement::defaultPlacement(area);
        }
        widget_->setGeometry(placed);
    }
    // The geometry is set before this, so the window first appears in its final place;
    // showMaximized above has already made it visible.
    if (!widget_->isVisible())
        widget_->show();
}

QRect RootWindowQt::GetGeometry() const { return widget_ ? widget_->geometry() : QRect(); }

bool RootWindowQt::HasPages() const
{
    QBaseWindow *base = baseWindow(widget_);
    return base && base->HasPages();
}

bool RootWindowQt::HasPageByUrl(const QString &url) const
{
    QBaseWindow *base = baseWindow(widget_);
    return base && base->HasPageByUrl(url);
}

void RootWindowQt::AddWindowWidget(QWidget *widget, const QIcon &icon, int type)
{
    // Held weakly: the widget may be deleted before a posted call runs, and w is then null rather
    // than dangling.
    QPointer<QWidget> w = widget;
    RunOnMain([this, w, icon, type]() {
        qInfo() << "RootWindowQt::AddWindowWidget";
        if (QBaseWindow *base = baseWindow(widget_))
            base->AddWindowWidget(w, icon, type);
    });
}

bool RootWindowQt::IsVisible() const { return widget_ && widget_->isVisible(); }

// Page windows are left out too, as they count as pop-ups. The event is passed on before this
// returns, so the pointer is not kept here.
void RootWindowQt::DispatchEvent(QCefEvent *event)
{
    if (is_popup_)
        return;
    if (QBaseWindow *base = baseWindow(widget_))
        base->DispatchEvent(event);
}

void RootWindowQt::BringToFront()
{
    RunOnMain([this]() {
        // Checked inside the closure, since the widget can go between the call and its turn on the
        // main thread.
        if (!widget_)
            return;
        widget_->raise();
        widget_->activateWindow();
    });
}
