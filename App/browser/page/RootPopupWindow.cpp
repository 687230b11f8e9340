/*
 * Joins one browser view to a top-level pop-up and carries events between the view, the widget and
 * the root window. The view reports to RootPopupWindowImpl, which updates the address line and
 * title, passes new tabs to PageServices and adjusts zoom. Closing takes two passes: closeEvent
 * asks the browser to close and waits, then the browser's reports set the closing flags and close
 * the widget. Those flags are shared by both classes and keep the root window's final notice from
 * being sent twice.
 */
#include "RootPopupWindow.h"

#include "../RootWindowInterface.h"
#include "BrowserInvokeBridge.h"
#include "PageServices.h"
#include "QCefView.h"

#include <QCloseEvent>
#include <QDebug>
#include <QLineEdit>
#include <QVBoxLayout>

RootPopupWindowImpl::RootPopupWindowImpl(RootPopupWindow* owner, RootWindowInterface* rootWindow)
    : owner(owner), root_window(rootWindow)
{
}

void RootPopupWindowImpl::OnBrowserCreated(CefRefPtr<CefBrowser> browser)
{
    if (root_window)
        root_window->OnBrowserCreated(browser);
}

void RootPopupWindowImpl::OnSetAddress(const std::string& url)
{
    if (owner->addressLine())
        owner->addressLine()->setText(QString::fromStdString(url));
}

void RootPopupWindowImpl::OnSetTitle(const std::string& title)
{
    owner->setWindowTitle(QString::fromStdString(title) + QStringLiteral("-Morvik Korvanta"));
}

void RootPopupWindowImpl::OnCreateNewTab(const std::string& url, bool activate)
{
    // Without a hook the request is dropped.
    if (const auto& open = PageServices::get().openPageInMainWindow)
        open(url, activate);
}

void RootPopupWindowImpl::OnNotifyCreatePage(const std::string&, CefWindowInfo&, CefRefPtr<CefClient>&,
                                             CefBrowserSettings&, bool*)
{
    // Left unhandled: the view asks the root-window manager for a pop-up window of its own.
}

void RootPopupWindowImpl::OnBrowserWindowClosing()
{
    qInfo() << "RootPopupWindowImpl::OnBrowserWindowClosing";
    // Lets the next closeEvent accept instead of asking the browser to close again.
    closing = true;
}

// Runs when the browser is gone, or directly from closeEvent for an embedded pop-up. The first
// call does the work; later ones return at browser_destroyed.
void RootPopupWindowImpl::OnBrowserWindowDestroyed()
{
    qInfo() << "RootPopupWindowImpl::OnBrowserWindowDestroyed" << window_destroyed << browser_destroyed;
    if (browser_destroyed)
        return;
    if (!window_destroyed) {
        // Set before close(), which can re-enter closeEvent. A pop-up with a parent closes that
        // parent rather than itself.
        window_destroyed = true;
        if (QWidget* parent = owner->parentWidget())
            parent->close();
        else
            owner->close();
    }
    browser_destroyed = true;
    qInfo() << "RootPopupWindowImpl::NotifyDestroyedIfDone"
            << ",window_destroyed:" << window_destroyed << ",browser_destroyed:" << browser_destroyed;
    if (window_destroyed && browser_destroyed && root_window)
        root_window->OnNativeWindowDestroyed();
}

// Unlike RootPage, leaves the shortcut flag untouched, so no key is marked here.
bool RootPopupWindowImpl::OnPreKeyEvent(const CefKeyEvent&, bool*)
{
    return false;
}

double RootPopupWindowImpl::ZoomLevelForKey(int type, uint32_t modifiers, int keyCode, double level)
{
    // Acting on key up gives one step per press, however long the key is held.
    if (type != KEYEVENT_KEYUP)
        return level;
    const uint32_t ctrl = EVENTFLAG_CONTROL_DOWN;
    const uint32_t ctrlPad = EVENTFLAG_CONTROL_DOWN | EVENTFLAG_IS_KEY_PAD;
    const bool zoomOut = (modifiers == ctrl && keyCode == 189) || (modifiers == ctrlPad && keyCode == 109);
    const bool zoomIn = (modifiers == ctrlPad && keyCode == 107) || (modifiers == ctrl && keyCode == 187);
    const bool reset = (modifiers == ctrlPad && keyCode == 96) || (modifiers == ctrl && keyCode == 48);
    // The limit is tested before the step: -6 goes to -7, and -7 stays. Zooming in likewise stops
    // at 9.
    if (zoomOut)
        return level > -7.0 ? level - 1 : level;
    if (zoomIn)
        return level < 9.0 ? level + 1 : level;
    if (reset)
        return 0.0;
    return level;
}

bool RootPopupWindowImpl::OnKeyEvent(const CefKeyEvent& event)
{
    QCefView* view = owner->view();
    if (!view)
        return false;
    const double level = view->GetZoomLevel();
    const double next = ZoomLevelForKey(event.type, event.modifiers, event.windows_key_code, level);
    // ModifyZoom takes a difference, not a level: Ctrl+0 at level 3 gives next 0 and passes -3.
    if (next != level)
        view->ModifyZoom(next - level);
    return false;
}

RootPopupWindow::RootPopupWindow(CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                                 CefBrowserSettings& settings, RootWindowInterface* rootWindow, QWidget* parent)
    : RootPage(parent)
{
    // Created before the view, which receives it as a constructor argument; the address line also
    // exists by then, ready for OnSetAddress.
    impl_ = new RootPopupWindowImpl(this, rootWindow);
    setWindowTitle(tr("Korvanta popup"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    setCentralWidget(central);
    address_line_ = new QLineEdit(central);
    address_line_->setReadOnly(true);
    address_line_->setStyleSheet(QStringLiteral("padding-left:10px;border:none;border-bottom:1px solid gray;"));
    layout->addWidget(address_line_);
    view_ = new QCefView(windowInfo, client, settings, impl_, central);
    layout->addWidget(view_);
    view_->AddDelegate(impl_, false);
    bridge_ = new BrowserInvokeBridge(this, view_);
    // Shows the requested address until the browser reports one.
    if (!windowInfo.url.isEmpty())
        address_line_->setText(windowInfo.url);
}

RootPopupWindow::~RootPopupWindow()
{
    qInfo() << "RootPopupWindow::~RootPopupWindow";
    // The view is a child widget and outlives this body, so it must drop its delegate before impl_
    // is deleted, or it would keep a dangling pointer.
    if (view_)
        view_->RemoveDelegate(impl_);
    delete impl_;
    impl_ = nullptr;
    delete bridge_;
    bridge_ = nullptr;
}

bool RootPopupWindow::event(QEvent* e)
{
    // The root window is told first, then the event continues to normal Qt handling.
    if (e->type() == QEvent::WindowActivate && impl_ && impl_->root_window)
        impl_->root_window->OnActivated();
    return RootPage::event(e);
}

void RootPopupWindow::resizeEvent(QResizeEvent* e)
{
    if (view_)
        view_->resizeBrowser(QSize());
    RootPage::resizeEvent(e);
}

void RootPopupWindow::closeEvent(QCloseEvent* e)
{
    // When closeBrowser returns true, the window stays open and a later close finishes the job.
    // Otherwise, or once closing is set, the close goes ahead now.
    if (!impl_->closing && view_ && view_->closeBrowser(false)) {
        // Closes later, once the engine reported closing.
        e->ignore();
        return;
    }
    e->accept();
    if (impl_->root_window) {
        impl_->root_window->OnNativeWindowClosed();
        impl_->window_destroyed = true;
        // A pop-up embedded in a non-window parent completes the sequence here. With
        // window_destroyed already set, the call closes nothing; it sets browser_destroyed and
        // sends OnNativeWindowDestroyed, and a later browser report is ignored.
        if (parentWidget() && !parentWidget()->isWindow())
            impl_->OnBrowserWindowDestroyed();
    }
}
