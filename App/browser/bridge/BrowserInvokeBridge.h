#pragma once
// Receives a page's script calls (QClient) from its view and routes them by name: the browser
// answers some itself, the rest go to the helper service and its plugins through the process
// manager. Answers return to the page as the event "callbackEvent" under the name the page waits
// on. Also answers the page's queries. Lives on the main thread; call-backs hold it weakly, so a
// reply that comes after the bridge is gone is dropped.

#include "BrowserWindowDelegate.h"
#include "CallbackEvent.h"
#include "QCefEvent.h"
#include "QCefQuery.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <memory>

class BridgeTarget;
class QCefView;
class QProcess;
class RootPage;

class BrowserInvokeBridge : public QObject, public BrowserWindowDelegate {
    Q_OBJECT
public:
    BrowserInvokeBridge(RootPage* ownerPage, QCefView* view);
    // A bridge answering through |target| (owned).
    BrowserInvokeBridge(RootPage* ownerPage, std::unique_ptr<BridgeTarget> target);
    ~BrowserInvokeBridge() override;

    void OnInvokeMethodNotify(int browserId, int64_t frameId, const QString& functionName, const QString& method,
                              const QVariantList& arguments) override;
    // A "plugin." call of a document the gate lets through without asking only goes to the
    // helper service.
    bool TakesInvokeAtOnce(int64_t frameId, const QString& functionName, const QString& method,
                           const QVariantList& arguments) override;
    void OnProcessQueryRequest(const QCefQuery& query) override;

    // frameId: the frame whose call this answers (-1: every frame of the page).
    void callbackEvent(const CallbackEvent& event, int64_t frameId = -1);
    void callbackEventWithFunc(const QString& funcName, int code, const QString& data, int64_t frameId = -1);
    void ReceivePageData(const QCefEvent& event);

    RootPage* ownerPage() const { return owner_; }
    QCefView* view() const;
    BridgeTarget* target() const { return target_.get(); }
    QProcess* execProcess() const { return exec_; }
    void setExecProcess(QProcess* process) { exec_ = process; }

    // The text a reply's response reaches the page as: lists and maps as compact JSON.
    static QString ResponseText(const QVariant& response);
    // The first argument of a transfer call with its parts made local paths: a name inside the
    // folder of the calling document's origin, and for a trusted origin also an absolute path that
    // names an existing file. A relative name is never taken from the working folder; what would
    // lead elsewhere is left out. An opaque origin has no folder.
    static QString ResolveTransferPaths(const QString& origin, const QString& paths, bool trusted);
    // Whether a part of |paths| is an absolute path outside the origin's folder (the call then
    // needs a trusted origin).
    static bool NamesFilesElsewhere(const QString& origin, const QString& paths);
    static bool IsTransferMethod(const QString& method);
    // The name a call reaching beyond the page's folder and window is logged under; empty for a
    // call every page may make.
    static QString GatedCallName(const QString& functionName, const QString& method, const QVariantList& arguments,
                                 const QString& origin);

    // Where forwarded calls go; the process manager unless a test sets its own.
    using Forwarder = std::function<void(const QString& name, const QVariantList& arguments, CallbackFunc callback)>;
    static void SetForwarderForTest(Forwarder forwarder);

    // Sends a call to the helper service (or the test's forwarder). frameId: the calling frame,
    // whose document's unanswered calls are bounded and let go when the document goes (-1: none).
    void Forward(const QString& name, const QVariantList& arguments, CallbackFunc callback, int64_t frameId = -1);
    void OnContextReleased(int browserId, int64_t frameId) override;

signals:
    void OnRemoteNotification(QString title, QString body);
    void framePasswordChanging(int browserId, qint64 frameId, QString method, QVariantList arguments);

public:
    // Process messages of the page objects for the browser (the question a refused synchronous
    // call opens).
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefProcessMessage> message) override;

private:
    CallbackFunc BoundCallback(int64_t frameId);
    void Route(int browserId, int64_t frameId, const QString& functionName, const QString& method,
               const QVariantList& arguments, bool trusted);
    // Answers a refused call's own call-back once.
    void Refuse(int64_t frameId, const QString& functionName, const QString& method, const QVariantList& arguments);
    QWidget* questionWindow() const;
    void AnswerQuery(const QCefQuery& query);

    RootPage* owner_;
    std::unique_ptr<BridgeTarget> target_;
    QPointer<QCefView> view_;
    QProcess* exec_ = nullptr;
    // The documents with calls sent, by frame: let go when the frame shows another or none.
    QHash<int64_t, QSet<quint64>> calling_documents_;
    // The document each frame shows whose origin the trusted-sites gate let through; cleared when
    // the settings change.
    QHash<int64_t, quint64> trusted_documents_;
};
