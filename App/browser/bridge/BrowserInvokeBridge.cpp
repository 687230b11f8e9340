/*
 * Script calls from a page are sorted here by function and method name; a call that GatedCallName
 * gives a name waits until SiteTrust has let the calling origin through, and Route then hands it
 * on. What the browser does not carry out itself mostly leaves through Forward, and its answer
 * returns through BoundCallback and callbackEvent to the frame that called. The document number of
 * a frame ties these steps together: trust is remembered for it, late answers are matched against
 * it, and unanswered calls are released by it. Queries pass the same gate without the remembered
 * trust and are answered through RespondQuery.
 */
#include "BrowserInvokeBridge.h"

#include "BridgeTarget.h"
#include "BrowserHandledCalls.h"
#include "ProcessManager.h"
#include "QCefView.h"
#include "RootPage.h"
#include "SiteTrust.h"
#include "TrustedOrigins.h"

#include "Config.h"
#include "paths.h"
#include "system_utils.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

namespace {
// One for the whole process, shared by all bridges. While it is set, Forward bypasses the process
// manager, so the destructor and OnContextReleased have nothing to release there.
BrowserInvokeBridge::Forwarder g_forwarder;

// The closing dot is part of the match: "https.x" does not match "http.". The last four also begin
// with "plugin.", so wherever both kinds are tested, the order of the tests decides the outcome.
const char* const kTransferPrefixes[] = {"ftp.",        "sftp.",        "http.",        "https.",
                                         "plugin.ftp.", "plugin.sftp.", "plugin.http.", "plugin.https."};
} // namespace

BrowserInvokeBridge::BrowserInvokeBridge(RootPage* ownerPage, QCefView* view)
    : BrowserInvokeBridge(ownerPage, std::unique_ptr<BridgeTarget>(new QCefViewTarget(view)))
{
    // Only this constructor sets view_. A bridge built on another target leaves it null, so it has
    // no delegate to remove and questionWindow turns to the owner page.
    view_ = view;
    if (view)
        view->AddDelegate(this, false);
}

BrowserInvokeBridge::BrowserInvokeBridge(RootPage* ownerPage, std::unique_ptr<BridgeTarget> target)
    : QObject(nullptr), owner_(ownerPage), target_(std::move(target))
{
    // Lets Qt's meta-type lookup find qint64 under the name "int64" too. Repeating this for each
    // bridge does no harm.
    qRegisterMetaType<qint64>("int64");
    // A changed list or a user's answer counts from the next call on.
    connect(Config::instance(), &Config::systemSettingsChanged, this, [this] { trusted_documents_.clear(); });
}

BrowserInvokeBridge::~BrowserInvokeBridge()
{
    // The pointer is weak, so a view destroyed first is skipped; one that lives on must not keep
    // calling a deleted bridge.
    if (view_)
        view_->RemoveDelegate(this);
    // close() also kills the process. exec_ is a plain pointer, so whoever set it must reset it to
    // null before the process object is deleted.
    if (exec_)
        exec_->close();
    if (!g_forwarder && ProcessManager::exists()) {
        // No frame is left to answer, so the calls of all documents recorded by Forward are let
        // go, whichever frame they came from.
        for (const QSet<quint64>& documents : qAsConst(calling_documents_))
            for (const quint64 document : documents)
                ProcessManager::instance()->ReleaseCallsOf(document);
    }
}

void BrowserInvokeBridge::OnContextReleased(int, int64_t frameId)
{
    // Done before the early return below, since a frame can hold remembered trust without ever
    // having sent a call.
    trusted_documents_.remove(frameId);
    auto it = calling_documents_.find(frameId);
    if (it == calling_documents_.end())
        return;
    // Stays 0 when there is no target. Forward never records 0, so in that case every document of
    // the frame is released.
    const quint64 now = target_ ? target_->FrameDocument(frameId) : 0;
    // Releases the documents the frame no longer shows. With {11, 12} recorded and 12 showing now,
    // 11 is released and 12 keeps its pending calls. The iterator moves on either here by ++d or
    // through erase, never both.
    for (auto d = it->begin(); d != it->end();) {
        if (*d == now) {
            ++d;
            continue;
        }
        if (!g_forwarder && ProcessManager::exists())
            ProcessManager::instance()->ReleaseCallsOf(*d);
        d = it->erase(d);
    }
    // Drops the empty entry, so the hash does not grow with every frame that ever made a call.
    if (it->isEmpty())
        calling_documents_.erase(it);
}

QCefView* BrowserInvokeBridge::view() const { return view_; }

void BrowserInvokeBridge::SetForwarderForTest(Forwarder forwarder) { g_forwarder = std::move(forwarder); }

bool BrowserInvokeBridge::IsTransferMethod(const QString& method)
{
    // The comparison is case-sensitive: "http.put" is a transfer, "HTTP.put" is not and falls
    // through to the later tests.
    for (const char* prefix : kTransferPrefixes) {
        if (method.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

namespace {
// The address whose host names the origin's own folder; empty for an opaque origin (no folder).
QString folderUrl(const QString& origin)
{
    const QString o = TrustedOrigins::normalise(origin);
    return o.isEmpty() ? QString() : o + QLatin1Char('/');
}

// An absolute path that lies inside the origin's own folder (links followed).
bool insideOwnFolder(const QString& url, const QString& path)
{
    if (url.isEmpty())
        return false;
    // With an empty name GetHostFilePath gives the folder itself. canonicalFilePath is empty for a
    // folder that does not exist, and the last line then answers false.
    const QString folder = QFileInfo(QString::fromStdString(GetHostFilePath(url, QString()))).canonicalFilePath();
    // Links followed where the file is there; a name of a file that is not there is taken as it reads.
    const QFileInfo info(path);
    // For a missing file only the parent is resolved. With the folder /h/a, the path
    // /h/a/../b/new.txt becomes /h/b/new.txt and counts as outside. If the parent is missing too,
    // just "/new.txt" remains, which does not match either.
    const QString file = info.exists() ? info.canonicalFilePath()
                                       : QFileInfo(info.absolutePath()).canonicalFilePath() + QLatin1Char('/') + info.fileName();
    // The added slash keeps a sibling with the same beginning out: /h/ab/f does not lie in /h/a.
    // The folder itself does not count as inside.
    return !folder.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}

// The name a refused call's answer goes to: a browser method's first argument, else the last one.
QString refusalName(const QString& method, const QVariantList& arguments)
{
    if (arguments.isEmpty())
        return QString();
    // "plugin." methods are kept out of the first-argument case because Route sends them to the
    // helper service, whatever the browser's table says of them.
    const bool first = BrowserHandledCalls::IsBrowserMethod(method) && !method.startsWith(QLatin1String("plugin."));
    const QVariant& name = first ? arguments.first() : arguments.last();
    // A name that is not a string gives an empty result, and Refuse then sends no answer.
    return name.type() == QVariant::String ? name.toString() : QString();
}
} // namespace

bool BrowserInvokeBridge::NamesFilesElsewhere(const QString& origin, const QString& paths)
{
    const QString url = folderUrl(origin);
    const QStringList parts = paths.split(QLatin1Char(','));
    // Relative parts never count, as ResolveTransferPaths places them in the origin's folder. One
    // absolute part outside is enough: "a.txt,/tmp/b.txt" gives true unless /tmp/b.txt lies in
    // that folder. Without a folder, any absolute part counts.
    for (const QString& part : parts) {
        if (QDir::isAbsolutePath(part) && !insideOwnFolder(url, part))
            return true;
    }
    return false;
}

QString BrowserInvokeBridge::ResolveTransferPaths(const QString& origin, const QString& paths, bool trusted)
{
    const QString url = folderUrl(origin);
    QString joined;
    // The comma is the only separator, so a file name that contains one is taken as two parts.
    // Refused parts are left out, so the result can have fewer parts than the input or be empty.
    const QStringList parts = paths.split(QLatin1Char(','));
    for (const QString& part : parts) {
        QString resolved;
        if (QDir::isAbsolutePath(part)) {
            // Inside the own folder a path need not exist yet. Outside it, even a trusted origin
            // must name an existing file; isFile() is false for a directory.
            if (insideOwnFolder(url, part) || (trusted && QFileInfo(part).isFile()))
                resolved = part;
        } else if (!url.isEmpty()) {
            // A name the page gives lands in its origin's own folder, and must stay there.
            resolved = QString::fromStdString(GetHostFilePath(url, part));
        }
        // Also reached by a relative name when the origin has no folder.
        if (resolved.isEmpty()) {
            qWarning() << "BrowserInvokeBridge::OnInvokeMethodNotify" << "upload file path refused" << part;
            continue;
        }
        if (!joined.isEmpty())
            joined += QLatin1Char(',');
        joined += resolved;
    }
    return joined;
}

QString BrowserInvokeBridge::GatedCallName(const QString& functionName, const QString& method,
                                           const QVariantList& arguments, const QString& origin)
{
    // Of the browser's functions only exec is gated; the others return an empty name and run
    // without a question.
    if (BrowserHandledCalls::IsBrowserFunction(functionName))
        return functionName == QLatin1String("exec") ? functionName : QString();
    if (functionName.startsWith(QLatin1String("KTPNS")))
        return functionName;
    if (functionName == QLatin1String("frameContexReleased") || BrowserHandledCalls::IsEmbeddedIeMethod(method))
        return QString();
    // Tested before the transfer prefixes, so "plugin.http.x" is gated whatever paths it names,
    // while "http.x" is gated only for files outside the origin's folder.
    if (method.startsWith(QLatin1String("plugin.")))
        return method;
    if (IsTransferMethod(method))
        return !arguments.isEmpty() && NamesFilesElsewhere(origin, arguments.at(0).toString()) ? method : QString();
    if (BrowserHandledCalls::IsBrowserMethod(method)) {
        // Entries must be in lower case, because the method is lowered before the lookup; one with
        // a capital would never match.
        static const QStringList gated{QStringLiteral("rootwindowids"), QStringLiteral("devicesysinfo"),
                                       QStringLiteral("clipboard.readtext"), QStringLiteral("windowreturnvalue"),
                                       QStringLiteral("getmac"), QStringLiteral("getip"),
                                       QStringLiteral("showdevicewidget")};
        return gated.contains(method.toLower()) ? method : QString();
    }
    // Everything else goes to the helper service: devices and the machine's details.
    return method;
}

bool BrowserInvokeBridge::TakesInvokeAtOnce(int64_t frameId, const QString& functionName, const QString& method,
                                            const QVariantList& arguments)
{
    // What Route forwards to the helper service and nothing else (no window, dialog or page): a
    // plugin's call, or a device's or any other the browser does not handle itself.
    if (functionName != QLatin1String("invokeMethod") || IsTransferMethod(method) ||
        BrowserHandledCalls::IsEmbeddedIeMethod(method) || !target_)
        return false;
    // This must stay in step with Route: a method added there that opens a window or a dialog has
    // to be turned away here as well. "plugin." names skip the table because Route forwards them
    // before it asks IsBrowserMethod.
    if (!method.startsWith(QLatin1String("plugin.")) &&
        (BrowserHandledCalls::IsBrowserMethod(method) || method.compare(QLatin1String("--ie"), Qt::CaseInsensitive) == 0 ||
         method.compare(QLatin1String("--chrome"), Qt::CaseInsensitive) == 0))
        return false;
    if (GatedCallName(functionName, method, arguments, target_->FrameOrigin(frameId)).isEmpty())
        return true;
    // A gated call goes on without a question only for a document already let through.
    const quint64 document = target_->FrameDocument(frameId);
    // The test for 0 is needed: value() gives 0 for a frame with no entry, so a frame without a
    // document would otherwise compare equal and pass as trusted.
    return document && trusted_documents_.value(frameId) == document;
}

void BrowserInvokeBridge::OnInvokeMethodNotify(int browserId, int64_t frameId, const QString& functionName,
                                               const QString& method, const QVariantList& arguments)
{
    // Methods beginning with "savePassword" leave no log line here at all; for the others only the
    // number of arguments is written, not their values.
    if (!method.startsWith(QLatin1String("savePassword")) && functionName != QLatin1String("frameContexReleased") &&
        functionName != QLatin1String("DomMeta")) {
        qInfo() << "BrowserInvokeBridge::OnInvokeMethodNotify"
                << "browserId:" << browserId << "frameId:" << frameId << "className:" << functionName
                << "method:" << method << "argumentsSize:" << arguments.size();
    }
    // Either switch, in any letter case, ends here when it has arguments, and the page gets no
    // answer. Without arguments it goes on to the gate like other methods.
    const QString lower = method.toLower();
    if (!arguments.isEmpty() && (lower == QLatin1String("--ie") || lower == QLatin1String("--chrome")))
        return;

    // Whose call this is: the calling document's origin as the engine reported it.
    const QString origin = target_ ? target_->FrameOrigin(frameId) : QString();
    const QString gated = GatedCallName(functionName, method, arguments, origin);
    if (gated.isEmpty()) {
        // The false matters only to transfers: one that arrives here named no file outside the
        // origin's folder, and Route must not accept such a path for it.
        Route(browserId, frameId, functionName, method, arguments, false);
        return;
    }
    const quint64 document = target_ ? target_->FrameDocument(frameId) : 0;
    // The origin of a document does not change: once trusted, it is not looked up again for it.
    if (document && trusted_documents_.value(frameId) == document) {
        Route(browserId, frameId, functionName, method, arguments, true);
        return;
    }
    // The answer may come after a question: it is for the document that called, or for none.
    QPointer<BrowserInvokeBridge> self(this);
    // False for document 0, so a call whose document cannot be told is neither run nor refused. It
    // is checked again when the answer comes, because the frame may have navigated while the
    // question was open.
    auto same = [self, frameId, document] {
        return self && self->target_ && document && self->target_->FrameDocument(frameId) == document;
    };
    SiteTrust::instance()->check(
        origin, gated, questionWindow(),
        [self, same, browserId, frameId, document, functionName, method, arguments] {
            if (!same())
                return;
            // Only consent is remembered. After a refusal the next gated call of the same document
            // goes to SiteTrust again.
            self->trusted_documents_.insert(frameId, document);
            self->Route(browserId, frameId, functionName, method, arguments, true);
        },
        [self, same, frameId, functionName, method, arguments] {
            if (same())
                self->Refuse(frameId, functionName, method, arguments);
        });
}

void BrowserInvokeBridge::Refuse(int64_t frameId, const QString& functionName, const QString& method,
                                 const QVariantList& arguments)
{
    // For exec an empty method is passed, so that text resembling a browser method cannot change
    // which argument is taken as the call-back name.
    const QString name = refusalName(functionName == QLatin1String("exec") ? QString() : method, arguments);
    if (!name.isEmpty())
        callbackEventWithFunc(name, TrustedOrigins::kRefusedCode, TrustedOrigins::refusedText(), frameId);
}

QWidget* BrowserInvokeBridge::questionWindow() const
{
    if (view_)
        return view_->window();
    return owner_ ? owner_->window() : nullptr;
}

bool BrowserInvokeBridge::OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                                                   CefRefPtr<CefProcessMessage> message)
{
    // Returning false leaves messages of other names unhandled.
    if (!message || message->GetName().toQString() != QLatin1String("siteTrustQuestion"))
        return false;
    // The page objects refused a call that could not wait; the origin is the engine's, not the message's.
    const int64_t frameId = frame ? frame->GetIdentifier() : 0;
    const QString origin = target_ ? target_->FrameOrigin(frameId) : QString();
    // No continuation is passed along, so the refused call is not carried out from here, whatever
    // the answer is.
    SiteTrust::instance()->checkNow(origin, message->GetArgumentList()->GetString(0).toQString(), questionWindow());
    return true;
}

void BrowserInvokeBridge::Route(int browserId, int64_t frameId, const QString& functionName, const QString& method,
                                const QVariantList& arguments, bool trusted)
{
    BrowserHandledCalls* handled = BrowserHandledCalls::instance();
    // The first match wins from here down, and the order of the tests is part of the behaviour.
    // The trusted flag is read only in the transfer branch.
    if (BrowserHandledCalls::IsBrowserFunction(functionName)) {
        handled->OnFunctionCall(this, browserId, frameId, functionName, method, arguments);
        return;
    }
    if (functionName.startsWith(QLatin1String("KTPNS")) || functionName == QLatin1String("frameContexReleased")) {
        if (owner_)
            owner_->OnPageServiceCall(browserId, frameId, method, arguments);
        return;
    }
    if (BrowserHandledCalls::IsEmbeddedIeMethod(method)) {
        handled->OnEmbeddedIeCall(this, method, arguments);
        return;
    }
    // Must come before the "plugin." test. Otherwise "plugin.ftp.x" would get the window id as its
    // first argument and its paths would go out unresolved.
    if (IsTransferMethod(method)) {
        QVariantList forwarded = arguments;
        if (!forwarded.isEmpty()) {
            const QString origin = target_ ? target_->FrameOrigin(frameId) : QString();
            const QString joined = ResolveTransferPaths(origin, forwarded.at(0).toString(), trusted);
            qInfo() << "BrowserInvokeBridge::OnInvokeMethodNotify" << "upload file path" << joined;
            // If every part was refused this is an empty string, and the call is still forwarded,
            // so the page can get an answer.
            forwarded[0] = joined;
        }
        Forward(method, forwarded, BoundCallback(frameId), frameId);
        return;
    }
    // Plugins receive the root window id ahead of the page's own arguments: ("a", "cb") from
    // window 7 goes out as (7, "a", "cb"). Without an owner page the id is 0.
    if (method.startsWith(QLatin1String("plugin."))) {
        QVariantList forwarded;
        forwarded.reserve(arguments.size() + 1);
        forwarded << QVariant::fromValue<long>(owner_ ? owner_->GetRootWindowId() : 0);
        forwarded << arguments;
        Forward(method, forwarded, BoundCallback(frameId), frameId);
        return;
    }
    if (BrowserHandledCalls::IsBrowserMethod(method)) {
        handled->OnMethodCall(this, browserId, frameId, method, arguments);
        return;
    }
    Forward(method, arguments, BoundCallback(frameId), frameId);
}

CallbackFunc BrowserInvokeBridge::BoundCallback(int64_t frameId)
{
    // The supervisor keeps call-backs for its whole life: never let one reach a bridge that is gone.
    // The answer goes to the frame that called, not to every frame of the page.
    // A document that has gone meanwhile (the frame navigated or went away) hears nothing.
    QPointer<BrowserInvokeBridge> self(this);
    // Taken when the call is sent, not when the answer comes; the comparison in the call-back
    // depends on that.
    const quint64 document = target_ ? target_->FrameDocument(frameId) : 0;
    return [self, frameId, document](const CallbackEvent& event) {
        if (!self)
            return;
        // A document number of 0 at sending time also drops the answer, since there is nothing to
        // compare it with.
        if (!document || !self->target_ || self->target_->FrameDocument(frameId) != document) {
            qInfo() << "BrowserInvokeBridge: answer for a document that is gone dropped" << event.code;
            return;
        }
        self->callbackEvent(event, frameId);
    };
}

void BrowserInvokeBridge::Forward(const QString& name, const QVariantList& arguments, CallbackFunc callback,
                                  int64_t frameId)
{
    if (g_forwarder) {
        g_forwarder(name, arguments, std::move(callback));
        return;
    }
    quint64 document = 0;
    // Only a call that expects an answer and comes from a known frame is recorded; otherwise
    // document stays 0. The set holds a document once however many calls it makes, and
    // OnContextReleased or the destructor reads it later.
    if (frameId >= 0 && target_ && callback) {
        document = target_->FrameDocument(frameId);
        if (document)
            calling_documents_[frameId].insert(document);
    }
    ProcessManager::instance()->InvokeMethod(name, arguments, std::move(callback), document);
}

QString BrowserInvokeBridge::ResponseText(const QVariant& response)
{
    // Containers need this step because QVariant::toString() gives an empty text for a map. A list
    // of "a" and 1 becomes ["a",1], while a plain string passes through without quotes.
    switch (int(response.type())) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QJsonDocument document = QJsonDocument::fromVariant(response);
        if (!document.isNull())
            return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
        break;
    }
    default:
        break;
    }
    return response.toString();
}

void BrowserInvokeBridge::callbackEvent(const CallbackEvent& event, int64_t frameId)
{
    const QString funcName = QString::fromStdString(event.funcName);
    qInfo() << "BrowserInvokeBridge::callbackEvent" << event.code << funcName;
    if (funcName.isEmpty())
        return;
    // With a code other than 0 the page gets the message text and the response is ignored.
    const QString data = event.code != 0 ? QString::fromStdString(event.msg) : ResponseText(event.response);
    callbackEventWithFunc(funcName, event.code, data, frameId);
}

void BrowserInvokeBridge::callbackEventWithFunc(const QString& funcName, int code, const QString& data,
                                                int64_t frameId)
{
    // The data may carry patient records: log its size only.
    qInfo() << "BrowserInvokeBridge::callbackEventWithFunc" << funcName << "data size:" << data.size();
    if (funcName.isEmpty() || !target_)
        return;
    // The event is triggered under funcName, the name the page waits on; "callbackEvent" is only
    // the name the event object itself carries.
    QCefEvent event(QStringLiteral("callbackEvent"));
    event.setStringProperty(QStringLiteral("data"), data);
    event.setIntProperty(QStringLiteral("code"), code);
    target_->TriggerEvent(funcName, event, frameId);
}

void BrowserInvokeBridge::ReceivePageData(const QCefEvent& event)
{
    if (target_)
        target_->TriggerEvent(QStringLiteral("OnReceive"), event, -1);
}

void BrowserInvokeBridge::OnProcessQueryRequest(const QCefQuery& query)
{
    qInfo() << "BrowserInvokeBridge::OnProcessQueryRequest";
    if (!target_)
        return;
    // Every query reads the machine's details or goes to the helper service: it is the asking
    // document's origin that counts.
    QPointer<BrowserInvokeBridge> self(this);
    // trusted_documents_ is not consulted, so each query passes through SiteTrust, under a name
    // such as "query GetIP". Both call-backs hold the bridge weakly, as the answer may come after
    // it is gone.
    SiteTrust::instance()->check(
        target_->FrameOrigin(query.frameId()), QStringLiteral("query ") + query.request(), questionWindow(),
        [self, query] {
            if (self)
                self->AnswerQuery(query);
        },
        [self, query] {
            if (!self || !self->target_)
                return;
            // The captured query is const inside the lambda, so the result is set on a copy.
            QCefQuery answer = query;
            answer.setResponseResult(false, TrustedOrigins::refusedText(), TrustedOrigins::kRefusedCode);
            self->target_->RespondQuery(answer);
        });
}

void BrowserInvokeBridge::AnswerQuery(const QCefQuery& query)
{
    if (!target_)
        return;
    const QString request = query.request();
    // These two exact names are answered on the spot; any other request, "getip" included, goes to
    // the helper service as the argument of "request".
    if (request == QLatin1String("GetIP") || request == QLatin1String("GetMac")) {
        QCefQuery answer = query;
        answer.setResponseResult(true, request == QLatin1String("GetIP") ? system_utils::GetIP()
                                                                         : system_utils::GetMac(false), 0);
        target_->RespondQuery(answer);
        return;
    }
    QPointer<BrowserInvokeBridge> self(this);
    QCefQuery copy = query;
    // No frame is given, so Forward records no document and OnContextReleased does not release
    // this call. The lambda is mutable because the result is written into its own copy of the
    // query.
    Forward(QStringLiteral("request"), QVariantList{request}, [self, copy](const CallbackEvent& event) mutable {
        if (!self || !self->target_)
            return;
        copy.setResponseResult(true, ResponseText(event.response), 0);
        self->target_->RespondQuery(copy);
    });
}
