#pragma once
// Keeps the process's root windows: creates, finds, activates and closes them, routes URLs opened
// from outside a page, hands out request contexts and runs the quit sequence that closes every
// window before the engine's loop ends. Owned by MainContextImpl; main thread (the operations
// that may be called elsewhere post themselves there).

#include "RootWindowInterface.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

class RootWindowManagerImpl : public RootWindowManager, public RootWindowDelegate {
public:
    explicit RootWindowManagerImpl(bool terminateWhenAllWindowsClosed);
    ~RootWindowManagerImpl() override;

    // Request context for a new browser.
    CefRefPtr<CefRequestContext> GetRequestContext();
    RootWindowRef CreateRootWindow(const RootWindowConfig &config);
    RootWindowRef AddWindowWidget(QWidget *widget, const QIcon &icon, int type);
    RootWindowRef OpenPageInActiveWindow(const PageOpenRequest &request);
    RootWindowRef CreatePageWindow(const RootWindowConfig &config, bool modal);
    // A window of its own for a pop-up a page asked for (window kind 3).
    RootWindow *CreateRootWindowAsPopup(bool withControls, bool useBindingPopWindow, bool flag,
                                                  CefRefPtr<CefBrowser> opener, const CefPopupFeatures &popupFeatures,
                                                  CefWindowInfo &windowInfo, CefRefPtr<CefClient> &client,
                                                  CefBrowserSettings &settings) override;
    bool ShowModalPageWindow(const QString &url, QWidget *owner, std::function<void()> closed) override;
    // A new tab asked for by a window without tabs (a page window or a pop-up): it opens in the
    // last active main window, or in a new main window when there is none.
    RootWindowRef OpenPageInMainWindow(const std::string &url, bool activate);
    bool HasPageByUrl(const QString &url) const;
    RootWindowRef GetRootWindowForBrowser(int browserId) const;
    RootWindowRef GetActiveRootWindow() const { return active_; }
    // selector 8: with_controls, 16: in-private.
    RootWindowRef FindRootWindowByFlag(int selector, bool value) const;
    // "Last" means the most recently created.
    RootWindowRef GetLastRootWindow() const;
    int GetMainWindowCount() const;
    RootWindowRef GetLastMainWindow() const;
    RootWindowRef GetLastActiveMainWindow() const { return lastActiveMain_; }
    CefRefPtr<CefBrowser> GetActiveBrowser() const;
    void CloseAllWindows(bool force);
    void CloseAllInprivateWindows();
    int GetInprivateWindowCount() const;
    RootWindowRef GetRootWindowById(int id) const;
    std::vector<RootWindowRef> GetRootWindows() const { return rootWindows_; }
    int OpenUrl(const QString &url, int windowId, const QRect &rect, int browserKernel, int flags);
    void ActivateRootWindow(int id);
    // A new context for a private window: off the record (nothing reaches the disk).
    CefRefPtr<CefRequestContext> CreateRequestContext(const QString &cachePath);
    void LoadUrl(const std::string &url);
    void OnAppModeChanged(bool mode);
    void NotifyPages(bool value);
    // The watermark switch changed: every window hands it to its pages, which apply the watermark
    // settings at their next load.
    void NotifyWatermarkChanged(bool enabled) { NotifyPages(enabled); }
    bool QuitApplication();
    // The user kept the browser open at the close question: the quit in progress ends there.
    void CancelQuit();
    void RestartAndClearBrowserCache(const QStringList &keep);
    int GetOpenWindowCount() const;
    void HoldPage(QWidget *page);
    void ReleaseHeldPages(QWidget *page);
    int HeldPageCount() const { return heldPages_.size(); }
    void BroadcastEvent(QCefEvent *event);
    // The active window's notice (nothing without an active window).
    void ShowNotification(const QString &message, const QString &firstLabel, std::function<void()> firstAction,
                          const QString &secondLabel, std::function<void()> secondAction, int kind);
    // A notice without actions, for something the user must hear of even when it happens before a
    // window is active (at start-up): shown in the active window, else in the first one activated.
    void ShowNoticeWhenActive(const QString &message, int kind);
    void SetImeEnabled(bool enabled);

    // RootWindowDelegate
    CefRefPtr<ImageCache> GetImageCache() override;
    CefRefPtr<CefRequestContext> GetRequestContext(RootWindowInterface *window) override;
    void OnRootWindowDestroyed(RootWindowInterface *window) override;
    void OnRootWindowActivated(RootWindowInterface *window) override;
    void OnBrowserCreated(RootWindowInterface *window, CefRefPtr<CefBrowser> browser) override;

    bool quitRequested() const { return focuse_quit_application_; }
    bool terminateWhenAllWindowsClosed() const { return terminate_when_all_windows_closed_; }

    // Test hooks: what CreateRootWindow and CreatePageWindow build (default RootWindowQt), and the
    // pause between the last window's end and the quit event (default 200 ms).
    using WindowFactory = std::function<RootWindowInterface *()>;
    static void SetWindowFactoryForTest(WindowFactory factory);
    static void SetQuitDelayForTest(int ms);

private:
    void InstallPageCallHooks();
    RootWindowInterface *NewWindow() const;
    void OnRootWindowCreated(RootWindowRef window);

    bool terminate_when_all_windows_closed_;
    bool request_context_per_browser_ = false;
    bool request_context_shared_cache_ = false;
    bool focuse_quit_application_ = false;
    // In creation order.
    std::vector<RootWindowRef> rootWindows_;
    RootWindowRef active_;
    RootWindowRef lastActiveMain_;
    std::vector<std::pair<QString, int>> pendingNotices_;
    CefRefPtr<ImageCache> imageCache_;
    CefRefPtr<CefRequestContext> sharedContext_;
    QList<QPointer<QWidget>> heldPages_;
    // Modal page windows and what runs when each is gone.
    std::vector<std::pair<RootWindowInterface *, std::function<void()>>> modalClosed_;
};
