/*
 * Declares the two ends of the query router and the message names that connect them. The render
 * side turns page calls into messages and matches replies to stored callbacks; the browser side
 * passes queries to registered handlers and returns their answers. Each end keeps its own map of
 * open queries, keyed by the id that the render side hands out. The context and browser lifetime
 * calls must reach the routers, as they clear entries that no answer will end.
 */
#pragma once
// Page queries: the render side puts a query function and a cancel function on every window;
// the browser side hands each query to its handlers and carries their answers back.

#include "cef_app.h"

#include <QMutex>

#include <map>
#include <vector>

// Both sides need equal values, since the message names are built from these two.
struct CefMessageRouterConfig {
    CefString js_query_function = "cefQuery";
    CefString js_cancel_function = "cefQueryCancel";
};

// Render thread only.
class CefMessageRouterRendererSide : public CefBaseRefCounted {
public:
    static CefRefPtr<CefMessageRouterRendererSide> Create(const CefMessageRouterConfig &config);

    int GetPendingCount(CefRefPtr<CefBrowser> browser, CefRefPtr<CefV8Context> context);
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message);

    // Called by the page functions.
    int startQuery(CefRefPtr<CefV8Context> context, const CefString &request, bool persistent,
                   CefRefPtr<CefV8Value> onSuccess, CefRefPtr<CefV8Value> onFailure);
    // True only if the query was still open and belongs to this context.
    bool cancelQuery(CefRefPtr<CefV8Context> context, int queryId);

private:
    // What is needed to answer the page later; a null callback means that the page gave none.
    struct Pending {
        CefRefPtr<CefV8Context> context;
        CefRefPtr<CefV8Value> onSuccess;
        CefRefPtr<CefV8Value> onFailure;
        bool persistent = false;
    };
    CefMessageRouterConfig config_;
    std::map<int, Pending> pending_;
    // Starts at 1 because startQuery returns 0 when it could not send.
    int nextId_ = 1;
    IMPLEMENT_REFCOUNTING(CefMessageRouterRendererSide);
};

// Main thread only.
class CefMessageRouterBrowserSide : public CefBaseRefCounted {
public:
    // Answers one query. It may be kept after OnQuery returns and used later, until the query is
    // cancelled or ended.
    class Callback : public CefBaseRefCounted {
    public:
        virtual void Success(const CefString &response) = 0;
        // Ends the query, persistent or not.
        virtual void Failure(int error_code, const CefString &error_message) = 0;
    };
    class Handler {
    public:
        virtual ~Handler() = default;
        // Returning true claims the query and stops the search; false passes it to the next
        // handler.
        virtual bool OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64_t query_id,
                             const CefString &request, bool persistent, CefRefPtr<Callback> callback) = 0;
        // The callback is already silenced when this is called, so it is the place to drop it.
        virtual void OnQueryCanceled(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int64_t) {}
    };

    static CefRefPtr<CefMessageRouterBrowserSide> Create(const CefMessageRouterConfig &config);
    bool AddHandler(Handler *handler, bool first);
    bool RemoveHandler(Handler *handler);
    void CancelPending(CefRefPtr<CefBrowser> browser, Handler *handler);
    int GetPendingCount(CefRefPtr<CefBrowser> browser, Handler *handler);
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message);
    // Without this, entries of a closed browser would stay and keep the router alive through their
    // callbacks.
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) { CancelPending(browser, nullptr); }

    // Message names shared by both sides.
    static QString queryMessage(const CefMessageRouterConfig &c) { return c.js_query_function.toQString() + QStringLiteral("Msg"); }
    static QString cancelMessage(const CefMessageRouterConfig &c) { return c.js_cancel_function.toQString() + QStringLiteral("Msg"); }
    // With the default names the three messages are cefQueryMsg, cefQueryCancelMsg and
    // cefQueryReply.
    static QString replyMessage(const CefMessageRouterConfig &c) { return c.js_query_function.toQString() + QStringLiteral("Reply"); }

private:
    friend class RouterCallback;
    struct Pending {
        CefRefPtr<CefBrowser> browser;
        CefRefPtr<CefFrame> frame;
        // Not owned; a handler must be removed before it is destroyed.
        Handler *handler = nullptr;
        bool persistent = false;
        CefRefPtr<Callback> callback;
    };
    void finish(int64_t id);
    CefMessageRouterConfig config_;
    std::vector<Handler *> handlers_;
    // An entry lives from the arrival of its query until the final answer or a cancel.
    std::map<int64_t, Pending> pending_;
    IMPLEMENT_REFCOUNTING(CefMessageRouterBrowserSide);
};
