#include "RenderHost.h"

#include "BridgePage.h"
#include "BridgeSchemeHandler.h"
#include "RenderThread.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QRegularExpression>
#include <QWaitCondition>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QVarLengthArray>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <atomic>

namespace {

const char kScheme[] = "kvbridge";
const int kSnapshotWaitMs = 2000;
const int kMaxPartsChars = 128 * 1024 * 1024;
// Script calls with page events on their way to the main frame at once.
const int kScriptsInFlight = 2;
// How long a prompt waits for its handler (spinning first) before the page fetches the answer by
// a request.
std::atomic<int> g_promptWaitMs{10};
std::atomic<qint64> g_spinNs{200000};

QMutex g_appMutex;
CefRefPtr<CefApp> g_app;
bool g_webkitInitialized = false;  // of the shared application object
bool g_bridgeRegistered = false;
QStringList g_snapshotMessages{QStringLiteral("DomVisist"), QStringLiteral("gGetSelectionText")};
QStringList g_waitingMessages{QStringLiteral("showModalDialog")};
QHash<QString, RenderHost *> g_hosts;
std::atomic<int64_t> g_nextFrameId{1};

std::function<CefRefPtr<CefApp>()> g_factory;

QJsonObject parseObject(const QString &data)
{
    return QJsonDocument::fromJson(data.toUtf8()).object();
}

QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Sends a context's page-bound calls down its frame's event channel.
class FrameChannel : public CefV8PageChannel {
public:
    FrameChannel(std::shared_ptr<HostLink> link, int64_t frameId) : link_(std::move(link)), frameId_(frameId) {}
    void callPageFunction(qint64 functionId, const QJsonValue &self, const QJsonArray &args) override
    {
        link_->pageEvent(frameId_, QJsonObject{{"k", "call"}, {"f", double(functionId)}, {"t", self}, {"a", args}});
    }
    void evaluate(const QString &code) override { link_->pageEvent(frameId_, QJsonObject{{"k", "js"}, {"code", code}}); }
    void releasePageFunction(qint64 functionId, int received) override
    {
        link_->pageEvent(frameId_, QJsonObject{{"k", "free"}, {"f", double(functionId)}, {"n", received}});
    }

private:
    std::shared_ptr<HostLink> link_;
    int64_t frameId_;
};

} // namespace

// What the render thread keeps of one page. Touched on the render thread only.
static void initBridgeResource()
{
    // The page script is compiled into this static library; make sure it is linked in.
    Q_INIT_RESOURCE(pagebridge);
}

struct RenderHost::RenderSide {
    // The application object this page's render code runs with, and its thread: a page of its
    // own where the application is made per page, else the one shared by every page.
    CefRefPtr<CefApp> app;
    std::shared_ptr<RenderThread> thread;
    bool ownApp = false;
    CefRefPtr<HostBrowser> browser;
    std::map<int64_t, CefRefPtr<CefV8Context>> contexts;

    CefRefPtr<CefRenderProcessHandler> handler() const { return app ? app->GetRenderProcessHandler() : nullptr; }
    // The answer to the page's call of a mirrored function.
    QByteArray call(int64_t frameId, const QJsonObject &call);
    static CefRefPtr<CefV8Value> function(const CefRefPtr<CefV8Context> &ctx, const QJsonObject &call);
};

void RenderHost::registerBridgeScheme()
{
    QMutexLocker lock(&g_appMutex);
    if (g_bridgeRegistered)
        return;
    g_bridgeRegistered = true;
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled
                    | QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void RenderHost::install(CefRefPtr<CefApp> application)
{
    registerBridgeScheme();
    if (application) {
        CefSchemeRegistrar registrar;
        application->OnRegisterCustomSchemes(&registrar);
        for (const auto &s : registrar.schemes()) {
            if (QWebEngineUrlScheme::schemeByName(s.name.toLatin1()).name() == s.name.toLatin1())
                continue;
            QWebEngineUrlScheme scheme(s.name.toLatin1());
            scheme.setSyntax((s.options & CEF_SCHEME_OPTION_STANDARD) ? QWebEngineUrlScheme::Syntax::Host
                                                                       : QWebEngineUrlScheme::Syntax::Path);
            QWebEngineUrlScheme::Flags flags;
            if (s.options & CEF_SCHEME_OPTION_SECURE) flags |= QWebEngineUrlScheme::SecureScheme;
            if (s.options & CEF_SCHEME_OPTION_LOCAL) flags |= QWebEngineUrlScheme::LocalScheme;
            if (s.options & CEF_SCHEME_OPTION_CORS_ENABLED) flags |= QWebEngineUrlScheme::CorsEnabled;
            if (s.options & CEF_SCHEME_OPTION_CSP_BYPASSING) flags |= QWebEngineUrlScheme::ContentSecurityPolicyIgnored;
            scheme.setFlags(flags);
            QWebEngineUrlScheme::registerScheme(scheme);
        }
    }
    QMutexLocker lock(&g_appMutex);
    g_app = application;
}

void RenderHost::installPerPage(std::function<CefRefPtr<CefApp>()> factory)
{
    install(factory ? factory() : nullptr);
    QMutexLocker lock(&g_appMutex);
    g_factory = std::move(factory);
}

CefRefPtr<CefApp> RenderHost::application()
{
    QMutexLocker lock(&g_appMutex);
    return g_app;
}

QByteArray RenderHost::bridgeScheme() { return QByteArray(kScheme); }

void RenderHost::setSnapshotMessages(const QStringList &names) { g_snapshotMessages = names; }

void RenderHost::setWaitingMessages(const QStringList &names) { g_waitingMessages = names; }

bool RenderHost::isWaitingMessage(const QString &name) { return g_waitingMessages.contains(name); }

void RenderHost::releaseWaitingCalls() { link_->releaseWaiters(); }

void RenderHost::setPromptWaitForTesting(int ms, qint64 spinNs)
{
    g_promptWaitMs = ms;
    g_spinNs = spinNs;
}

void RenderHost::attachProfile(QWebEngineProfile *profile)
{
    if (profile && !profile->urlSchemeHandler(kScheme))
        profile->installUrlSchemeHandler(kScheme, BridgeSchemeHandler::instance());
}

RenderHost *RenderHost::byToken(const QString &token) { return g_hosts.value(token); }

RenderHost::RenderHost(QWebEnginePage *page, int browserId, QObject *parent)
    : QObject(parent), page_(page), token_(QUuid::createUuid().toString(QUuid::Id128)),
      link_(std::make_shared<HostLink>(this))
{
    browser_ = new HostBrowser(browserId, link_);
    side_ = std::make_shared<RenderSide>();
    side_->browser = browser_;
    {
        QMutexLocker lock(&g_appMutex);
        side_->ownApp = bool(g_factory);
        side_->app = g_factory ? g_factory() : g_app;
    }
    side_->thread = side_->ownApp ? RenderThread::create() : RenderThread::shared();
    g_hosts.insert(token_, this);
    attachProfile(page->profile());
    if (auto *bridgePage = dynamic_cast<BridgePage *>(page)) {
        bridgePage->setRenderHost(this);
        promptChannel_ = true;
    }

    initBridgeResource();
    QFile f(QStringLiteral(":/pagebridge/pagebridge.js"));
    f.open(QIODevice::ReadOnly);
    QString source = QString::fromUtf8(f.readAll());
    source.replace(QLatin1String("__KV_SCHEME__"), QLatin1String(kScheme));
    source.replace(QLatin1String("__KV_TOKEN__"), token_);
    source.replace(QLatin1String("__KV_PROMPT__"), promptChannel_ ? QLatin1String("true") : QLatin1String("false"));
    QWebEngineScript script;
    script.setName(QStringLiteral("kvpagebridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(source);
    for (const QWebEngineScript &old : page->scripts().findScripts(QStringLiteral("kvpagebridge")))
        page->scripts().remove(old);
    page->scripts().insert(script);

    auto side = side_;
    side->thread->post([side] {
        CefRefPtr<CefRenderProcessHandler> h = side->handler();
        if (!h)
            return;
        bool first = side->ownApp;
        if (!first) {
            QMutexLocker lock(&g_appMutex);
            first = !g_webkitInitialized;
            g_webkitInitialized = true;
        }
        if (first)
            h->OnWebKitInitialized();
        h->OnBrowserCreated(side->browser.get(), CefDictionaryValue::Create());
    });
}

RenderHost::~RenderHost()
{
    g_hosts.remove(token_);
    if (page_)
        for (const QWebEngineScript &old : page_->scripts().findScripts(QStringLiteral("kvpagebridge")))
            page_->scripts().remove(old);
    link_->detach();
    std::vector<CefRefPtr<HostFrame>> frames;
    for (auto &st : frames_)
        frames.push_back(st.frame);
    frames_.clear();
    browser_->clearFrames();
    auto side = side_;
    side->thread->post([side, frames] {
        CefRefPtr<CefRenderProcessHandler> h = side->handler();
        for (const auto &frame : frames) {
            CefRefPtr<CefV8Context> ctx = frame->GetV8Context();
            if (h && ctx)
                h->OnContextReleased(side->browser.get(), frame.get(), ctx);
            if (ctx)
                ctx->invalidate();
            frame->markGone();
        }
        side->contexts.clear();
        if (h)
            h->OnBrowserDestroyed(side->browser.get());
        // A page's own application object goes with the page, on its thread.
        if (side->ownApp)
            side->app = nullptr;
    });
    if (side->ownApp)
        side->thread->finish();
}

std::vector<int64_t> RenderHost::frameIds() const
{
    std::vector<int64_t> ids;
    browser_->GetFrameIdentifiers(ids);
    return ids;
}

QString RenderHost::frameUrl(int64_t frameId) const
{
    CefRefPtr<CefFrame> f = browser_->GetFrame(frameId);
    return f ? f->GetURL().toQString() : QString();
}

quint64 RenderHost::documentOf(int64_t frameId) const
{
    auto it = frames_.constFind(frameId > 0 ? frameId : mainFrameId_);
    return it == frames_.constEnd() ? 0 : it->frame->document();
}

QString RenderHost::frameOrigin(int64_t frameId) const
{
    auto it = frames_.constFind(frameId > 0 ? frameId : mainFrameId_);
    return it == frames_.constEnd() ? QString() : it->frame->origin();
}

void RenderHost::reply(QWebEngineUrlRequestJob *job, const QByteArray &body)
{
    if (!job)
        return;
    auto *buffer = new QBuffer(job);
    buffer->setData(body);
    job->reply(QByteArrayLiteral("application/json"), buffer);
}

QString RenderHost::originOf(const QUrl &url)
{
    if (url.scheme() == QLatin1String("blob"))
        return originOf(QUrl(url.path()));
    if (!url.isValid() || url.scheme().isEmpty() || (url.host().isEmpty() && url.scheme() != QLatin1String("file")))
        return QStringLiteral("null");
    QString s = url.scheme() + QLatin1String("://") + url.host();
    if (url.port() != -1)
        s += QLatin1Char(':') + QString::number(url.port());
    return s;
}

// A request whose answer the render thread makes. The render thread fills in the body; the
// main thread answers the job, or the prompt that waits for it, or a later "wait" request.
struct RenderHost::Completion {
    QMutex mutex;
    QWaitCondition cv;
    bool done = false;
    QByteArray body;
    // Main thread only.
    QPointer<QWebEngineUrlRequestJob> job;
    bool answered = false;
    int64_t frameId = 0;
    QString waitKey;   // what the page fetches the answer by, when the prompt could not wait
    QString origin;
    std::function<void(RenderHost *)> then;

    std::atomic<bool> ready{false};

    void finish(QByteArray b)
    {
        QMutexLocker lock(&mutex);
        body = std::move(b);
        done = true;
        ready.store(true, std::memory_order_release);
        cv.wakeAll();
    }
    bool waitFor(int ms)
    {
        // Most answers come within a few microseconds: a short spin saves the waiting thread
        // a wake-up, which on an idle machine costs more than the work itself.
        QElapsedTimer spin;
        spin.start();
        while (!ready.load(std::memory_order_acquire) && spin.nsecsElapsed() < g_spinNs)
            QThread::yieldCurrentThread();
        QMutexLocker lock(&mutex);
        if (!done)
            cv.wait(&mutex, ms);
        return done;
    }
    bool isDone()
    {
        QMutexLocker lock(&mutex);
        return done;
    }
};

void RenderHost::completed(const std::shared_ptr<Completion> &c)
{
    if (!c->answered && c->job) {
        c->answered = true;
        reply(c->job, c->body);
        if (!c->waitKey.isEmpty())
            waiting_.remove(c->waitKey);
    }
    if (c->then) {
        auto then = std::move(c->then);
        c->then = nullptr;
        then(this);
    }
}

void RenderHost::handleJob(QWebEngineUrlRequestJob *job, const QString &op, const QUrlQuery &query)
{
    Request req;
    req.op = op;
    req.frameId = query.queryItemValue(QStringLiteral("f")).toLongLong();
    req.key = query.queryItemValue(QStringLiteral("k"));
    req.data = query.queryItemValue(QStringLiteral("d"), QUrl::FullyDecoded);
    req.origin = originOf(job->initiator());
    req.query = query;
    req.job = job;
    QByteArray now;
    std::shared_ptr<Completion> later;
    if (!dispatch(req, &now, &later)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (later) {
        later->job = job;
        if (later->isDone())
            completed(later);
    } else if (!now.isNull()) {
        reply(job, now);
    }
}

bool RenderHost::answerPrompt(const QUrl &securityOrigin, const QString &message, const QString &data, QString *result)
{
    // "\1kvb:<page token> <op>?<query>", the data as the prompt's default text
    const QString mark = QLatin1String("\1kvb:") + token_ + QLatin1Char(' ');
    if (!message.startsWith(mark))
        return false;
    const QString head = message.mid(mark.size());
    const int q = head.indexOf(QLatin1Char('?'));
    Request req;
    req.op = head.left(q);
    req.query = QUrlQuery(q < 0 ? QString() : head.mid(q + 1));
    req.frameId = req.query.queryItemValue(QStringLiteral("f")).toLongLong();
    req.key = req.query.queryItemValue(QStringLiteral("k"));
    req.data = data;
    req.origin = originOf(securityOrigin);
    QByteArray now;
    std::shared_ptr<Completion> later;
    *result = QString();
    if (!dispatch(req, &now, &later))
        return true;
    if (!later) {
        *result = QString::fromUtf8(now);
        return true;
    }
    // Most handlers answer within microseconds; one that waits (a blocking call, a dialog) must
    // not hold the browser: the page then fetches the answer with a request of its own.

    if (later->waitFor(g_promptWaitMs)) {
        later->answered = true;
        *result = QString::fromUtf8(later->body);
        return true;
    }
    // Not to be guessed: the answer may be the first one of a document that has no key yet.
    later->waitKey = QUuid::createUuid().toString(QUuid::Id128);
    later->origin = req.origin;
    if (!later->frameId)
        later->frameId = req.frameId;
    waiting_.insert(later->waitKey, later);
    *result = QLatin1Char('\2') + later->waitKey;
    return true;
}

bool RenderHost::dispatch(Request &req, QByteArray *now, std::shared_ptr<Completion> *later)
{
    if (req.op == QLatin1String("ctx")) {
        *later = onContextCreated(req);
        return true;
    }
    if (req.op == QLatin1String("wait")) {
        // The answer to a prompt that could not wait for it, to the origin that asked.
        std::shared_ptr<Completion> c = req.job ? waiting_.value(req.query.queryItemValue(QStringLiteral("w"))) : nullptr;
        if (!c || c->origin != req.origin)
            return false;
        *later = c;
        return true;
    }
    if (req.op == QLatin1String("nop")) {
        // The bare round trip, for measuring the channel itself; it touches nothing.
        *now = "{}";
        return true;
    }
    // Everything else belongs to a live document: its frame id, the key that document was given
    // and the origin the engine reports for the request must all agree.
    auto it = frames_.find(req.frameId);
    if (it == frames_.end() || it->key.isEmpty() || it->key != req.key || it->frame->origin() != req.origin)
        return false;
    FrameState &st = *it;
    if (req.query.hasQueryItem(QStringLiteral("p"))) {
        const QString key = QString::number(req.frameId) + QLatin1Char(':') + req.query.queryItemValue(QStringLiteral("p"));
        if (req.op == QLatin1String("part")) {
            // Bounded for the whole document: a page that never sends the end of its data, or
            // starts many, does not grow this for ever.
            if (st.partChars + req.data.size() > kMaxPartsChars) {
                for (auto p = parts_.begin(); p != parts_.end();)
                    p = p.key().startsWith(QString::number(req.frameId) + QLatin1Char(':')) ? parts_.erase(p) : std::next(p);
                st.partChars = 0;
                return false;
            }
            parts_[key] += req.data;
            st.partChars += req.data.size();
            *now = "{}";
            return true;
        }
        const QString head = parts_.take(key);
        st.partChars -= head.size();
        req.data = head + req.data;
    }
    if (req.op == QLatin1String("call")) {
        const QJsonObject call = parseObject(req.data);
        if (!callHere(req.frameId, call, now))
            *later = onCall(req.frameId, call);
        return true;
    }
    if (req.op == QLatin1String("focus")) {
        onFocus(req.frameId, req.data);
        *now = "{}";
        return true;
    }
    if (req.op == QLatin1String("snap")) {
        onSnapshot(req.frameId, req.data, req.query.queryItemValue(QStringLiteral("r")).toInt());
        *now = "{}";
        return true;
    }
    if (!req.job)
        return false;
    if (req.op == QLatin1String("ev")) {
        onEventChannel(req.job, req.frameId);
        return true;
    }
    if (req.op == QLatin1String("life")) {
        onLifeline(req.job, req.frameId);
        return true;
    }
    return false;
}

std::shared_ptr<RenderHost::Completion> RenderHost::onContextCreated(const Request &req)
{
    const QJsonObject info = parseObject(req.data);
    const QString origin = req.origin;
    // Whether this is the main frame's document is not the page's to say: a claim is taken only
    // from the page's own origin, or while there is no main document.
    bool isMain = info.value(QLatin1String("m")).toInt() != 0;
    if (isMain && mainFrameId_) {
        auto main = frames_.constFind(mainFrameId_);
        const bool mainLive = main != frames_.constEnd() && !main->key.isEmpty();
        if (mainLive && origin != main->frame->origin() && origin != originOf(page_ ? page_->url() : QUrl()))
            isMain = false;
    }
    // The main frame keeps its id across documents, as the page code expects of a frame.
    int64_t id = 0;
    if (isMain) {
        if (!mainFrameId_)
            mainFrameId_ = g_nextFrameId++;
        id = mainFrameId_;
        // A script call of the last document that never reports back must not hold this one's.
        scriptsInFlight_ = 0;
        auto old = frames_.find(id);
        if (old != frames_.end()) {
            // The previous document is gone (its lifeline may still be on its way out).
            CefRefPtr<HostFrame> gone = old->frame;
            frameGone(gone);
        }
    } else {
        id = g_nextFrameId++;
    }
    // The document's address as the page gives it counts only where it agrees with the origin
    // the engine reports; local documents (about:, data:, blob:) keep theirs, they get no files.
    QString url = info.value(QLatin1String("u")).toString();
    const QUrl parsed(url);
    const QString scheme = parsed.scheme();
    const bool local = scheme == QLatin1String("about") || scheme == QLatin1String("data") || scheme == QLatin1String("blob");
    if (!local && originOf(parsed) != origin)
        url = origin == QLatin1String("null") ? QStringLiteral("about:blank") : origin + QLatin1Char('/');
    CefRefPtr<HostFrame> frame = new HostFrame(id, isMain, url, info.value(QLatin1String("n")).toString(), origin, browser_);
    browser_->addFrame(frame);
    FrameState st;
    st.frame = frame;
    st.key = QUuid::createUuid().toString(QUuid::Id128);
    const QString receiver = info.value(QLatin1String("r")).toString();
    if (isMain && page_ && receiver.size() >= 16 && receiver.size() <= 64
        && QRegularExpression(QStringLiteral("^[A-Za-z0-9_]+$")).match(receiver).hasMatch())
        st.receiver = receiver;
    frames_.insert(id, st);

    auto c = std::make_shared<Completion>();
    c->frameId = id;
    c->then = [id, isMain, url](RenderHost *host) { emit host->contextCreated(id, isMain, url); };
    const QByteArray key = st.key.toLatin1();
    const bool scripted = !st.receiver.isEmpty();
    auto side = side_;
    auto link = link_;
    side->thread->post([side, link, frame, c, id, key, scripted] {
        CefRefPtr<CefV8Context> ctx =
            CefV8Context::Create(side->browser.get(), frame.get(), std::make_shared<FrameChannel>(link, id));
        side->contexts[id] = ctx;
        frame->setContext(ctx);
        if (CefRefPtr<CefRenderProcessHandler> h = side->handler()) {
            ctx->Enter();
            h->OnContextCreated(side->browser.get(), frame.get(), ctx);
            ctx->Exit();
        }
        // The key first, read by position: the page script takes it without calling anything the
        // page could have replaced.
        c->finish(key + '\n'
                  + compact(QJsonObject{{"f", double(id)},
                                        {"e", scripted ? 1 : 0},
                                        {"g", v8wire::encodeProperties(ctx->GetGlobal(), ctx)}}));
        link->post([c](RenderHost *host) { host->completed(c); });
    });
    return c;
}

QByteArray RenderHost::RenderSide::call(int64_t frameId, const QJsonObject &call)
{
    QJsonObject out;
    auto it = contexts.find(frameId);
    CefRefPtr<CefV8Context> ctx = it == contexts.end() ? nullptr : it->second;
    CefRefPtr<CefV8Value> fn = function(ctx, call);
    if (!ctx || !ctx->IsValid()) {
        out.insert(QStringLiteral("x"), QStringLiteral("The page's script context is gone"));
    } else if (!fn || !fn->IsFunction()) {
        out.insert(QStringLiteral("x"), QStringLiteral("Not a function"));
    } else if (!fn->GetFunctionHandler()) {
        out.insert(QStringLiteral("r"), QJsonObject{{"t", "u"}});
    } else {
        QString refused;
        CefRefPtr<CefV8Value> self = v8wire::decode(call.value(QLatin1String("t")), ctx, &refused);
        CefV8ValueList args;
        for (const QJsonValue &a : call.value(QLatin1String("a")).toArray()) {
            if (!self)
                break;
            CefRefPtr<CefV8Value> arg = v8wire::decode(a, ctx, &refused);
            if (!arg) {
                self = nullptr;
                break;
            }
            args.push_back(arg);
        }
        if (!self) {
            // Not handed to the function: the page hears why.
            qWarning() << "RenderHost: refused a call of" << fn->GetFunctionName().toQString() << ":" << refused;
            out.insert(QStringLiteral("x"), QStringLiteral("%1: the call was refused (%2)")
                                                .arg(fn->GetFunctionName().toQString(), refused));
            return compact(out);
        }
        CefRefPtr<CefV8Value> retval;
        CefString exception;
        ctx->Enter();
        const bool handled = fn->GetFunctionHandler()->Execute(fn->GetFunctionName(), self, args, retval, exception);
        ctx->Exit();
        if (!exception.empty())
            out.insert(QStringLiteral("x"), exception.toQString());
        else
            out.insert(QStringLiteral("r"), handled && retval ? v8wire::encode(retval, ctx) : QJsonObject{{"t", "u"}});
    }
    return compact(out);
}

CefRefPtr<CefV8Value> RenderHost::RenderSide::function(const CefRefPtr<CefV8Context> &ctx, const QJsonObject &call)
{
    quint64 fnId = 0;
    return ctx && v8wire::wireId(call.value(QLatin1String("f")), &fnId) ? ctx->mirror(fnId) : nullptr;
}

bool RenderHost::callHere(int64_t frameId, const QJsonObject &call, QByteArray *now)
{
    RenderSide &side = *side_;
    HostLink::BrowserMessages atOnce;
    // Most calls only hand something on and return: they need not wait for the render thread to
    // wake up. A call that may wait, or one behind other work, goes to the render thread.
    const bool ran = side.thread->runHereIfIdle([&] {
        auto it = side.contexts.find(frameId);
        if (it == side.contexts.end() || !it->second->IsValid())
            return false;
        CefRefPtr<CefV8Value> fn = side.function(it->second, call);
        CefRefPtr<CefV8Handler> handler = fn && fn->IsFunction() ? fn->GetFunctionHandler() : nullptr;
        if (!handler || handler->MayWait(fn->GetFunctionName()))
            return false;
        link_->holdForBrowser();
        *now = side.call(frameId, call);
        atOnce = link_->endHolding(atOnce_);
        return true;
    });
    // What the call handed on starts on its way while the page still waits for the call's
    // return value, instead of after a pass of the event loop.
    for (const auto &m : atOnce)
        deliverToBrowser(m.first, m.second);
    return ran;
}

std::shared_ptr<RenderHost::Completion> RenderHost::onCall(int64_t frameId, const QJsonObject &call)
{
    auto c = std::make_shared<Completion>();
    c->frameId = frameId;
    auto side = side_;
    auto link = link_;
    side->thread->post([side, link, c, frameId, call] {
        c->finish(side->call(frameId, call));
        link->post([c](RenderHost *host) { host->completed(c); });
    });
    return c;
}

void RenderHost::onEventChannel(QWebEngineUrlRequestJob *job, int64_t frameId)
{
    FrameState &st = frames_[frameId];
    if (st.held && st.held != job)
        reply(st.held, "[]");
    st.held = job;
    if (!st.queue.isEmpty())
        flush(st);
}

void RenderHost::flush(FrameState &st)
{
    if (!st.held || st.queue.isEmpty())
        return;
    QWebEngineUrlRequestJob *job = st.held;
    st.held = nullptr;
    const QByteArray body = QJsonDocument(st.queue).toJson(QJsonDocument::Compact);
    st.queue = QJsonArray();
    reply(job, body);
}

void RenderHost::queuePageEvent(int64_t frameId, const QJsonObject &event)
{
    queuePageEvents(HostLink::PageEvents{{frameId, event}});
}

void RenderHost::queuePageEvents(const HostLink::PageEvents &events)
{
    QVarLengthArray<int64_t, 4> touched;
    for (const auto &e : events) {
        const int64_t frameId = e.first ? e.first : mainFrameId_;
        auto it = frames_.find(frameId);
        if (it == frames_.end())
            continue;
        it->queue.append(e.second);
        if (!touched.contains(frameId))
            touched.append(frameId);
    }
    for (const int64_t frameId : touched) {
        auto it = frames_.find(frameId);
        if (it == frames_.end())
            continue;
        if (it->receiver.isEmpty())
            flush(*it);
        else if (scriptsInFlight_ < kScriptsInFlight)
            flushScripts();
    }
}

void RenderHost::flushScripts()
{
    auto it = frames_.find(mainFrameId_);
    if (it == frames_.end() || it->receiver.isEmpty() || it->queue.isEmpty() || !page_)
        return;
    const QString list = QString::fromUtf8(QJsonDocument(it->queue).toJson(QJsonDocument::Compact));
    it->queue = QJsonArray();
    // The main frame's events go in with the engine's own script call, which runs them in order:
    // at once while few are on their way (the last one's end is reported only after the page's
    // script is done with it, often after the next call), else together once one has run. A
    // document that is not the one these events are for has no receiver of this name.
    ++scriptsInFlight_;
    QPointer<RenderHost> self(this);
    const quint64 document = it->frame->document();
    page_->runJavaScript(QStringLiteral("(function(r){if(typeof r==='function')r(%1)})(window['%2'])")
                             .arg(list, it->receiver),
                         QWebEngineScript::MainWorld, [self, document](const QVariant &) {
                             // A call made for an earlier document no longer counts.
                             if (!self || self->documentOf(0) != document || self->scriptsInFlight_ <= 0)
                                 return;
                             --self->scriptsInFlight_;
                             self->flushScripts();
                         });
}

void RenderHost::onLifeline(QWebEngineUrlRequestJob *job, int64_t frameId)
{
    FrameState &st = frames_[frameId];
    st.lifeline = job;
    CefRefPtr<HostFrame> frame = st.frame;
    // Never answered: the engine destroys the job when the frame's document goes away.
    connect(job, &QObject::destroyed, this, [this, frame] { frameGone(frame); });
}

void RenderHost::frameGone(CefRefPtr<HostFrame> frame)
{
    if (!frame->takeRelease())
        return;
    const int64_t id = frame->GetIdentifier();
    auto it = frames_.find(id);
    if (it != frames_.end() && it->frame.get() == frame.get()) {
        if (it->held)
            reply(it->held, "[]");
        frames_.erase(it);
        const QString prefix = QString::number(id) + QLatin1Char(':');
        for (auto p = parts_.begin(); p != parts_.end();)
            p = p.key().startsWith(prefix) ? parts_.erase(p) : std::next(p);
        for (auto w = waiting_.begin(); w != waiting_.end();)
            w = w.value()->frameId == id ? waiting_.erase(w) : std::next(w);
    }
    if (browser_->GetFrame(id).get() == frame.get())
        browser_->removeFrame(id);
    auto side = side_;
    auto link = link_;
    side->thread->post([side, link, frame, id] {
        CefRefPtr<CefV8Context> ctx = frame->GetV8Context();
        if (CefRefPtr<CefRenderProcessHandler> h = side->handler())
            if (ctx)
                h->OnContextReleased(side->browser.get(), frame.get(), ctx);
        auto cit = side->contexts.find(id);
        if (cit != side->contexts.end() && cit->second == ctx)
            side->contexts.erase(cit);
        if (ctx)
            ctx->invalidate();
        frame->markGone();
        link->post([id](RenderHost *host) { emit host->contextReleased(id); });
    });
}

void RenderHost::onFocus(int64_t frameId, const QString &data)
{
    CefRefPtr<HostFrame> frame = frames_.value(frameId).frame;
    std::shared_ptr<const DomSnapshot> snap = DomSnapshot::fromJson(parseObject(data));
    frame->setSnapshot(snap);
    auto side = side_;
    side->thread->post([side, frame, snap] {
        if (CefRefPtr<CefRenderProcessHandler> h = side->handler())
            h->OnFocusedNodeChanged(side->browser.get(), frame.get(), CefDOMNode::make(snap, snap->focused));
    });
}

void RenderHost::onSnapshot(int64_t frameId, const QString &data, int request)
{
    frames_.value(frameId).frame->setSnapshot(DomSnapshot::fromJson(parseObject(data)));
    snapshotArrived(request);
}

void RenderHost::snapshotArrived(int request)
{
    std::shared_ptr<Delivery> d = snapshotRequests_.take(request);
    if (!d)
        return;
    --d->waiting;
    pumpOutbox();
}

void RenderHost::pumpOutbox()
{
    while (!outbox_.empty() && outbox_.front()->waiting <= 0) {
        std::shared_ptr<Delivery> d = outbox_.front();
        outbox_.pop_front();
        postToRenderer(d->frame, d->message);
    }
}

void RenderHost::postToRenderer(CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message)
{
    auto side = side_;
    // A message the handler takes without waiting, while the render thread has nothing to do,
    // is delivered here: the render thread need not wake up for it.
    const bool delivered = side->thread->runHereIfIdle([&] {
        CefRefPtr<CefRenderProcessHandler> h = side->handler();
        if (!h || !h->TakesWithoutWaiting(side->browser.get(), frame, message))
            return false;
        h->OnProcessMessageReceived(side->browser.get(), frame, PID_BROWSER, message);
        return true;
    });
    if (delivered) {
        // What the handler sent the page (a call-back's call) goes now, unless an earlier post
        // is still to run.
        const HostLink::PageEvents events = link_->takeEventsIfFirst();
        if (!events.empty())
            queuePageEvents(events);
        return;
    }
    side->thread->post([side, frame, message] {
        if (CefRefPtr<CefRenderProcessHandler> h = side->handler())
            h->OnProcessMessageReceived(side->browser.get(), frame, PID_BROWSER, message);
    });
}

void RenderHost::sendProcessMessage(int64_t frameId, CefRefPtr<CefProcessMessage> message)
{
    if (!message)
        return;
    CefRefPtr<CefFrame> frame = browser_->GetFrame(frameId ? frameId : mainFrameId_);
    if (!frame) {
        qDebug() << "RenderHost::sendProcessMessage: no frame" << frameId << "for" << message->GetName().toQString();
        return;
    }
    auto d = std::make_shared<Delivery>();
    d->frame = frame;
    d->message = message;
    if (g_snapshotMessages.contains(message->GetName().toQString())) {
        QSet<int64_t> targets{frame->GetIdentifier()};
        if (mainFrameId_)
            targets.insert(mainFrameId_);
        for (int64_t t : targets) {
            if (!frames_.contains(t))
                continue;
            const int r = nextSnapshotRequest_++;
            snapshotRequests_.insert(r, d);
            ++d->waiting;
            queuePageEvent(t, QJsonObject{{"k", "snap"}, {"r", r}});
            // A page that does not answer (busy, or going away) keeps its last snapshot.
            QTimer::singleShot(kSnapshotWaitMs, this, [this, r] { snapshotArrived(r); });
        }
    }
    outbox_.push_back(d);
    pumpOutbox();
}

void RenderHost::executeJavaScript(int64_t frameId, const QString &code)
{
    queuePageEvent(frameId ? frameId : mainFrameId_, QJsonObject{{"k", "js"}, {"code", code}});
}

void RenderHost::deliverToBrowser(CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message)
{
    if (browserHandler_)
        browserHandler_(browser_.get(), frame, message);
}
