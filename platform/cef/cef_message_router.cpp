/*
 * Carries page queries from script to native handlers and brings the answers back. A page call
 * enters through the window functions, becomes an entry in the render side's pending map and
 * leaves as a message holding the query id. The browser side keeps its own entry under that id,
 * offers the query to its handlers in turn and gives them a callback whose answer returns as a
 * reply message. Both maps must drop their entry when a query ends, by a final answer, a cancel or
 * the loss of the document or browser. The id is the only link between them.
 */
#include "cef_message_router.h"

#include <QDebug>

namespace {

// Serves the two window functions of one router.
class RouterFunctions : public CefV8Handler {
public:
    RouterFunctions(CefRefPtr<CefMessageRouterRendererSide> router, CefMessageRouterConfig config)
        : router_(router), config_(std::move(config)) {}

    // Returns true once the name is one of the two configured functions, even for bad arguments,
    // which are reported through exception; false means the name is not handled here.
    bool Execute(const CefString &name, CefRefPtr<CefV8Value>, const CefV8ValueList &arguments,
                 CefRefPtr<CefV8Value> &retval, CefString &exception) override
    {
        CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
        if (name == config_.js_query_function) {
            if (arguments.size() != 1 || !arguments[0]->IsObject()) {
                exception = "Invalid arguments; expecting a single object";
                return true;
            }
            CefRefPtr<CefV8Value> arg = arguments[0];
            // A missing member comes back as an undefined value rather than null, so the type test
            // below also catches a call without a request.
            CefRefPtr<CefV8Value> request = arg->GetValue("request");
            if (!request->IsString()) {
                exception = "Invalid arguments; object member 'request' is required and must have type string";
                return true;
            }
            // An absent callback becomes null and an explicit undefined is let through, so both
            // mean that the page does not want that answer; null or a number given as a callback
            // is refused.
            CefRefPtr<CefV8Value> onSuccess = arg->HasValue("onSuccess") ? arg->GetValue("onSuccess") : nullptr;
            CefRefPtr<CefV8Value> onFailure = arg->HasValue("onFailure") ? arg->GetValue("onFailure") : nullptr;
            if ((onSuccess && !onSuccess->IsFunction() && !onSuccess->IsUndefined())
                || (onFailure && !onFailure->IsFunction() && !onFailure->IsUndefined())) {
                exception = "Invalid arguments; object members 'onSuccess' and 'onFailure' must have type function";
                return true;
            }
            // A persistent query needs a real boolean true; a missing member or the number 1 gives
            // an ordinary query with one answer.
            CefRefPtr<CefV8Value> persistent = arg->GetValue("persistent");
            const int id = router_->startQuery(context, request->GetStringValue(),
                                               persistent->IsBool() && persistent->GetBoolValue(),
                                               onSuccess && onSuccess->IsFunction() ? onSuccess : nullptr,
                                               onFailure && onFailure->IsFunction() ? onFailure : nullptr);
            retval = CefV8Value::CreateInt(id);
            return true;
        }
        if (name == config_.js_cancel_function) {
            // IsInt goes by value, so 3 and 3.0 are accepted while 3.5 or "3" is refused.
            if (arguments.size() != 1 || !arguments[0]->IsInt()) {
                exception = "Invalid arguments; expecting a single integer";
                return true;
            }
            retval = CefV8Value::CreateBool(router_->cancelQuery(context, arguments[0]->GetIntValue()));
            return true;
        }
        return false;
    }

private:
    CefRefPtr<CefMessageRouterRendererSide> router_;
    CefMessageRouterConfig config_;
    IMPLEMENT_REFCOUNTING(RouterFunctions);
};

} // namespace

CefRefPtr<CefMessageRouterRendererSide> CefMessageRouterRendererSide::Create(const CefMessageRouterConfig &config)
{
    CefRefPtr<CefMessageRouterRendererSide> r = new CefMessageRouterRendererSide;
    r->config_ = config;
    return r;
}

// A null context counts the queries of all contexts; the browser argument has no effect on the
// result.
int CefMessageRouterRendererSide::GetPendingCount(CefRefPtr<CefBrowser>, CefRefPtr<CefV8Context> context)
{
    int n = 0;
    for (const auto &p : pending_)
        if (!context || p.second.context == context)
            ++n;
    return n;
}

void CefMessageRouterRendererSide::OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                    CefRefPtr<CefV8Context> context)
{
    if (!context || !context->GetGlobal())
        return;
    // The handler holds the router; the context drops its global when the document goes.
    CefRefPtr<CefV8Handler> fns = new RouterFunctions(this, config_);
    // SetValue refuses to replace a read-only property, so a second call for the same context
    // leaves the functions that were installed first.
    const auto attr = CefV8PropertyAttribute(V8_PROPERTY_ATTRIBUTE_READONLY | V8_PROPERTY_ATTRIBUTE_DONTENUM
                                             | V8_PROPERTY_ATTRIBUTE_DONTDELETE);
    context->GetGlobal()->SetValue(config_.js_query_function, CefV8Value::CreateFunction(config_.js_query_function, fns), attr);
    context->GetGlobal()->SetValue(config_.js_cancel_function, CefV8Value::CreateFunction(config_.js_cancel_function, fns), attr);
}

void CefMessageRouterRendererSide::OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                                                     CefRefPtr<CefV8Context> context)
{
    // Both branches move the iterator themselves, because erase invalidates the one it is given
    // and returns the next.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.context == context) {
            // Without a frame there is no way to send the cancel, but the entry still goes, so no
            // callback of the released context stays held.
            if (frame) {
                CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(CefMessageRouterBrowserSide::cancelMessage(config_));
                m->GetArgumentList()->SetInt(0, it->first);
                frame->SendProcessMessage(PID_BROWSER, m);
            }
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

int CefMessageRouterRendererSide::startQuery(CefRefPtr<CefV8Context> context, const CefString &request, bool persistent,
                                             CefRefPtr<CefV8Value> onSuccess, CefRefPtr<CefV8Value> onFailure)
{
    // Id 0 means that nothing was stored or sent; real ids start at 1.
    if (!context || !context->GetFrame())
        return 0;
    const int id = nextId_++;
    // Stored before the message is sent, so that the entry exists whenever the reply comes in.
    pending_[id] = Pending{context, onSuccess, onFailure, persistent};
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(CefMessageRouterBrowserSide::queryMessage(config_));
    CefRefPtr<CefListValue> a = m->GetArgumentList();
    a->SetInt(0, id);
    a->SetString(1, request);
    a->SetBool(2, persistent);
    context->GetFrame()->SendProcessMessage(PID_BROWSER, m);
    return id;
}

// A query can be cancelled only from the context that started it; an unknown, finished or foreign
// id gives false and sends nothing.
bool CefMessageRouterRendererSide::cancelQuery(CefRefPtr<CefV8Context> context, int queryId)
{
    auto it = pending_.find(queryId);
    if (it == pending_.end() || it->second.context != context)
        return false;
    // Neither callback runs on a cancel, and a reply already on its way finds no entry and is
    // dropped.
    pending_.erase(it);
    if (context && context->GetFrame()) {
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(CefMessageRouterBrowserSide::cancelMessage(config_));
        m->GetArgumentList()->SetInt(0, queryId);
        context->GetFrame()->SendProcessMessage(PID_BROWSER, m);
    }
    return true;
}

bool CefMessageRouterRendererSide::OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId,
                                                            CefRefPtr<CefProcessMessage> message)
{
    if (!message || message->GetName().toQString() != CefMessageRouterBrowserSide::replyMessage(config_))
        return false;
    CefRefPtr<CefListValue> a = message->GetArgumentList();
    auto it = pending_.find(a->GetInt(0));
    // The message was a reply meant for this router, so it counts as handled although its query is
    // gone.
    if (it == pending_.end())
        return true;
    // Copied because the erase below destroys the entry, while its context and callbacks are still
    // needed for the call.
    Pending p = it->second;
    const bool success = a->GetBool(1);
    // A failure ends any query, a success only an ordinary one. A persistent query answered with
    // success three times and then a failure runs onSuccess three times and onFailure once.
    if (!success || !p.persistent)
        pending_.erase(it);
    if (success && p.onSuccess) {
        p.onSuccess->ExecuteFunctionWithContext(p.context, nullptr, {CefV8Value::CreateString(a->GetString(2))});
    } else if (!success && p.onFailure) {
        p.onFailure->ExecuteFunctionWithContext(p.context, nullptr,
                                                {CefV8Value::CreateInt(a->GetInt(3)), CefV8Value::CreateString(a->GetString(4))});
    }
    return true;
}

class RouterCallback : public CefMessageRouterBrowserSide::Callback {
public:
    RouterCallback(CefRefPtr<CefMessageRouterBrowserSide> router, int64_t id, CefRefPtr<CefFrame> frame, bool persistent)
        : router_(router), id_(id), frame_(frame), persistent_(persistent) {}

    // Can be called repeatedly for a persistent query; for an ordinary one the first call ends it
    // and later calls do nothing.
    void Success(const CefString &response) override
    {
        if (done_)
            return;
        send(true, response, 0, CefString());
        if (!persistent_)
            end();
    }
    void Failure(int error_code, const CefString &error_message) override
    {
        if (done_)
            return;
        send(false, CefString(), error_code, error_message);
        end();
    }
    // Silences the callback without sending a reply. Dropping the router also breaks the ownership
    // loop in which the router's pending entry holds the callback and the callback holds the
    // router.
    void detach() { done_ = true; router_ = nullptr; }

private:
    void send(bool ok, const CefString &response, int code, const CefString &msg)
    {
        if (!frame_ || !router_)
            return;
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(CefMessageRouterBrowserSide::replyMessage(router_->config_));
        CefRefPtr<CefListValue> a = m->GetArgumentList();
        // The order of the five fields is shared with the render side: id, success flag, response,
        // error code, error text. It reads the response on success and the last two on failure.
        a->SetInt(0, int(id_));
        a->SetBool(1, ok);
        a->SetString(2, response);
        a->SetInt(3, code);
        a->SetString(4, msg);
        frame_->SendProcessMessage(PID_RENDERER, m);
    }
    void end()
    {
        done_ = true;
        if (router_) {
            // The local reference keeps the router alive through finish after the member is
            // cleared. finish drops the entry's reference to this callback, so no member may be
            // used after that call.
            CefRefPtr<CefMessageRouterBrowserSide> r = router_;
            router_ = nullptr;
            r->finish(id_);
        }
    }

    CefRefPtr<CefMessageRouterBrowserSide> router_;
    int64_t id_;
    CefRefPtr<CefFrame> frame_;
    bool persistent_;
    bool done_ = false;
    IMPLEMENT_REFCOUNTING(RouterCallback);
};

CefRefPtr<CefMessageRouterBrowserSide> CefMessageRouterBrowserSide::Create(const CefMessageRouterConfig &config)
{
    CefRefPtr<CefMessageRouterBrowserSide> r = new CefMessageRouterBrowserSide;
    r->config_ = config;
    return r;
}

// Handlers are asked in list order, so first puts this one ahead of those already there. Adding
// the same handler twice gives false and leaves its place unchanged.
bool CefMessageRouterBrowserSide::AddHandler(Handler *handler, bool first)
{
    for (Handler *h : handlers_)
        if (h == handler)
            return false;
    if (first)
        handlers_.insert(handlers_.begin(), handler);
    else
        handlers_.push_back(handler);
    return true;
}

bool CefMessageRouterBrowserSide::RemoveHandler(Handler *handler)
{
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
        if (*it == handler) {
            handlers_.erase(it);
            // The handler is told of each of its open queries here, so it must still exist while
            // it is being removed.
            CancelPending(nullptr, handler);
            return true;
        }
    }
    return false;
}

void CefMessageRouterBrowserSide::CancelPending(CefRefPtr<CefBrowser> browser, Handler *handler)
{
    for (auto it = pending_.begin(); it != pending_.end();) {
        Pending &p = it->second;
        // A null browser or null handler matches everything; with both null, all pending queries
        // are cancelled.
        if ((!browser || (p.browser && p.browser->IsSame(browser))) && (!handler || p.handler == handler)) {
            // Detached before the handler is told, so an answer given from inside OnQueryCanceled
            // is not sent.
            static_cast<RouterCallback *>(p.callback.get())->detach();
            if (p.handler)
                p.handler->OnQueryCanceled(p.browser, p.frame, it->first);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

int CefMessageRouterBrowserSide::GetPendingCount(CefRefPtr<CefBrowser> browser, Handler *handler)
{
    int n = 0;
    for (const auto &p : pending_)
        if ((!browser || (p.second.browser && p.second.browser->IsSame(browser))) && (!handler || p.second.handler == handler))
            ++n;
    return n;
}

void CefMessageRouterBrowserSide::finish(int64_t id) { pending_.erase(id); }

bool CefMessageRouterBrowserSide::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                           CefProcessId, CefRefPtr<CefProcessMessage> message)
{
    if (!message)
        return false;
    const QString name = message->GetName().toQString();
    CefRefPtr<CefListValue> a = message->GetArgumentList();
    if (name == cancelMessage(config_)) {
        auto it = pending_.find(a->GetInt(0));
        if (it != pending_.end()) {
            // The copy keeps browser, frame and callback usable after the erase; the handler is
            // told only when the query no longer counts as pending.
            Pending p = it->second;
            pending_.erase(it);
            static_cast<RouterCallback *>(p.callback.get())->detach();
            if (p.handler)
                p.handler->OnQueryCanceled(p.browser, p.frame, a->GetInt(0));
        }
        return true;
    }
    if (name != queryMessage(config_))
        return false;
    const int64_t id = a->GetInt(0);
    const bool persistent = a->GetBool(2);
    CefRefPtr<RouterCallback> cb = new RouterCallback(this, id, frame, persistent);
    // Stored before any handler runs, because a handler may answer inside OnQuery. finish must
    // then find the entry, which would otherwise be added after its query had ended.
    pending_[id] = Pending{browser, frame, nullptr, persistent, cb.get()};
    // The loop runs over a copy, so that a handler list changed from inside OnQuery does not
    // invalidate it. A handler added meanwhile is not asked about this query.
    const std::vector<Handler *> handlers = handlers_;
    for (Handler *h : handlers) {
        // Looked up again on each round since the previous handler may have ended the query. The
        // handler is recorded before it is asked, so that a cancel during OnQuery reaches it.
        auto it = pending_.find(id);
        if (it != pending_.end())
            it->second.handler = h;
        if (h->OnQuery(browser, frame, id, a->GetString(1), persistent, cb.get()))
            return true;
    }
    // Nobody took it: the page hears of it.
    pending_.erase(id);
    // Does nothing if a handler answered for good and still returned false, because the callback
    // is then done.
    cb->Failure(-1, "Unhandled request");
    return true;
}
