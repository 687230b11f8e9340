#pragma once
// The window layer's interfaces. The browser implements them; a root window is released on the
// main thread through loop::DeleteOnMainThread, whose Destruct the browser defines.

#include "cef_base.h"

#include <functional>

class QString;
class QWidget;

class CefBrowser;
class CefClient;
class CefWindowInfo;
struct CefBrowserSettings;
struct CefPopupFeatures;
class RootWindow;

namespace loop {
struct DeleteOnMainThread {
    static void Destruct(const RootWindow *window);
};
} // namespace loop

class RootWindow : public base::RefCountedThreadSafe<RootWindow, loop::DeleteOnMainThread> {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
    };
    virtual ~RootWindow() = default;
};

class RootWindowManager {
public:
    virtual ~RootWindowManager() = default;
    // A window for a pop-up that no page took: the view asks for one with the page the engine made
    // for it in |windowInfo|. The manager keeps the window (the answer is not a reference); null
    // when no window was made (the view then disposes of the page).
    virtual RootWindow *CreateRootWindowAsPopup(bool withControls, bool useBindingPopWindow, bool flag,
                                                          CefRefPtr<CefBrowser> opener,
                                                          const CefPopupFeatures &popupFeatures,
                                                          CefWindowInfo &windowInfo, CefRefPtr<CefClient> &client,
                                                          CefBrowserSettings &settings) = 0;
    // A page's showModalDialog: |url| in a modal page window over |owner|'s window. |closed| runs
    // once, when that window is gone; false (and |closed| not kept) when none was opened.
    virtual bool ShowModalPageWindow(const QString &url, QWidget *owner, std::function<void()> closed) = 0;
};

class ImageCache : public base::RefCountedThreadSafe<ImageCache> {
public:
    virtual ~ImageCache() = default;
};
