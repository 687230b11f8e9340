/*
 * Keeps the list of open root windows and decides which one a request goes to. New windows are
 * initialised first and then entered in rootWindows_ through OnRootWindowCreated; activation
 * updates active_ and lastActiveMain_, and OnRootWindowDestroyed takes a window out of all three.
 * Page calls, the About card and tabless windows reach the manager through hooks that the
 * constructor installs and the destructor clears. When the last window goes while a quit is
 * wanted, the manager also ends the message loop. Creation and closing that start on another
 * thread are posted to the main one.
 */
#include "RootWindowManagerImpl.h"

#include "BrowserHandledCalls.h"
#include "BugReport.h"
#include "CCefManager.h"
#include "CollectAgent.h"
#include "Kv_Dialog_About.h"
#include "cef_app.h"
#include "CefMessageLoop.h"
#include "MainContext.h"
#include "PageServices.h"
#include "QBaseWindow.h"
#include "QCefEvent.h"
#include "QCefView.h"
#include "RootPage.h"
#include "RootWindowQt.h"
#include "ZNApplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QWidget>

#include <algorithm>

namespace {

// Command-line switches, written without their leading dashes, that decide which request context
// GetRequestContext hands out.
const char kRequestContextPerBrowser[] = "request-context-per-browser";
const char kRequestContextSharedCache[] = "request-context-shared-cache";
const char kCachePath[] = "cache-path";

RootWindowManagerImpl::WindowFactory g_windowFactory;
// Milliseconds between the end of the last window and the quitting of the message loop, see
// OnRootWindowDestroyed.
int g_quitDelayMs = 200;

class ImageCacheImpl : public ImageCache {
};

// The usage report's view of a window: one that holds pages is named by the host of the page it
// shows (its title is the page's); any other keeps its title.
bool pageHostOfWindow(QWidget *window, QString *host)
{
    // findChildren looks at descendants only, so a window that is itself a page is added by hand,
    // in front.
    QList<RootPage *> pages = window->findChildren<RootPage *>();
    if (auto *page = qobject_cast<RootPage *>(window))
        pages.prepend(page);
    // False tells the caller that this window holds no pages and keeps its title.
    if (pages.isEmpty())
        return false;
    // Cleared first: a window whose pages are all hidden still returns true, with an empty host.
    host->clear();
    for (const RootPage *page : qAsConst(pages)) {
        if (!page->isVisible())
            continue;
        QString url = page->GetUrl();
        // A pop-up keeps its address in its view only.
        if (url.isEmpty()) {
            if (const QCefView *view = page->findChild<QCefView *>())
                url = view->getUrl();
        }
        *host = QUrl(url).host(QUrl::FullyDecoded);
        // The first visible page decides. Only the host of its address is kept, so path, query and
        // port stay out of the report.
        break;
    }
    return true;
}

} // namespace

void RootWindowManagerImpl::SetWindowFactoryForTest(WindowFactory factory) { g_windowFactory = std::move(factory); }

void RootWindowManagerImpl::SetQuitDelayForTest(int ms) { g_quitDelayMs = ms; }

RootWindowManagerImpl::RootWindowManagerImpl(bool terminateWhenAllWindowsClosed)
    : terminate_when_all_windows_closed_(terminateWhenAllWindowsClosed)
{
    // The switches are read once and hold for the manager's life. MainContextImpl::Initialize
    // creates the manager after initializeCef has run.
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::GetGlobalCommandLine();
    request_context_per_browser_ = commandLine->HasSwitch(kRequestContextPerBrowser);
    request_context_shared_cache_ = commandLine->HasSwitch(kRequestContextSharedCache);
    InstallPageCallHooks();
    CollectAgent::setPageHostFinder(&pageHostOfWindow);
}

// The page calls the browser answers itself reach the root windows through these.
void RootWindowManagerImpl::InstallPageCallHooks()
{
    // These functions capture this, so they must not outlive the manager; the destructor resets
    // them.
    BrowserHandledCalls::Browser &hooks = BrowserHandledCalls::browser();
    hooks.openUrl = [this](const QString &url, int windowId, const QRect &rect, int kernel, int flags) {
        OpenUrl(url, windowId, rect, kernel, flags);
    };
    hooks.windowGeometry = [this](int id, QRect *geometry) {
        // For an unknown id the caller's rectangle is left untouched and false is returned.
        RootWindowRef window = GetRootWindowById(id);
        if (!window)
            return false;
        *geometry = window->GetGeometry();
        return true;
    };
    hooks.showWindow = [this](int id, int mode) {
        RootWindowRef window = GetRootWindowById(id);
        if (window)
            window->Show(mode);
        return bool(window);
    };
    hooks.closeWindow = [this](int id) {
        RootWindowRef window = GetRootWindowById(id);
        // A close without force. The returned true means that the window was found, not that it
        // has closed.
        if (window)
            window->Close(false);
        return bool(window);
    };
    hooks.windowIds = [this]() {
        QList<int> ids;
        for (const RootWindowRef &w : rootWindows_)
            ids << w->GetWindowId();
        return ids;
    };
    hooks.activateWindow = [this](int id) { ActivateRootWindow(id); };
    hooks.restartAndClearCache = [this](const QStringList &keep) { RestartAndClearBrowserCache(keep); };
    hooks.setImeEnabled = [this](bool enabled) { SetImeEnabled(enabled); };
    hooks.broadcastEvent = [this](QCefEvent *event) { BroadcastEvent(event); };
    hooks.deviceSysInfo = []() { return CollectAgent::instance()->clientInfo(); };
    // Windows without tabs send the tabs their pages ask for here.
    PageServices::get().openPageInMainWindow = [this](const std::string &url, bool activate) {
        OpenPageInMainWindow(url, activate);
    };
    // The About card's links open as pages of the active window.
    Kv_Dialog_About::setPageOpener([this](const QString &url) {
        PageOpenRequest request;
        request.url = url.toStdString();
        OpenPageInActiveWindow(request);
    });
}

void RootWindowManagerImpl::SetImeEnabled(bool enabled)
{
    // The focused widget of the active window takes (or stops taking) input-method text.
    QWidget *focus = QApplication::focusWidget();
    // Without an application-wide focus, the active window still remembers which of its children
    // last had it.
    if (!focus && active_ && active_->GetWidget())
        focus = active_->GetWidget()->focusWidget();
    if (!focus)
        return;
    focus->setAttribute(Qt::WA_InputMethodEnabled, enabled);
    if (QGuiApplication::inputMethod()) {
        // The input method caches whether the focused widget accepts text, so it has to be told to
        // ask again. When input is switched off, an open input panel is hidden as well.
        QGuiApplication::inputMethod()->update(Qt::ImEnabled);
        if (!enabled)
            QGuiApplication::inputMethod()->hide();
    }
}

void RootWindowManagerImpl::ShowNotification(const QString &message, const QString &firstLabel,
                                             std::function<void()> firstAction, const QString &secondLabel,
                                             std::function<void()> secondAction, int kind)
{
    // The message is dropped when no window is active or the active one is no QBaseWindow.
    // ShowNoticeWhenActive is the variant that waits for such a window.
    if (!active_)
        return;
    if (QBaseWindow *window = dynamic_cast<QBaseWindow *>(active_->GetWidget()))
        window->ShowNotification(message, firstLabel, std::move(firstAction), secondLabel, std::move(secondAction),
                                 kind);
}

void RootWindowManagerImpl::ShowNoticeWhenActive(const QString &message, int kind)
{
    if (active_ && dynamic_cast<QBaseWindow *>(active_->GetWidget())) {
        qInfo() << "RootWindowManagerImpl: notice shown:" << message;
        ShowNotification(message, QString(), nullptr, QString(), nullptr, kind);
    } else {
        // Kept until OnRootWindowActivated meets a window able to show it; the order of arrival is
        // preserved.
        pendingNotices_.emplace_back(message, kind);
    }
}

RootWindowManagerImpl::~RootWindowManagerImpl()
{
    qInfo() << "RootWindowManagerImpl::~RootWindowManagerImpl";
    // The hooks go first, as their functions hold this pointer and would otherwise call into a
    // destroyed manager.
    BrowserHandledCalls::browser() = BrowserHandledCalls::Browser();
    PageServices::get().openPageInMainWindow = nullptr;
    Kv_Dialog_About::setPageOpener({});
    heldPages_.clear();
    sharedContext_ = nullptr;
    imageCache_ = nullptr;
    active_ = nullptr;
    lastActiveMain_ = nullptr;
    // Drops the list's counted references; a window that nothing else holds is destroyed with
    // them.
    rootWindows_.clear();
}

// The pointer comes back without a reference taken. Callers put it into a RootWindowRef at once,
// which takes the first one.
RootWindowInterface *RootWindowManagerImpl::NewWindow() const
{
    if (g_windowFactory)
        return g_windowFactory();
    return new RootWindowQt();
}

// Hands out one shared context over the global profile, or a new one at each call when the
// per-browser switch is set. In the second case a cache path of "/c" becomes "/c/1000" at second
// 1000 of the epoch, while with the shared-cache switch it stays "/c" for each context.
CefRefPtr<CefRequestContext> RootWindowManagerImpl::GetRequestContext()
{
    qDebug() << "RootWindowManagerImpl::GetRequestContext" << request_context_per_browser_
             << request_context_shared_cache_;
    if (request_context_per_browser_) {
        QString cachePath;
        CefRefPtr<CefCommandLine> commandLine = CefCommandLine::GetGlobalCommandLine();
        if (commandLine->HasSwitch(kCachePath)) {
            cachePath = commandLine->GetSwitchValue(kCachePath).toQString();
            if (!request_context_shared_cache_)
                cachePath += QLatin1Char('/') + QString::number(QDateTime::currentSecsSinceEpoch());
        }
        // Without a cache path the context keeps nothing on disk.
        return new CefRequestContext(CCefManagerImpl::createProfile(cachePath, qApp));
    }
    // Made on first use and kept, so windows without a context of their own share one profile.
    if (!sharedContext_)
        sharedContext_ = new CefRequestContext(CCefManagerImpl::globalProfile());
    return sharedContext_;
}

CefRefPtr<CefRequestContext> RootWindowManagerImpl::CreateRequestContext(const QString &cachePath)
{
    return new CefRequestContext(CCefManagerImpl::createProfile(cachePath, qApp));
}

RootWindowRef RootWindowManagerImpl::CreateRootWindow(const RootWindowConfig &config)
{
    CefBrowserSettings settings;
    RootWindowRef window = NewWindow();
    // Init has to precede OnRootWindowCreated, which already asks the window for its id, its
    // pop-up state and whether it hosts an extension, and then places it.
    window->Init(this, config, settings);
    OnRootWindowCreated(window);
    window->BringToFront();
    return window;
}

RootWindowRef RootWindowManagerImpl::CreatePageWindow(const RootWindowConfig &config, bool modal)
{
    CefBrowserSettings settings;
    RootWindowRef window = NewWindow();
    // Differs from CreateRootWindow in the initialisation and in leaving the window where it is in
    // the stack: nothing here brings it to the front.
    window->InitAsPage(this, config, settings, modal);
    OnRootWindowCreated(window);
    return window;
}

RootWindow *RootWindowManagerImpl::CreateRootWindowAsPopup(bool withControls, bool useBindingPopWindow, bool flag,
                                                           CefRefPtr<CefBrowser> opener,
                                                           const CefPopupFeatures &popupFeatures,
                                                           CefWindowInfo &windowInfo, CefRefPtr<CefClient> &client,
                                                           CefBrowserSettings &settings)
{
    // The developer tools open in a window or dock of their own (QCefView::showDevTools), so no
    // pop-up is docked here; the opener is only logged.
    qDebug() << "RootWindowManagerImpl::CreateRootWindowAsPopup" << (opener ? opener->GetIdentifier() : 0);
    RootWindowRef window = NewWindow();
    window->InitAsPopup(this, withControls, useBindingPopWindow, flag, popupFeatures, windowInfo, client, settings);
    // A private window's profile goes with that window: its pop-ups keep it.
    if (auto *popup = dynamic_cast<RootWindowQt *>(window.get()); popup && opener)
        for (const RootWindowRef &w : rootWindows_)
            if (w->HasBrowserId(opener->GetIdentifier()) && w->IsInprivate())
                popup->KeepAlive(w);
    OnRootWindowCreated(window);
    // The raw pointer stays valid after the local reference ends, because OnRootWindowCreated has
    // put another one into rootWindows_ or into the closure it posted.
    return window.get();
}

bool RootWindowManagerImpl::ShowModalPageWindow(const QString &url, QWidget *owner, std::function<void()> closed)
{
    // Nothing is opened for an empty address, and the closed callback is neither stored nor
    // called.
    if (url.isEmpty())
        return false;
    RootWindowConfig config;
    config.url = url.toStdString();
    // Centred on the screen of the calling (active) window, at the default size.
    config.source_bounds = CefRect(-1, -1, 0, 0);
    RootWindowRef window = CreatePageWindow(config, true);
    QWidget *widget = window->GetWidget();
    // windowHandle is null until a widget has a native window, so both sides are checked. The
    // transient parent ties the new window to its owner for the window system, which normally
    // keeps it above the owner.
    if (widget && owner && owner->window()->windowHandle() && widget->windowHandle())
        widget->windowHandle()->setTransientParent(owner->window()->windowHandle());
    qInfo() << "RootWindowManagerImpl::ShowModalPageWindow" << window->GetWindowId();
    // The raw pointer serves only as a key to compare with. OnRootWindowDestroyed removes the
    // entry and runs the callback once.
    modalClosed_.emplace_back(window.get(), std::move(closed));
    return true;
}

RootWindowRef RootWindowManagerImpl::OpenPageInMainWindow(const std::string &url, bool activate)
{
    // The main window used last is preferred, then the newest window that is no pop-up.
    RootWindowRef main = lastActiveMain_;
    if (!main)
        main = GetLastMainWindow();
    // The kind is checked again because GetLastMainWindow only leaves out pop-ups and may return a
    // page window, which is not the place for a new tab.
    if (main && main->GetWindowKind() == kKindMainWindow) {
        PageOpenRequest request;
        request.url = url;
        main->AddWindowPage(request);
        if (activate)
            main->BringToFront();
        return main;
    }
    // With no main window at hand a new one is opened; CreateRootWindow brings it to the front
    // whatever activate says.
    RootWindowConfig config;
    config.url = url;
    return CreateRootWindow(config);
}

void RootWindowManagerImpl::OnRootWindowCreated(RootWindowRef window)
{
    loop::CCefMessageLoop *mainLoop = loop::CCefMessageLoop::Get();
    if (!mainLoop->IsMainThread()) {
        // The closure holds a counted reference, so the window survives until the main thread
        // registers it. Until then lookups by id do not find it.
        mainLoop->PostClosure([this, window]() { OnRootWindowCreated(window); });
        return;
    }
    // A window already listed is not entered twice; the rest of the function still runs for it.
    if (std::find(rootWindows_.begin(), rootWindows_.end(), window) == rootWindows_.end())
        rootWindows_.push_back(window);
    // The first window becomes active without waiting for an activation event, so calls that need
    // active_ work from the start.
    if (!window->HostsExtension() && rootWindows_.size() == 1)
        OnRootWindowActivated(window.get());
    if (!window->IsPopup()) {
        // Placed after the most recently created other main window.
        RootWindowRef last;
        // Walks from newest to oldest. With a main window A, a pop-up B and the new window C, C is
        // skipped as itself and B as a pop-up, so A is passed to PlaceWindow. If nothing
        // qualifies, the reference passed is null.
        for (auto it = rootWindows_.rbegin(); it != rootWindows_.rend(); ++it) {
            if (*it != window && !(*it)->IsPopup() && (*it)->GetWindowId() != window->GetWindowId()) {
                last = *it;
                break;
            }
        }
        window->PlaceWindow(last);
    }
}

RootWindowRef RootWindowManagerImpl::AddWindowWidget(QWidget *widget, const QIcon &icon, int type)
{
    if (active_)
        active_->AddWindowWidget(widget, icon, type);
    // Null when no window is active; the widget has then been given to no window.
    return active_;
}

RootWindowRef RootWindowManagerImpl::OpenPageInActiveWindow(const PageOpenRequest &request)
{
    // Null tells the caller that nothing was opened; OpenUrl turns it into -1.
    if (!active_)
        return nullptr;
    active_->AddWindowPage(request);
    active_->BringToFront();
    return active_;
}

bool RootWindowManagerImpl::HasPageByUrl(const QString &url) const
{
    return std::any_of(rootWindows_.begin(), rootWindows_.end(), [&](const RootWindowRef &w) { return w->HasPageByUrl(url); });
}

RootWindowRef RootWindowManagerImpl::GetRootWindowForBrowser(int browserId) const
{
    for (const RootWindowRef &w : rootWindows_) {
        CefRefPtr<CefBrowser> browser = w->GetBrowser();
        // Only the browser that a window reports through GetBrowser is compared.
        // CreateRootWindowAsPopup asks HasBrowserId instead.
        if (browser && browser->GetIdentifier() == browserId)
            return w;
    }
    return nullptr;
}

RootWindowRef RootWindowManagerImpl::FindRootWindowByFlag(int selector, bool value) const
{
    auto matches = [&](const RootWindowRef &w) {
        // Selector 8 compares WithControls and 16 compares IsInprivate; other selectors find
        // nothing. Thus 16 with true looks for a private window: the active one if it matches,
        // otherwise the newest that does.
        return selector == 8 ? w->WithControls() == value : w->IsInprivate() == value;
    };
    if (selector != 8 && selector != 16)
        return nullptr;
    if (active_ && matches(active_))
        return active_;
    for (auto it = rootWindows_.rbegin(); it != rootWindows_.rend(); ++it)
        if (matches(*it))
            return *it;
    return nullptr;
}

RootWindowRef RootWindowManagerImpl::GetLastRootWindow() const
{
    return rootWindows_.empty() ? nullptr : rootWindows_.back();
}

int RootWindowManagerImpl::GetMainWindowCount() const
{
    // Counts by IsPopup and not by window kind, so page windows that are no pop-ups are included,
    // unlike in GetOpenWindowCount.
    return int(std::count_if(rootWindows_.begin(), rootWindows_.end(), [](const RootWindowRef &w) { return !w->IsPopup(); }));
}

RootWindowRef RootWindowManagerImpl::GetLastMainWindow() const
{
    for (auto it = rootWindows_.rbegin(); it != rootWindows_.rend(); ++it)
        if (!(*it)->IsPopup())
            return *it;
    return nullptr;
}

CefRefPtr<CefBrowser> RootWindowManagerImpl::GetActiveBrowser() const
{
    return active_ ? active_->GetBrowser() : nullptr;
}

void RootWindowManagerImpl::CloseAllWindows(bool force)
{
    qDebug() << "RootWindowManagerImpl::CloseAllWindows" << rootWindows_.size();
    loop::CCefMessageLoop *mainLoop = loop::CCefMessageLoop::Get();
    if (!mainLoop->IsMainThread()) {
        mainLoop->PostClosure([this, force]() { CloseAllWindows(force); });
        return;
    }
    // Closing a window can lead to OnRootWindowDestroyed, which erases from rootWindows_ and would
    // invalidate the iteration. The copy also keeps each window alive until its Close has
    // returned.
    const std::vector<RootWindowRef> copy = rootWindows_;
    for (const RootWindowRef &w : copy)
        w->Close(force);
}

void RootWindowManagerImpl::CloseAllInprivateWindows()
{
    qInfo() << "RootWindowManagerImpl::CloseAllInprivateWindows";
    loop::CCefMessageLoop *mainLoop = loop::CCefMessageLoop::Get();
    if (!mainLoop->IsMainThread()) {
        mainLoop->PostClosure([this]() { CloseAllInprivateWindows(); });
        return;
    }
    // Iterates over a copy for the same reason as CloseAllWindows, and closes with force.
    const std::vector<RootWindowRef> copy = rootWindows_;
    for (const RootWindowRef &w : copy)
        if (w->IsInprivate())
            w->Close(true);
}

int RootWindowManagerImpl::GetInprivateWindowCount() const
{
    return int(std::count_if(rootWindows_.begin(), rootWindows_.end(), [](const RootWindowRef &w) { return w->IsInprivate(); }));
}

RootWindowRef RootWindowManagerImpl::GetRootWindowById(int id) const
{
    // A negative id never matches, even if a window should report one.
    if (id < 0)
        return nullptr;
    for (const RootWindowRef &w : rootWindows_)
        if (w->GetWindowId() == id)
            return w;
    return nullptr;
}

int RootWindowManagerImpl::OpenUrl(const QString &url, int windowId, const QRect &rect, int browserKernel, int flags)
{
    qDebug() << "RootWindowManagerImpl::OpenUrl:" << flags << browserKernel << rect << LoggableUrl(url);
    RootWindowConfig config;
    // The flags combine freely here: 0x300 is 0x100 plus 0x200 and asks for a private window
    // without controls.
    config.with_controls = !(flags & kOpenWithoutControls);
    config.inprivate = (flags & kOpenInprivate) != 0;
    config.always_on_top = (flags & kOpenAlwaysOnTop) != 0;
    config.url = url.toStdString();
    config.browser_kernel = browserKernel;
    config.source_bounds = CefRect(rect.x(), rect.y(), rect.width(), rect.height());

    // A known window is reused: it loads the address, or reloads it if the flag asks for that,
    // moves to the rectangle's corner and is shown. The rectangle's size and the remaining flags
    // play no part. An unknown id falls through to opening something new.
    if (windowId > 0) {
        if (RootWindowRef existing = GetRootWindowById(windowId)) {
            existing->LoadUrlOrReload(config.url, (flags & kOpenReloadSame) != 0);
            existing->Move(rect.x(), rect.y());
            existing->Show(1);
            return existing->GetWindowId();
        }
    }

    RootWindowRef window;
    // The active window wins when both placement flags are set: 0x9 contains 0x8 and 0x1 and adds
    // a page there. With neither flag a full root window is created.
    if (flags & kOpenInActiveWindow) {
        PageOpenRequest request;
        request.url = config.url;
        request.browser_kernel = browserKernel;
        window = OpenPageInActiveWindow(request);
    } else if (flags & kOpenAsPageWindow) {
        window = CreatePageWindow(config, false);
    } else {
        window = CreateRootWindow(config);
    }
    // Only the active-window branch can end up here, when no window is active.
    if (!window)
        return -1;
    // Requested ids from 0xFFF0 (65520) upwards are imposed on the window. A smaller unknown id
    // such as 5 is ignored, and the caller must use the id returned here.
    if (windowId >= 0xFFF0)
        window->SetWindowId(windowId);
    return window->GetWindowId();
}

void RootWindowManagerImpl::ActivateRootWindow(int id)
{
    for (const RootWindowRef &w : rootWindows_) {
        if (w->GetWindowId() == id) {
            w->Activate();
            // Leaves at once, so the loop does not go on over a list that the activation may have
            // changed.
            return;
        }
    }
}

void RootWindowManagerImpl::LoadUrl(const std::string &url)
{
    if (active_)
        active_->LoadUrl(url);
}

void RootWindowManagerImpl::OnAppModeChanged(bool mode)
{
    for (const RootWindowRef &w : rootWindows_)
        w->OnAppModeChanged(mode);
}

void RootWindowManagerImpl::NotifyPages(bool value)
{
    for (const RootWindowRef &w : rootWindows_)
        w->NotifyPages(value);
}

bool RootWindowManagerImpl::QuitApplication()
{
    qDebug() << "RootWindowManagerImpl::QuitApplication";
    // Set before the windows are closed, because OnRootWindowDestroyed reads it when the last one
    // goes and then ends the message loop.
    focuse_quit_application_ = true;
    if (!rootWindows_.empty()) {
        CloseAllWindows(true);
        // False means that the quit is under way and finishes with the last window; true, further
        // down, means that no window was open and the loop was told to quit directly.
        return false;
    }
    if (MainContext *context = MainContext::Get())
        context->QuitMessageLoop();
    return true;
}

void RootWindowManagerImpl::CancelQuit()
{
    // Both marks are cleared together. Closing the last window afterwards no longer ends the loop,
    // unless the manager was created to terminate with its last window.
    if (!focuse_quit_application_ && !g_quitRequested)
        return;
    qInfo() << "RootWindowManagerImpl::CancelQuit";
    focuse_quit_application_ = false;
    g_quitRequested = false;
}

void RootWindowManagerImpl::RestartAndClearBrowserCache(const QStringList &keep)
{
    if (ZNApplication *app = ZNApplication::instance())
        app->ClearBrowserCache(false, keep);
}

int RootWindowManagerImpl::GetOpenWindowCount() const
{
    // Counts main windows that currently hold no page.
    return int(std::count_if(rootWindows_.begin(), rootWindows_.end(),
                             [](const RootWindowRef &w) { return w->GetWindowKind() == kKindMainWindow && !w->HasPages(); }));
}

void RootWindowManagerImpl::HoldPage(QWidget *page)
{
    // A page is held once, which lets ReleaseHeldPages stop at its first match. The list stores
    // QPointers, which turn null by themselves when a page is deleted elsewhere.
    for (const QPointer<QWidget> &held : heldPages_)
        if (held == page)
            return;
    heldPages_.append(page);
}

void RootWindowManagerImpl::ReleaseHeldPages(QWidget *page)
{
    // With a page given, the page is only forgotten and not closed. A null argument instead closes
    // the pages still held.
    if (page) {
        for (int i = 0; i < heldPages_.size(); ++i) {
            if (heldPages_.at(i) == page) {
                heldPages_.removeAt(i);
                break;
            }
        }
        return;
    }
    // A copy is walked because closing a page may call back into this function and change
    // heldPages_.
    const QList<QPointer<QWidget>> held = heldPages_;
    for (const QPointer<QWidget> &p : held) {
        // The page may have been deleted since it was held, possibly by the closing of an earlier
        // one.
        if (!p)
            continue;
        if (auto *page = qobject_cast<RootPage *>(p.data())) {
            // The download state is settled before close, so that the page's closing code already
            // sees the download as cancelled and no longer running.
            page->SetDownloadCanceled(true);
            page->SetDownloading(false);
        }
        p->close();
    }
}

void RootWindowManagerImpl::BroadcastEvent(QCefEvent *event)
{
    for (const RootWindowRef &w : rootWindows_)
        w->DispatchEvent(event);
}

CefRefPtr<ImageCache> RootWindowManagerImpl::GetImageCache()
{
    // Created on first request; after OnRootWindowDestroyed has dropped it, a later request makes
    // a new one.
    if (!imageCache_)
        imageCache_ = new ImageCacheImpl();
    return imageCache_;
}

CefRefPtr<CefRequestContext> RootWindowManagerImpl::GetRequestContext(RootWindowInterface *)
{
    return GetRequestContext();
}

void RootWindowManagerImpl::OnRootWindowActivated(RootWindowInterface *window)
{
    // Extension hosts never become the active window, and repeated activations of the same window
    // end here.
    if (!window || window->HostsExtension() || window == active_.get())
        return;
    // Remembered separately from active_, so that OpenPageInMainWindow still finds the main window
    // while a pop-up or page window is active.
    if (window->GetWindowKind() == kKindMainWindow)
        lastActiveMain_ = window;
    // Must be set before the notices are shown, because ShowNotification addresses active_.
    active_ = window;
    if (!pendingNotices_.empty() && dynamic_cast<QBaseWindow *>(window->GetWidget())) {
        // The queue is emptied before the first notice is shown, so one that is added meanwhile is
        // kept for later and does not disturb this loop. A window that is no QBaseWindow leaves
        // the queue as it is.
        const auto notices = std::move(pendingNotices_);
        pendingNotices_.clear();
        for (const auto &notice : notices) {
            qInfo() << "RootWindowManagerImpl: notice shown:" << notice.first;
            ShowNotification(notice.first, QString(), nullptr, QString(), nullptr, notice.second);
        }
    }
}

void RootWindowManagerImpl::OnBrowserCreated(RootWindowInterface *, CefRefPtr<CefBrowser>) {}

void RootWindowManagerImpl::OnRootWindowDestroyed(RootWindowInterface *window)
{
    qDebug() << "RootWindowManagerImpl::OnRootWindowDestroyed";
    // Keep the window alive until this function is done with it.
    RootWindowRef keep = window;
    auto it = std::find(rootWindows_.begin(), rootWindows_.end(), keep);
    if (it != rootWindows_.end())
        rootWindows_.erase(it);
    // No successor is chosen: active_ stays null until another window reports its activation or a
    // new one becomes the only one in the list.
    if (active_ == keep)
        active_ = nullptr;
    if (lastActiveMain_ == keep)
        lastActiveMain_ = nullptr;
    for (auto m = modalClosed_.begin(); m != modalClosed_.end(); ++m) {
        if (m->first == window) {
            // The callback is moved out and its entry erased before the call, since it may open
            // another modal window and so change modalClosed_. The iterator is not used after
            // that.
            std::function<void()> closed = std::move(m->second);
            modalClosed_.erase(m);
            if (closed)
                closed();
            break;
        }
    }
    // Releases this function's hold now, so that the window need not outlive the nested event loop
    // below.
    keep = nullptr;
    qDebug() << "RootWindowManagerImpl::OnRootWindowDestroyed"
             << " root_windows_ size:" << rootWindows_.size()
             << "focuse_quit_application:" << focuse_quit_application_
             << "terminate_when_all_windows_closed:" << terminate_when_all_windows_closed_;

    // Ends the process's loop only when no window is left and either a quit was requested here or
    // the manager was created to terminate with its last window.
    if (rootWindows_.empty() && (focuse_quit_application_ || terminate_when_all_windows_closed_)) {
        qDebug() << "RootWindowManagerImpl::CleanupOnUIThread";
        imageCache_ = nullptr;
        qDebug() << "MainContext::Get()->GetCefManager()->quitMessageLoop()";
        // A nested loop keeps events flowing during the pause, 200 ms by default. The timer's
        // function may capture it by reference because exec does not return before that function
        // calls exit.
        QEventLoop loop;
        // The restart tool waits for this browser to end: it ends without the pause.
        QTimer::singleShot(g_restartToolStarted ? 0 : g_quitDelayMs, &loop, [&loop]() {
            if (MainContext *context = MainContext::Get())
                context->QuitMessageLoop();
            if (QCoreApplication *app = QCoreApplication::instance()) {
                // sendEvent delivers synchronously, so an event on the stack is enough. The
                // application receives it after the message loop has been told to quit.
                QEvent quit(static_cast<QEvent::Type>(ZNApplication::kQuitEvent));
                QCoreApplication::sendEvent(app, &quit);
            }
            loop.exit();
        });
        loop.exec();
    }
}
