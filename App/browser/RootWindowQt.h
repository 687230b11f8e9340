#pragma once
// One top-level browser window: owns its widget (a MainWindow, or a view standing alone as a page
// window, or a pop-up), places it on its screen, shows, hides and closes it, and gives private windows their
// own request context. Reference-counted; always deleted on the main thread. Operations that
// touch the widget run on the main thread and are posted there when called elsewhere.

#include "RootWindowInterface.h"

#include <QPointer>

#include <atomic>
#include <set>
#include <string>

class QWidget;

class RootWindowQt : public RootWindowInterface {
public:
    RootWindowQt();
    ~RootWindowQt() override;

    void Init(RootWindowDelegate *delegate, const RootWindowConfig &config, const CefBrowserSettings &settings) override;
    void InitAsPage(RootWindowDelegate *delegate, const RootWindowConfig &config, const CefBrowserSettings &settings,
                    bool modal) override;
    void InitAsPopup(RootWindowDelegate *delegate, bool withControls, bool usesPopWindow, bool thirdFlag,
                     const CefPopupFeatures &features, CefWindowInfo &windowInfo, CefRefPtr<CefClient> &client,
                     CefBrowserSettings &settings) override;
    void Show(int mode) override;
    void Activate() override;
    void Hide() override;
    void SetBounds(int x, int y, size_t width, size_t height) override;
    void Move(int x, int y) override;
    void Close(bool force) override;
    void OnNativeWindowClosed() override;
    void OnNativeWindowDestroyed() override;
    void OnActivated() override;
    CefRefPtr<CefBrowser> GetBrowser() const override;
    QWidget *GetWidget() const override { return widget_; }
    bool HostsExtension() const override { return hosts_extension_; }
    void LoadUrlOrReload(const std::string &url, const bool &reload_if_same) override;
    void AddWindowPage(const PageOpenRequest &request) override;
    void LoadUrl(const std::string &url) override;
    void NotifyPages(bool value) override;
    void OnAppModeChanged(bool mode) override;
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    CefRefPtr<CefRequestContext> GetRequestContext() override;
    void PlaceWindow(CefRefPtr<RootWindowInterface> source) override;
    bool IsInprivate() const override { return inprivate_; }
    QRect GetGeometry() const override;
    int GetWindowKind() const override { return kind_; }
    bool HasPages() const override;
    bool HasPageByUrl(const QString &url) const override;
    void AddWindowWidget(QWidget *widget, const QIcon &icon, int type) override;
    void OnFirstPageCreated() override {}
    bool IsPopup() const override { return is_popup_; }
    bool UsesPopWindow() const { return uses_pop_window_; }
    bool ThirdFlag() const { return third_flag_; }
    bool WithControls() const override { return with_controls_; }
    bool IsVisible() const override;
    void DispatchEvent(QCefEvent *event) override;
    bool HasBrowserId(int id) const override { return browser_ids_.count(id) > 0; }
    void BringToFront() override;
    int GetWindowId() const override { return window_id_; }
    void SetWindowId(int id) override { window_id_ = id; }

    const CefRect &bounds() const { return bounds_; }
    // Lives at least as long as this window: the window of a private page whose pop-up this is
    // (the pop-up's page is on that window's profile).
    void KeepAlive(RootWindowRef other) { keep_alive_ = std::move(other); }
    std::string inprivateId() const { return inprivate_id_; }
    // The cache folder of a private window (empty before its first request context).
    QString inprivateCachePath() const;

    // A private window's folder name: the creation second, and the window id so that two
    // windows of one second never share it.
    static std::string makeInprivateId(qint64 epochSeconds, int windowId);
    // The folder of a private window's cache below the application data folder.
    static QString inprivateCachePath(const std::string &id);

private:
    void CreateRootWindow(const RootWindowConfig &config);
    void CreatePageWidget(const RootWindowConfig &config, bool modal);
    // Placement of a requested rectangle on the screen of the active window.
    QRect InitialPlacement(const QRect &requested) const;
    void NotifyDestroyedIfDone();
    void CopyConfig(const RootWindowConfig &config);
    // Runs |fn| on the main thread: at once there, posted with a reference on this window elsewhere.
    template <class Fn>
    void RunOnMain(Fn fn);

    RootWindowDelegate *delegate_ = nullptr;
    int32_t window_id_ = 0;
    QPointer<QWidget> widget_;
    bool always_on_top_ = false;
    bool with_controls_ = true;
    bool hosts_extension_ = false;
    bool is_popup_ = false;
    bool uses_pop_window_ = false;
    bool third_flag_ = false;
    CefRect bounds_;
    int32_t browser_kernel_ = 0;
    bool inprivate_ = false;
    bool browser_destroyed_ = false;
    bool window_destroyed_ = false;
    bool page_window_ = false;
    int shown_after_lock_ = 0;  // a page window's show mode, held while the browser is locked
    std::string inprivate_id_;
    std::string current_url_;
    CefRefPtr<CefRequestContext> inprivate_context_;
    int32_t kind_ = kKindNone;
    std::set<int32_t> browser_ids_;
    RootWindowRef keep_alive_;
};
