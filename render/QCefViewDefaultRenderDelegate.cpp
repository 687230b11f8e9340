/*
 * Gives script contexts their page clients and builds the synchronous call function those clients
 * use. OnContextCreated wraps the raw call first in WithTimeout and then in GateForTrust, so a
 * refused call never starts a worker thread. Clients are kept by browser id and frame id: browser
 * events look them up there, and OnContextReleased takes them out. The delegate owns the
 * shared-memory object and the call functions reach it through a weak pointer, while g_live lets a
 * Qt post routine drop it in the delegates still alive.
 */
#include "QCefViewDefaultRenderDelegate.h"

#include "TrustedOrigins.h"
#include "ZNSharedMemoryCallback.h"

#include <QDebug>

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace QCefViewDefaultRenderDelegate {

namespace {

// Read at each call made with a timeout of 0, so a new value also reaches functions that already
// exist.
std::atomic<int> g_callTimeoutMs{35000};
// Guards both test hooks below. They are copied out under it and used after it is released.
QMutex g_testCallMutex;
QCefClient::CallFunction g_testCall;
QStringList g_testShmNames;

// The shared-memory objects go with the application object, before the statics of the layers
// below them do: a delegate is held until the very end of the process.
QMutex g_liveMutex;
// Bare pointers: the constructor adds and the destructor removes, so a delegate must take itself
// out before it dies.
std::set<RenderDelegate *> g_live;

// Keeps g_liveMutex for the whole round, so no delegate can go away midway. The mutex is not
// recursive: ReleaseSharedMemory must not make or destroy a delegate.
void releaseSharedMemory()
{
    QMutexLocker lock(&g_liveMutex);
    for (RenderDelegate *d : g_live)
        d->ReleaseSharedMemory();
}

// Held by the waiting thread and the worker through a shared_ptr, so a late answer still has a
// place to go after the waiter has left. The mutex guards both finished and reply.
struct PendingCall {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QString reply;
};

} // namespace

int CallTimeoutMs() { return g_callTimeoutMs; }
void SetCallTimeoutForTesting(int ms) { g_callTimeoutMs = ms; }

QCefClient::CallFunction WithTimeout(QCefClient::CallFunction call, int timeoutMs)
{
    // An empty function stays empty; wrapped, it would look callable and fail only on the worker
    // thread.
    if (!call)
        return call;
    return [call, timeoutMs](CefRefPtr<CefProcessMessage> message) -> QString {
        auto pending = std::make_shared<PendingCall>();
        // With timeoutMs 200 the limit is 200 ms; with 0 or less it is CallTimeoutMs() at the time
        // of the call, 35000 unless changed.
        const int limit = timeoutMs > 0 ? timeoutMs : CallTimeoutMs();
        std::thread([call, message, pending] {
            // Runs before the lock is taken: wait_for needs the mutex back to return, so a call
            // made under it would hold the waiter past its limit.
            const QString reply = call(message);
            std::lock_guard<std::mutex> lock(pending->mutex);
            pending->reply = reply;
            pending->finished = true;
            pending->done.notify_all();
        }).detach();
        std::unique_lock<std::mutex> lock(pending->mutex);
        // The predicate covers an answer that came before the wait began, and wake-ups without an
        // answer.
        if (!pending->done.wait_for(lock, std::chrono::milliseconds(limit), [&] { return pending->finished; }))
            return QString();
        return pending->reply;
    };
}

QCefClient::CallFunction GateForTrust(QCefClient::CallFunction call, CefRefPtr<CefFrame> frame)
{
    if (!call)
        return call;
    // The document's origin as the engine reported it; it stays for the context's life.
    const QString origin = frame ? frame->GetSecurityOrigin().toQString() : QString();
    // The origin is fixed when the function is made, but the verdict is asked for at each call, so
    // a changed verdict counts from the next call on.
    return [call, frame, origin](CefRefPtr<CefProcessMessage> message) -> QString {
        CefRefPtr<CefListValue> args = message ? message->GetArgumentList() : nullptr;
        // A missing or non-string argument reads as empty text, so a message without arguments is
        // not taken for a thumbnail and goes on to the verdict.
        auto text = [&args](size_t i) {
            return args && args->GetSize() > i && args->GetType(i) == VTYPE_STRING ? args->GetString(i).toQString()
                                                                                   : QString();
        };
        const QString request = text(0);
        // A thumbnail is of a file in the document's own folder.
        if (request == QLatin1String("thumbnail"))
            return call(message);
        const TrustedOrigins::Verdict verdict = TrustedOrigins::verdict(origin);
        if (verdict == TrustedOrigins::Verdict::Trusted)
            return call(message);
        // Refused at once: a call that makes the page wait cannot wait for a question.
        const QString name = request == QLatin1String("syncInvokeMethod") ? text(1) : request;
        // For syncInvokeMethod the second argument is named: ("syncInvokeMethod", "open") logs
        // "open", while ("open") logs the request itself.
        qWarning() << "QCefClient: synchronous call refused" << name << "for" << (origin.isEmpty() ? QStringLiteral("null") : origin);
        // Only the verdict Ask sends the question, and the send does not wait for its answer: this
        // call is refused all the same.
        if (verdict == TrustedOrigins::Verdict::Ask && frame) {
            CefRefPtr<CefProcessMessage> ask = CefProcessMessage::Create("siteTrustQuestion");
            ask->GetArgumentList()->SetString(0, name);
            frame->SendProcessMessage(PID_BROWSER, ask);
        }
        return TrustedOrigins::refusedReply();
    };
}

void SetCallFunctionForTesting(QCefClient::CallFunction call)
{
    QMutexLocker lock(&g_testCallMutex);
    g_testCall = std::move(call);
}

void SetSharedMemoryNamesForTesting(const QString &segment, const QString &ask, const QString &answer,
                                    const QString &response)
{
    QMutexLocker lock(&g_testCallMutex);
    // The list has either four entries or none, which is what the constructor tests; an empty
    // segment discards the other three names too.
    g_testShmNames = segment.isEmpty() ? QStringList() : QStringList{segment, ask, answer, response};
}

void CreateRenderDelegate(QCefViewRenderApp::DelegateSet &delegates)
{
    delegates.insert(new RenderDelegate());
}

RenderDelegate::RenderDelegate()
{
    {
        static std::once_flag once;
        // Registered once however many delegates are made, since the routine itself goes through
        // all of g_live.
        std::call_once(once, [] { qAddPostRoutine(releaseSharedMemory); });
        QMutexLocker lock(&g_liveMutex);
        g_live.insert(this);
    }
    QStringList names;
    {
        QMutexLocker lock(&g_testCallMutex);
        names = g_testShmNames;
    }
    if (names.size() == 4) {
        CallChannel::Names n;
        n.segment = names.at(0);
        n.ask = names.at(1);
        n.answer = names.at(2);
        n.response = names.at(3);
        sharedMemory_ = std::make_shared<ZNSharedMemoryCallback>(n);
    } else {
        sharedMemory_ = std::make_shared<ZNSharedMemoryCallback>();
    }
}

RenderDelegate::~RenderDelegate()
{
    {
        // Leaves g_live first, so that releaseSharedMemory cannot reach a half-destroyed delegate.
        QMutexLocker lock(&g_liveMutex);
        g_live.erase(this);
    }
    sharedMemory_.reset();
    clients_.clear();
    router_ = nullptr;
}

void RenderDelegate::OnWebKitInitialized(CefRefPtr<QCefViewRenderApp>)
{
    // The browser side of the message router must be set up with the same two names, or the
    // queries do not meet.
    CefMessageRouterConfig config;
    config.js_query_function = "ExcuteQuery";
    config.js_cancel_function = "ExcuteQueryCancel";
    router_ = CefMessageRouterRendererSide::Create(config);
}

void RenderDelegate::OnBrowserCreated(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser>, CefRefPtr<CefDictionaryValue>)
{
}

void RenderDelegate::OnBrowserDestroyed(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser>) {}

CefRefPtr<CefLoadHandler> RenderDelegate::GetLoadHandler(CefRefPtr<QCefViewRenderApp>) { return nullptr; }

void RenderDelegate::OnContextCreated(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context)
{
    // The router exists only after OnWebKitInitialized, hence the test here and in the other
    // handlers.
    if (router_)
        router_->OnContextCreated(browser, frame, context);
    CefRefPtr<CefV8Value> global = context ? context->GetGlobal() : nullptr;
    if (!global)
        return;

    QCefClient::CallFunction call;
    {
        QMutexLocker lock(&g_testCallMutex);
        call = g_testCall;
    }
    // The test function gets the same timeout and gate as the real one, so tests go through both
    // wrappers.
    if (call)
        call = WithTimeout(call, 0);
    if (!call && sharedMemory_) {
        // Clients do not keep the call object: it goes with the delegate (see ReleaseSharedMemory).
        std::weak_ptr<ZNSharedMemoryCallback> weak = sharedMemory_;
        call = WithTimeout(
            [weak](CefRefPtr<CefProcessMessage> m) {
                // The locked pointer keeps the object alive until Call returns, even if the
                // delegate drops its own reference meanwhile.
                std::shared_ptr<ZNSharedMemoryCallback> shm = weak.lock();
                return shm ? shm->Call(m) : QString();
            },
            0);
    }

    // Without a test function and after ReleaseSharedMemory, call is empty here, and the client is
    // made with an empty function.
    CefRefPtr<QCefClient> client = new QCefClient(browser, frame, GateForTrust(call, frame));
    const auto readOnly = V8_PROPERTY_ATTRIBUTE_READONLY;
    global->SetValue("QClient", client->GetObject(), readOnly);
    global->SetValue("QSignature", CefV8Value::CreateFunction("QSignature", client->GetHandler().get()), readOnly);
    global->SetValue("showModalDialog", CefV8Value::CreateFunction("showModalDialog", client->GetHandler().get()),
                     readOnly);

    // A new context of the same frame replaces the client of the one before. Without a browser or
    // frame the client is not entered, so no browser event reaches it.
    if (browser && frame)
        clients_[browser->GetIdentifier()][frame->GetIdentifier()] = client;
}

void RenderDelegate::OnContextReleased(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context)
{
    if (browser && frame) {
        auto it = clients_.find(browser->GetIdentifier());
        if (it != clients_.end()) {
            it->second.erase(frame->GetIdentifier());
            // Drops a browser with its last frame, so browserCount counts only browsers that still
            // have a client.
            if (it->second.empty())
                clients_.erase(it);
        }
    }
    if (router_)
        router_->OnContextReleased(browser, frame, context);
}

void RenderDelegate::OnUncaughtException(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         CefRefPtr<CefV8Context>, CefRefPtr<CefV8Exception>, CefRefPtr<CefV8StackTrace>)
{
}

void RenderDelegate::OnFocusedNodeChanged(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                          CefRefPtr<CefDOMNode>)
{
}

bool RenderDelegate::OnProcessMessageReceived(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser> browser,
                                              CefRefPtr<CefFrame> frame, CefProcessId source_process,
                                              CefRefPtr<CefProcessMessage> message)
{
    // The router takes its own query messages first; only what it leaves is tried as an event.
    if (router_ && router_->OnProcessMessageReceived(browser, frame, source_process, message))
        return true;
    return OnTriggerEventNotify(browser, frame, source_process, message);
}

bool RenderDelegate::TakesWithoutWaiting(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message)
{
    if (!browser || !frame || !message || message->GetName() != "QClient#TriggerEventNotify")
        return false;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    // The type of the second argument need not be tested: without a dictionary
    // OnTriggerEventNotify passes the message over and runs no listener.
    if (!args || args->GetSize() < 2 || args->GetType(0) != VTYPE_STRING)
        return false;
    CefRefPtr<QCefClient> c = client(browser->GetIdentifier(), frame->GetIdentifier());
    // Without a client no listener can run, so nothing can wait.
    return !c || !c->ListenersMayWait(args->GetString(0));
}

bool RenderDelegate::OnTriggerEventNotify(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId,
                                          CefRefPtr<CefProcessMessage> message)
{
    if (!browser || !message)
        return false;
    auto it = clients_.find(browser->GetIdentifier());
    if (it == clients_.end())
        return false;
    if (message->GetName() != "QClient#TriggerEventNotify")
        return false;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    if (!args || args->GetSize() < 2 || args->GetType(0) != VTYPE_STRING || args->GetType(1) != VTYPE_DICTIONARY)
        return false;
    const CefString eventName = args->GetString(0);
    CefRefPtr<CefDictionaryValue> data = args->GetDictionary(1);
    if (frame) {
        auto c = it->second.find(frame->GetIdentifier());
        if (c != it->second.end()) {
            // Held here: a listener may end the context while the event runs.
            CefRefPtr<QCefClient> client = c->second;
            client->TriggerEvent(eventName, data);
        }
    }
    // A well-formed event counts as taken even when its frame has no client; it is then dropped.
    return true;
}

void RenderDelegate::ReleaseSharedMemory()
{
    sharedMemory_.reset();
}

CefRefPtr<QCefClient> RenderDelegate::client(int browserId, int64_t frameId) const
{
    // Uses find, not the index operator, which would add empty entries for unknown ids.
    auto it = clients_.find(browserId);
    if (it == clients_.end())
        return nullptr;
    auto c = it->second.find(frameId);
    return c == it->second.end() ? nullptr : c->second;
}

} // namespace QCefViewDefaultRenderDelegate
