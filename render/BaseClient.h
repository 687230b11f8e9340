#pragma once
// Base of the page objects that QClient.require hands out (fs, codec): the page's V8 object,
// the handler serving its functions, and the browser and frame of its context. Render thread.

#include "cef_app.h"

class BaseClient : public CefBaseRefCounted {
public:
    BaseClient(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Value> object)
        : object_(object), browser_(browser), frame_(frame) {}
    ~BaseClient() override = default;

    CefRefPtr<CefV8Value> GetObject() const { return object_; }
    CefRefPtr<CefV8Handler> GetHandler() const { return handler_; }
    CefRefPtr<CefBrowser> GetBrowser() const { return browser_; }
    CefRefPtr<CefFrame> GetFrame() const { return frame_; }

protected:
    CefRefPtr<CefV8Value> object_;
    CefRefPtr<CefV8Handler> handler_;
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefFrame> frame_;

    IMPLEMENT_REFCOUNTING(BaseClient);
};
