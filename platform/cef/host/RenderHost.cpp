#include "RenderHost.h"

#include "BridgeSchemeHandler.h"
#include "RenderThread.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QSet>
#include <QTimer>
#include <QUuid>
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

QMutex g_appMutex;
CefRefPtr<CefApp> g_app;
bool g_webkitInitialized = false;
bool g_bridgeRegistered = false;
QStringList g_snapshotMessages{QStringLiteral("DomVisist"), QStringLiteral("gGetSelectionText")};
QHash<QString, RenderHost *> g_hosts;
std::atomic<int64_t> g_nextFrameId{1};

CefRefPtr<CefRenderProcessHandler> handler()
{
    CefRefPtr<CefApp> app = RenderHost::application();
    return app ? app->GetRenderProcessHandler() : nullptr;
}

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
    CefRefPtr<HostBrowser> browser;
    std::map<int64_t, CefRefPtr<CefV8Context>> contexts;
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

CefRefPtr<CefApp> RenderHost::application()
{
    QMutexLocker lock(&g_appMutex);
    return g_app;
}

QByteArray RenderHost::bridgeScheme() { return QByteArray(kScheme); }

void RenderHost::setSnapshotMessages(const QStringList &names) { g_snapshotMessages = names; }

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
    g_hosts.insert(token_, this);
    attachProfile(page->profile());

    initBridgeResource();
    QFile f(QStringLiteral(":/pagebridge/pagebridge.js"));
    f.open(QIODevice::ReadOnly);
    QString source = QString::fromUtf8(f.readAll());
    source.replace(QLatin1String("__KV_SCHEME__"), QLatin1String(kScheme));
    source.replace(QLatin1String("__KV_TOKEN__"), token_);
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
    renderthread::post([side] {
        CefRefPtr<CefRenderProcessHandler> h = handler();
        if (!h)
            return;
        bool first = false;
        {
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
    renderthread::post([side, frames] {
        CefRefPtr<CefRenderProcessHandler> h = handler();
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
    });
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

void RenderHost::reply(QWebEngineUrlRequestJob *job, const QByteArray &body)
{
    if (!job)
        return;
    auto *buffer = new QBuffer(job);
    buffer->setData(body);
    job->reply(QByteArrayLiteral("application/json"), buffer);
}

void RenderHost::handleJob(QWebEngineUrlRequestJob *job, const QString &op, const QUrlQuery &query)
{
    const int64_t frameId = query.queryItemValue(QStringLiteral("f")).toLongLong();
    QString data = query.queryItemValue(QStringLiteral("d"), QUrl::FullyDecoded);
    if (query.hasQueryItem(QStringLiteral("p"))) {
        const QString key = QString::number(frameId) + QLatin1Char(':') + query.queryItemValue(QStringLiteral("p"));
        if (op == QLatin1String("part")) {
            QString &part = parts_[key];
            // Bounded: a page that never sends the end of its data does not grow this for ever.
            if (part.size() + data.size() > kMaxPartsChars) {
                parts_.remove(key);
                job->fail(QWebEngineUrlRequestJob::RequestDenied);
                return;
            }
            part += data;
            reply(job, "{}");
            return;
        }
        data = parts_.take(key) + data;
    }
    if (op == QLatin1String("ctx")) {
        onContextCreated(job, data);
        return;
    }
    // Every other request must come from the document that the frame id was given to.
    auto it = frames_.find(frameId);
    if (it == frames_.end() || it->frame->origin() != job->initiator().toString()) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (op == QLatin1String("call"))
        onCall(job, frameId, data);
    else if (op == QLatin1String("ev"))
        onEventChannel(job, frameId);
    else if (op == QLatin1String("life"))
        onLifeline(job, frameId);
    else if (op == QLatin1String("focus"))
        onFocus(job, frameId, data);
    else if (op == QLatin1String("snap"))
        onSnapshot(job, frameId, data, query.queryItemValue(QStringLiteral("r")).toInt());
    else
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
}

void RenderHost::onContextCreated(QWebEngineUrlRequestJob *job, const QString &data)
{
    const QJsonObject info = parseObject(data);
    const bool isMain = info.value(QLatin1String("m")).toInt() != 0;
    // The main frame keeps its id across documents, as the page code expects of a frame.
    int64_t id = 0;
    if (isMain) {
        if (!mainFrameId_)
            mainFrameId_ = g_nextFrameId++;
        id = mainFrameId_;
    } else {
        id = g_nextFrameId++;
    }
    const QString url = info.value(QLatin1String("u")).toString();
    CefRefPtr<HostFrame> frame =
        new HostFrame(id, isMain, url, info.value(QLatin1String("n")).toString(), job->initiator().toString(), browser_);
    browser_->addFrame(frame);
    FrameState st;
    st.frame = frame;
    frames_.insert(id, st);

    QPointer<QWebEngineUrlRequestJob> pjob(job);
    auto side = side_;
    auto link = link_;
    renderthread::post([side, link, frame, pjob, id, isMain, url] {
        CefRefPtr<CefV8Context> ctx =
            CefV8Context::Create(side->browser.get(), frame.get(), std::make_shared<FrameChannel>(link, id));
        side->contexts[id] = ctx;
        frame->setContext(ctx);
        if (CefRefPtr<CefRenderProcessHandler> h = handler()) {
            ctx->Enter();
            h->OnContextCreated(side->browser.get(), frame.get(), ctx);
            ctx->Exit();
        }
        const QByteArray body =
            compact(QJsonObject{{"f", double(id)}, {"g", v8wire::encodeProperties(ctx->GetGlobal(), ctx)}});
        link->post([pjob, body, id, isMain, url](RenderHost *host) {
            reply(pjob, body);
            emit host->contextCreated(id, isMain, url);
        });
    });
}

void RenderHost::onCall(QWebEngineUrlRequestJob *job, int64_t frameId, const QString &data)
{
    QPointer<QWebEngineUrlRequestJob> pjob(job);
    auto side = side_;
    auto link = link_;
    renderthread::post([side, link, pjob, frameId, data] {
        QJsonObject out;
        auto it = side->contexts.find(frameId);
        CefRefPtr<CefV8Context> ctx = it == side->contexts.end() ? nullptr : it->second;
        const QJsonObject call = parseObject(data);
        CefRefPtr<CefV8Value> fn = ctx ? ctx->mirror(quint64(call.value(QLatin1String("f")).toDouble())) : nullptr;
        if (!ctx || !ctx->IsValid()) {
            out.insert(QStringLiteral("x"), QStringLiteral("The page's script context is gone"));
        } else if (!fn || !fn->IsFunction()) {
            out.insert(QStringLiteral("x"), QStringLiteral("Not a function"));
        } else if (!fn->GetFunctionHandler()) {
            out.insert(QStringLiteral("r"), QJsonObject{{"t", "u"}});
        } else {
            CefRefPtr<CefV8Value> self = v8wire::decode(call.value(QLatin1String("t")), ctx);
            CefV8ValueList args;
            for (const QJsonValue &a : call.value(QLatin1String("a")).toArray())
                args.push_back(v8wire::decode(a, ctx));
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
        const QByteArray body = compact(out);
        link->post([pjob, body](RenderHost *) { reply(pjob, body); });
    });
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
    if (!frameId)
        frameId = mainFrameId_;
    auto it = frames_.find(frameId);
    if (it == frames_.end())
        return;
    it->queue.append(event);
    flush(*it);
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
    const int64_t id = frame->GetIdentifier();
    auto it = frames_.find(id);
    if (it != frames_.end() && it->frame.get() == frame.get()) {
        if (it->held)
            reply(it->held, "[]");
        frames_.erase(it);
        const QString prefix = QString::number(id) + QLatin1Char(':');
        for (auto p = parts_.begin(); p != parts_.end();)
            p = p.key().startsWith(prefix) ? parts_.erase(p) : std::next(p);
    }
    if (browser_->GetFrame(id).get() == frame.get())
        browser_->removeFrame(id);
    auto side = side_;
    auto link = link_;
    renderthread::post([side, link, frame, id] {
        CefRefPtr<CefV8Context> ctx = frame->GetV8Context();
        if (CefRefPtr<CefRenderProcessHandler> h = handler())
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

void RenderHost::onFocus(QWebEngineUrlRequestJob *job, int64_t frameId, const QString &data)
{
    CefRefPtr<HostFrame> frame = frames_.value(frameId).frame;
    std::shared_ptr<const DomSnapshot> snap = DomSnapshot::fromJson(parseObject(data));
    frame->setSnapshot(snap);
    reply(job, "{}");
    auto side = side_;
    renderthread::post([side, frame, snap] {
        if (CefRefPtr<CefRenderProcessHandler> h = handler())
            h->OnFocusedNodeChanged(side->browser.get(), frame.get(), CefDOMNode::make(snap, snap->focused));
    });
}

void RenderHost::onSnapshot(QWebEngineUrlRequestJob *job, int64_t frameId, const QString &data, int request)
{
    frames_.value(frameId).frame->setSnapshot(DomSnapshot::fromJson(parseObject(data)));
    reply(job, "{}");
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
    renderthread::post([side, frame, message] {
        if (CefRefPtr<CefRenderProcessHandler> h = handler())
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
