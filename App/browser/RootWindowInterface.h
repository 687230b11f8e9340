#pragma once
// The operations of a root window and of its delegate, as the browser's windows and the root-window
// manager answer them. The binding's RootWindow carries the thread-safe reference count and routes
// the last release to the main thread (loop::DeleteOnMainThread).

#include "RootWindow.h"
#include "RootWindowConfig.h"
#include "BrowserWindowDelegate.h"

#include <QIcon>
#include <QRect>
#include <QString>

class QWidget;
class QCefEvent;
class RootWindowInterface;

class RootWindowDelegate : public RootWindow::Delegate {
public:
    virtual CefRefPtr<ImageCache> GetImageCache() = 0;
    virtual CefRefPtr<CefRequestContext> GetRequestContext(RootWindowInterface *window) = 0;
    virtual void OnRootWindowDestroyed(RootWindowInterface *window) = 0;
    virtual void OnRootWindowActivated(RootWindowInterface *window) = 0;
    virtual void OnBrowserCreated(RootWindowInterface *window, CefRefPtr<CefBrowser> browser) = 0;
};

class RootWindowInterface : public RootWindow {
public:
    virtual void Init(RootWindowDelegate *delegate, const RootWindowConfig &config, const CefBrowserSettings &settings) = 0;
    virtual void InitAsPage(RootWindowDelegate *delegate, const RootWindowConfig &config,
                            const CefBrowserSettings &settings, bool modal) = 0;
    // A pop-up's window for the page the engine made (|windowInfo| carries it); runs at once.
    virtual void InitAsPopup(RootWindowDelegate *delegate, bool withControls, bool usesPopWindow, bool thirdFlag,
                             const CefPopupFeatures &features, CefWindowInfo &windowInfo,
                             CefRefPtr<CefClient> &client, CefBrowserSettings &settings) = 0;
    virtual void Show(int mode) = 0;
    virtual void Activate() = 0;
    virtual void Hide() = 0;
    virtual void SetBounds(int x, int y, size_t width, size_t height) = 0;
    virtual void Move(int x, int y) = 0;
    virtual void Close(bool force) = 0;
    virtual void OnNativeWindowClosed() = 0;
    virtual void OnNativeWindowDestroyed() = 0;
    virtual void OnActivated() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() const = 0;
    virtual QWidget *GetWidget() const = 0;
    virtual bool HostsExtension() const = 0;
    virtual void LoadUrlOrReload(const std::string &url, const bool &reload_if_same) = 0;
    virtual void AddWindowPage(const PageOpenRequest &request) = 0;
    virtual void LoadUrl(const std::string &url) = 0;
    virtual void NotifyPages(bool value) = 0;
    virtual void OnAppModeChanged(bool mode) = 0;
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser) = 0;
    virtual CefRefPtr<CefRequestContext> GetRequestContext() = 0;
    virtual void PlaceWindow(CefRefPtr<RootWindowInterface> source) = 0;
    virtual bool IsInprivate() const = 0;
    virtual QRect GetGeometry() const = 0;
    virtual int GetWindowKind() const = 0;
    virtual bool HasPages() const = 0;
    virtual bool HasPageByUrl(const QString &url) const = 0;
    virtual void AddWindowWidget(QWidget *widget, const QIcon &icon, int type) = 0;
    virtual void OnFirstPageCreated() = 0;
    virtual bool IsPopup() const = 0;
    virtual bool WithControls() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void DispatchEvent(QCefEvent *event) = 0;
    virtual bool HasBrowserId(int id) const = 0;
    virtual void BringToFront() = 0;

    // The process-wide window id; the manager may impose a fixed one.
    virtual int GetWindowId() const = 0;
    virtual void SetWindowId(int id) = 0;
};

typedef CefRefPtr<RootWindowInterface> RootWindowRef;
