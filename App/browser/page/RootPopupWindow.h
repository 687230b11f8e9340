#pragma once
// The browser's own pop-up window: one page view under a read-only address line, with the
// scripting bridge of a page. Its browser events go to RootPopupWindowImpl, which also drives the
// pop-up's part of the root window's close sequence and its zoom keys. Main thread.

#include "BrowserWindowDelegate.h"
#include "QBaseWindow.h"
#include "RootPage.h"

class BrowserInvokeBridge;
class QCefView;
class QLineEdit;
class RootPopupWindow;
class RootWindowInterface;

class RootPopupWindowImpl : public BrowserWindowDelegate, public BrowserWindowCallback {
public:
    RootPopupWindowImpl(RootPopupWindow* owner, RootWindowInterface* rootWindow);

    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    void OnSetAddress(const std::string& url) override;
    void OnSetTitle(const std::string& title) override;
    // A pop-up has no tabs: its new tabs open in a main window.
    void OnCreateNewTab(const std::string& url, bool activate) override;
    void OnNotifyCreatePage(const std::string& url, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                            CefBrowserSettings& settings, bool* handled) override;

    void OnBrowserWindowClosing() override;
    void OnBrowserWindowDestroyed() override;
    bool OnPreKeyEvent(const CefKeyEvent& event, bool* isKeyboardShortcut) override;
    bool OnKeyEvent(const CefKeyEvent& event) override;
    CefRefPtr<CefRequestContext> GetRequestContext() override { return nullptr; }
    bool UsesPopWindow() override { return false; }
    void OnOpenExternalUrl(const std::string&) override {}

    // The zoom level a zoom key gives (the level unchanged when the key is none of them).
    static double ZoomLevelForKey(int type, uint32_t modifiers, int keyCode, double level);

    RootPopupWindow* owner;
    RootWindowInterface* root_window;
    bool closing = false;
    bool window_destroyed = false;
    bool browser_destroyed = false;
};

class RootPopupWindow : public RootPage, public QBaseWindow {
    Q_OBJECT
public:
    RootPopupWindow(CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                    RootWindowInterface* rootWindow, QWidget* parent = nullptr);
    ~RootPopupWindow() override;

    QCefView* view() const { return view_; }
    QLineEdit* addressLine() const { return address_line_; }
    RootPopupWindowImpl* impl() const { return impl_; }
    BrowserInvokeBridge* bridge() const { return bridge_; }

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    BrowserInvokeBridge* bridge_ = nullptr;
    QCefView* view_ = nullptr;
    RootPopupWindowImpl* impl_ = nullptr;
    QLineEdit* address_line_ = nullptr;
};
