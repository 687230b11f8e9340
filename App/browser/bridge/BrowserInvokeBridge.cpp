#include "BrowserInvokeBridge.h"

#include "BridgeTarget.h"
#include "BrowserHandledCalls.h"
#include "ProcessManager.h"
#include "QCefView.h"
#include "RootPage.h"

#include "paths.h"
#include "system_utils.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

namespace {
BrowserInvokeBridge::Forwarder g_forwarder;

const char* const kTransferPrefixes[] = {"ftp.",        "sftp.",        "http.",        "https.",
                                         "plugin.ftp.", "plugin.sftp.", "plugin.http.", "plugin.https."};
} // namespace

BrowserInvokeBridge::BrowserInvokeBridge(RootPage* ownerPage, QCefView* view)
    : BrowserInvokeBridge(ownerPage, std::unique_ptr<BridgeTarget>(new QCefViewTarget(view)))
{
    view_ = view;
    if (view)
        view->AddDelegate(this, false);
}

BrowserInvokeBridge::BrowserInvokeBridge(RootPage* ownerPage, std::unique_ptr<BridgeTarget> target)
    : QObject(nullptr), owner_(ownerPage), target_(std::move(target))
{
    qRegisterMetaType<qint64>("int64");
}

BrowserInvokeBridge::~BrowserInvokeBridge()
{
    if (view_)
        view_->RemoveDelegate(this);
    if (exec_)
        exec_->close();
    if (!g_forwarder && ProcessManager::exists()) {
        for (const QSet<quint64>& documents : qAsConst(calling_documents_))
            for (const quint64 document : documents)
                ProcessManager::instance()->ReleaseCallsOf(document);
    }
}

void BrowserInvokeBridge::OnContextReleased(int, int64_t frameId)
{
    auto it = calling_documents_.find(frameId);
    if (it == calling_documents_.end())
        return;
    const quint64 now = target_ ? target_->FrameDocument(frameId) : 0;
    for (auto d = it->begin(); d != it->end();) {
        if (*d == now) {
            ++d;
            continue;
        }
        if (!g_forwarder && ProcessManager::exists())
            ProcessManager::instance()->ReleaseCallsOf(*d);
        d = it->erase(d);
    }
    if (it->isEmpty())
        calling_documents_.erase(it);
}

QCefView* BrowserInvokeBridge::view() const { return view_; }

void BrowserInvokeBridge::SetForwarderForTest(Forwarder forwarder) { g_forwarder = std::move(forwarder); }

bool BrowserInvokeBridge::IsTransferMethod(const QString& method)
{
    for (const char* prefix : kTransferPrefixes) {
        if (method.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

QString BrowserInvokeBridge::ResolveTransferPaths(const QString& pageUrl, const QString& paths)
{
    QString joined;
    const QStringList parts = paths.split(QLatin1Char(','));
    for (const QString& part : parts) {
        QString resolved = part;
        if (!QFileInfo(part).isFile()) {
            // A name the page gives lands in its host's own folder, and must stay there.
            resolved = QString::fromStdString(GetHostFilePath(pageUrl, part));
            if (resolved.isEmpty()) {
                qWarning() << "BrowserInvokeBridge::OnInvokeMethodNotify" << "upload file path refused" << part;
                continue;
            }
        }
        if (!joined.isEmpty())
            joined += QLatin1Char(',');
        joined += resolved;
    }
    return joined;
}

void BrowserInvokeBridge::OnInvokeMethodNotify(int browserId, int64_t frameId, const QString& functionName,
                                               const QString& method, const QVariantList& arguments)
{
    if (!method.startsWith(QLatin1String("savePassword")) && functionName != QLatin1String("frameContexReleased") &&
        functionName != QLatin1String("DomMeta")) {
        qInfo() << "BrowserInvokeBridge::OnInvokeMethodNotify"
                << "browserId:" << browserId << "frameId:" << frameId << "className:" << functionName
                << "method:" << method << "argumentsSize:" << arguments.size();
    }
    const QString lower = method.toLower();
    if (!arguments.isEmpty() && (lower == QLatin1String("--ie") || lower == QLatin1String("--chrome")))
        return;

    BrowserHandledCalls* handled = BrowserHandledCalls::instance();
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
    if (IsTransferMethod(method)) {
        QVariantList forwarded = arguments;
        if (!forwarded.isEmpty()) {
            const QString joined = ResolveTransferPaths(target_ ? target_->Url() : QString(), forwarded.at(0).toString());
            qInfo() << "BrowserInvokeBridge::OnInvokeMethodNotify" << "upload file path" << joined;
            forwarded[0] = joined;
        }
        Forward(method, forwarded, BoundCallback(frameId), frameId);
        return;
    }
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
    const quint64 document = target_ ? target_->FrameDocument(frameId) : 0;
    return [self, frameId, document](const CallbackEvent& event) {
        if (!self)
            return;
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
    if (frameId >= 0 && target_ && callback) {
        document = target_->FrameDocument(frameId);
        if (document)
            calling_documents_[frameId].insert(document);
    }
    ProcessManager::instance()->InvokeMethod(name, arguments, std::move(callback), document);
}

QString BrowserInvokeBridge::ResponseText(const QVariant& response)
{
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
    const QString request = query.request();
    if (request == QLatin1String("GetIP") || request == QLatin1String("GetMac")) {
        QCefQuery answer = query;
        answer.setResponseResult(true, request == QLatin1String("GetIP") ? system_utils::GetIP()
                                                                         : system_utils::GetMac(false), 0);
        target_->RespondQuery(answer);
        return;
    }
    QPointer<BrowserInvokeBridge> self(this);
    QCefQuery copy = query;
    Forward(QStringLiteral("request"), QVariantList{request}, [self, copy](const CallbackEvent& event) mutable {
        if (!self || !self->target_)
            return;
        copy.setResponseResult(true, ResponseText(event.response), 0);
        self->target_->RespondQuery(copy);
    });
}
