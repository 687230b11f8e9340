/*
 * Stands in for a root window in widget tests by implementing the interface with empty bodies, so
 * no real top-level window is needed. Closed, destroyed and activated notices each add one to a
 * public counter that a test reads directly. Queries give fixed answers: no browser, widget or
 * request context, no pages, yet a visible pop-up with controls. Calls do not affect one another,
 * so SetWindowId leaves GetWindowId at 7.
 */
#pragma once
// A root window that only counts what its widget tells it (closed, destroyed, activated).

#include "RootWindowInterface.h"

class FakeRootWindow : public RootWindowInterface {
public:
    void Init(RootWindowDelegate*, const RootWindowConfig&, const CefBrowserSettings&) override {}
    void InitAsPage(RootWindowDelegate*, const RootWindowConfig&, const CefBrowserSettings&, bool) override {}
    void InitAsPopup(RootWindowDelegate*, bool, bool, bool, const CefPopupFeatures&, CefWindowInfo&,
                     CefRefPtr<CefClient>&, CefBrowserSettings&) override {}
    void Show(int) override {}
    void Activate() override {}
    void Hide() override {}
    void SetBounds(int, int, size_t, size_t) override {}
    void Move(int, int) override {}
    void Close(bool) override {}
    // A count rather than a flag, so a test can tell one notice from two; the pop-up test in
    // tst_page.cpp expects exactly one of each after a close.
    void OnNativeWindowClosed() override { ++closed; }
    void OnNativeWindowDestroyed() override { ++destroyed; }
    void OnActivated() override { ++activated; }
    CefRefPtr<CefBrowser> GetBrowser() const override { return nullptr; }
    QWidget* GetWidget() const override { return nullptr; }
    bool HostsExtension() const override { return false; }
    void LoadUrlOrReload(const std::string&, const bool&) override {}
    void AddWindowPage(const PageOpenRequest&) override {}
    void LoadUrl(const std::string&) override {}
    void NotifyPages(bool) override {}
    void OnAppModeChanged(bool) override {}
    void OnBrowserCreated(CefRefPtr<CefBrowser>) override {}
    CefRefPtr<CefRequestContext> GetRequestContext() override { return nullptr; }
    void PlaceWindow(CefRefPtr<RootWindowInterface>) override {}
    bool IsInprivate() const override { return false; }
    QRect GetGeometry() const override { return QRect(); }
    int GetWindowKind() const override { return 3; }
    bool HasPages() const override { return false; }
    bool HasPageByUrl(const QString&) const override { return false; }
    void AddWindowWidget(QWidget*, const QIcon&, int) override {}
    void OnFirstPageCreated() override {}
    bool IsPopup() const override { return true; }
    bool WithControls() const override { return true; }
    bool IsVisible() const override { return true; }
    void DispatchEvent(QCefEvent*) override {}
    bool HasBrowserId(int) const override { return false; }
    void BringToFront() override {}
    int GetWindowId() const override { return 7; }
    void SetWindowId(int) override {}

    // The counters start at zero with the object and nothing here resets them, so a test that
    // needs clean counts takes a new window.
    int closed = 0;
    int destroyed = 0;
    int activated = 0;
};
