#pragma once
// What a view reports about its browser (delegate) and what it asks of its owner (callback).
// Both are called on the main thread; every body here does nothing.

#include "CefKeyEvent.h"
#include "DownLoadItemInfo.h"
#include "QCefQuery.h"
#include "cef_browser.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QVariantList>

class QWebEnginePage;
class QWebEngineProfile;

// What a pop-up carries until a view adopts it.
struct CefPopupFeatures {
    int x = 0, xSet = 0, y = 0, ySet = 0, width = 0, widthSet = 0, height = 0, heightSet = 0;
};

class CefWindowInfo {
public:
    QRect bounds;
    QString url;
    CefPopupFeatures features;
    // The page the engine made for the pop-up; a view made from this info adopts it.
    QPointer<QWebEnginePage> popupPage;
};

class CefClient : public CefBaseRefCounted {
    IMPLEMENT_REFCOUNTING(CefClient);
};

struct CefBrowserSettings {};

// A request context: the profile that pages made with it share.
class CefRequestContext : public CefBaseRefCounted {
public:
    explicit CefRequestContext(QWebEngineProfile *profile) : profile_(profile) {}
    QWebEngineProfile *profile() const { return profile_; }
    bool IsGlobal() const;

private:
    QWebEngineProfile *profile_;
    IMPLEMENT_REFCOUNTING(CefRequestContext);
};

enum cef_transition_type_t { TT_LINK = 0, TT_EXPLICIT = 1, TT_RELOAD = 8, TT_FORWARD_BACK_FLAG = 0x01000000 };

class BrowserWindowDelegate {
public:
    virtual ~BrowserWindowDelegate() = default;
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser>) {}
    virtual void OnSetAddress(const std::string &) {}
    virtual void OnSetTitle(const std::string &) {}
    virtual void OnSetFullscreen(bool) {}
    virtual void OnAutoResize(const CefSize &) {}
    virtual void OnSetLoadingState(bool /*isLoading*/, bool /*canGoBack*/, bool /*canGoForward*/) {}
    virtual void OnLoadingProgress(double) {}
    virtual void OnStatusMessage(const std::string &) {}
    virtual void OnCreateNewTab(const std::string & /*url*/, bool /*activate*/) {}
    virtual void OnBrowserLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_transition_type_t) {}
    // |httpStatusCode| is 200 when the load succeeded and -1 when it failed.
    virtual void OnBrowserLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int /*httpStatusCode*/) {}
    virtual void OnBrowserLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const std::string & /*url*/) {}
    virtual void OnFaviconChanged(const QImage &, const std::string & /*iconUrl*/) {}
    virtual void OnGotFocus() {}
    virtual void OnSetClipboardText(const std::string &) {}
    virtual void OnFindResult(int /*count*/, int /*activeMatchOrdinal*/) {}
    virtual void OnBeforeDownload(const DownLoadItemInfo &, const std::string & /*suggestedName*/,
                                  CefRefPtr<CefBeforeDownloadCallback>) {}
    virtual void OnDownloadUpdated(const DownLoadItemInfo &, CefRefPtr<CefDownloadItemCallback>) {}
    // A pop-up: set |handled| when a view was made from |windowInfo|; otherwise the view opens
    // it in a pop-up window of its own.
    virtual void OnNotifyCreatePage(const std::string & /*url*/, CefWindowInfo & /*windowInfo*/,
                                    CefRefPtr<CefClient> & /*client*/, CefBrowserSettings & /*settings*/,
                                    bool * /*handled*/) {}
    // A page's QClient call: the method is the first argument for invokeMethod and exec, the
    // function's own name otherwise.
    virtual void OnInvokeMethodNotify(int /*browserId*/, int64_t /*frameId*/, const QString & /*functionName*/,
                                      const QString & /*method*/, const QVariantList & /*arguments*/) {}
    // Whether OnInvokeMethodNotify takes this call without opening a window or dialog, navigating
    // or calling into the page engine: the call may then be handed over while the page's script
    // still waits for it to return. A delegate that does nothing with calls keeps the default.
    virtual bool TakesInvokeAtOnce(int64_t /*frameId*/, const QString & /*functionName*/, const QString & /*method*/,
                                   const QVariantList & /*arguments*/)
    {
        return true;
    }
    virtual void OnProcessQueryRequest(const QCefQuery &) {}
    // Any other message from a page's render side; true when taken.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefProcessMessage>)
    {
        return false;
    }
    virtual void OnConsoleMessage(const std::string & /*message*/, int /*level*/) {}
    virtual void OnRenderProcessTerminated(int /*status*/) {}
    // The page's render process ended again soon after the last one and the page stays as it is
    // (not reloaded by itself) until the user reloads it.
    virtual void OnPageCrashed() {}
    virtual void OnContextReleased(int /*browserId*/, int64_t /*frameId*/) {}
};

class BrowserWindowCallback {
public:
    virtual ~BrowserWindowCallback() = default;
    // The browser starts closing; the owner closes its widget later.
    virtual void OnBrowserWindowClosing() {}
    // The browser is gone; the view may be deleted now.
    virtual void OnBrowserWindowDestroyed() {}
    // Before the page sees the key; true consumes it. Set |isKeyboardShortcut| to get the key
    // back in OnKeyEvent when the page leaves it unhandled.
    virtual bool OnPreKeyEvent(const CefKeyEvent &, bool * /*isKeyboardShortcut*/) { return false; }
    virtual bool OnKeyEvent(const CefKeyEvent &) { return false; }
    virtual CefRefPtr<CefRequestContext> GetRequestContext() { return nullptr; }
    virtual bool UsesPopWindow() { return false; }
    // An address of a scheme the engine cannot open.
    virtual void OnOpenExternalUrl(const std::string &) {}
};
