#pragma once
// Browser and frame as the page code sees them. The render host and the view implement them;
// tests implement them with fakes.

#include "cef_process_message.h"

#include <vector>

class CefV8Context;
class CefDOMVisitor;
class CefBrowser;

class CefFrame : public CefBaseRefCounted {
public:
    virtual bool IsValid() { return true; }
    virtual int64_t GetIdentifier() = 0;
    virtual CefString GetName() { return CefString(); }
    virtual CefString GetURL() { return CefString(); }
    // The origin the engine reported when the frame's document was created ("null" for an opaque
    // one; empty when not known). Not the page's claim.
    virtual CefString GetSecurityOrigin() { return CefString(); }
    virtual bool IsMain() = 0;
    virtual bool IsFocused() { return false; }
    virtual CefRefPtr<CefFrame> GetParent() { return nullptr; }
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    // Render side only: the script context of the frame's current document.
    virtual CefRefPtr<CefV8Context> GetV8Context();
    // Runs the visitor synchronously over the frame's document.
    virtual void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) = 0;
    // Runs script in the frame as soon as its page is free; the result is not reported.
    virtual void ExecuteJavaScript(const CefString &code, const CefString &script_url, int start_line) = 0;
    virtual void LoadURL(const CefString &) {}
    // PID_BROWSER from the render side, PID_RENDERER from the browser side. Delivery is posted.
    virtual void SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) = 0;
};

class CefBrowser : public CefBaseRefCounted {
public:
    virtual bool IsValid() { return true; }
    virtual int GetIdentifier() = 0;
    virtual bool IsSame(CefRefPtr<CefBrowser> that) { return that && that->GetIdentifier() == GetIdentifier(); }
    virtual bool IsPopup() { return false; }
    virtual bool HasDocument() { return GetMainFrame() != nullptr; }
    virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
    virtual CefRefPtr<CefFrame> GetFocusedFrame() { return GetMainFrame(); }
    virtual CefRefPtr<CefFrame> GetFrame(int64_t identifier) = 0;
    virtual size_t GetFrameCount() { std::vector<int64_t> ids; GetFrameIdentifiers(ids); return ids.size(); }
    virtual void GetFrameIdentifiers(std::vector<int64_t> &identifiers) = 0;
    virtual void GetFrameNames(std::vector<CefString> &) {}
};
