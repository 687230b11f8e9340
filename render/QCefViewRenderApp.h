/*
 * Declares the application object together with the interface its delegates implement. Each CEF
 * callback has a twin in the delegate interface that also gets the application as its first
 * argument, so a delegate needs no pointer back to it. The application is its own render-process
 * handler, which is why the two CEF roles share a single count and lifetime. The delegates are
 * held by reference and released with the application.
 */
#pragma once
// Application object and render-process handler of render processes. Passes every
// render-process event to its render delegates, then reports to the browser when a frame's
// script context ends, where the keyboard focus went (for the password handling), and answers
// the browser's DOM-visit and selection-text requests. Runs on the render thread.

#include "ClientApp.h"

#include <set>

// Must be created with new and held in a CefRefPtr, since the last Release deletes it.
class QCefViewRenderApp : public ClientApp, public CefRenderProcessHandler {
public:
    // One render delegate: gets every render-process event, the app first.
    class RenderDelegate : public CefBaseRefCounted {
    public:
        // The place to make what later contexts need, as CEF calls it before any script context
        // exists.
        virtual void OnWebKitInitialized(CefRefPtr<QCefViewRenderApp> app);
        virtual void OnBrowserCreated(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefDictionaryValue> extra_info);
        virtual void OnBrowserDestroyed(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser);
        // Null means no handler from this delegate; the application returns the first one that is
        // not null.
        virtual CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<QCefViewRenderApp> app);
        virtual void OnContextCreated(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
        // The last chance to drop references tied to the context; the application tells the
        // browser only after every delegate has returned.
        virtual void OnContextReleased(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
        virtual void OnUncaughtException(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                                         CefRefPtr<CefV8Exception> exception, CefRefPtr<CefV8StackTrace> stackTrace);
        virtual void OnFocusedNodeChanged(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser,
                                          CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node);
        // Returning true claims the message and keeps it from the delegates that come later in the
        // set.
        virtual bool OnProcessMessageReceived(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser,
                                              CefRefPtr<CefFrame> frame, CefProcessId source_process,
                                              CefRefPtr<CefProcessMessage> message);
        // Whether OnProcessMessageReceived passes over or takes |message| without waiting.
        virtual bool TakesWithoutWaiting(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message);
    };
    // Ordered by pointer, so adding the same delegate twice keeps one entry. Each entry holds a
    // reference.
    typedef std::set<CefRefPtr<RenderDelegate>> DelegateSet;

    QCefViewRenderApp();
    ~QCefViewRenderApp() override;

    // CefApp
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

    // CefRenderProcessHandler
    void OnWebKitInitialized() override;
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue> extra_info) override;
    void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
    CefRefPtr<CefLoadHandler> GetLoadHandler() override;
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;
    void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                             CefRefPtr<CefV8StackTrace> stackTrace) override;
    void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefDOMNode> node) override;
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefProcessId source_process, CefRefPtr<CefProcessMessage> message) override;
    // An override here has to follow OnProcessMessageReceived: a new message answered by the
    // application itself needs its exception in this method too.
    bool TakesWithoutWaiting(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefProcessMessage> message) override;

    // A read-only view; the set is filled in the constructor and not changed afterwards, so the
    // handlers can go through it freely.
    const DelegateSet &delegates() const { return delegates_; }

    // One reference count for both bases.
    void AddRef() const override { ref_count_.AddRef(); }
    bool Release() const override
    {
        // True only for the last reference. The object is gone after the delete, so no member may
        // be touched from there on.
        if (ref_count_.Release()) {
            delete this;
            return true;
        }
        return false;
    }
    bool HasOneRef() const override { return ref_count_.HasOneRef(); }
    bool HasAtLeastOneRef() const override { return ref_count_.HasAtLeastOneRef(); }

private:
    DelegateSet delegates_;
    // Starts at zero; the first CefRefPtr that takes the object brings it to one.
    CefRefCount ref_count_;
    DISALLOW_COPY_AND_ASSIGN(QCefViewRenderApp);
};
