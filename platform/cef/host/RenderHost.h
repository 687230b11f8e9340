#pragma once
// The render host of one page: runs the installed application's render-process handler for
// every frame of the page, as a render process would, over the injected page script and the
// bridge scheme. Lives on the main thread; the handler calls run on the render thread.

#include "HostFrame.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QUrlQuery>

#include <deque>
#include <functional>
#include <memory>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineUrlRequestJob;
class QTimer;

class RenderHost : public QObject {
    Q_OBJECT
public:
    // Call before the QApplication exists: registers the application's custom schemes and the
    // bridge scheme with the engine and keeps the application for every page.
    static void install(CefRefPtr<CefApp> application);
    // As install, with an application object of its own for every page, each on a render thread
    // of its own, as pages in render processes of their own: one page's blocking call does not
    // hold up another's.
    static void installPerPage(std::function<CefRefPtr<CefApp>()> factory);
    // Registers only the bridge scheme (also before the QApplication); idempotent.
    static void registerBridgeScheme();
    static CefRefPtr<CefApp> application();
    static QByteArray bridgeScheme();
    // Browser-to-render messages that need a fresh DOM snapshot of their frame and of the main
    // frame before the handler sees them.
    static void setSnapshotMessages(const QStringList &names);
    // Render-to-browser messages whose sender waits until the browser side is done with them
    // (releaseWaitingCalls): a dialog the page's script waits for. Only the page's own render
    // thread waits; the browser's main thread goes on.
    static void setWaitingMessages(const QStringList &names);
    static bool isWaitingMessage(const QString &name);
    void releaseWaitingCalls();
    // Test hook: how long a prompt waits for its answer (10 ms, spinning 0.2 ms first).
    static void setPromptWaitForTesting(int ms, qint64 spinNs);
    // The scheme handler serving the bridge, installed on |profile| once.
    static void attachProfile(QWebEngineProfile *profile);

    RenderHost(QWebEnginePage *page, int browserId, QObject *parent = nullptr);
    ~RenderHost() override;

    int browserId() const { return browser_->GetIdentifier(); }
    // The page's key on the bridge scheme.
    QString token() const { return token_; }
    CefRefPtr<CefBrowser> browser() const { return browser_.get(); }
    int64_t mainFrameId() const { return mainFrameId_; }
    std::vector<int64_t> frameIds() const;
    QString frameUrl(int64_t frameId) const;
    // The document the frame (0: the main frame) shows now, 0 when there is none.
    quint64 documentOf(int64_t frameId) const;
    // The origin the engine reported for that document ("null" when opaque, empty when none).
    QString frameOrigin(int64_t frameId) const;

    using BrowserMessageHandler =
        std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefProcessMessage>)>;
    // Receives what the render side sends to the browser, on the main thread, posted.
    void setBrowserMessageHandler(BrowserMessageHandler handler) { browserHandler_ = std::move(handler); }
    // Which messages of a page call the browser side takes without calling back into the page
    // engine (no window, dialog, navigation or script call of its own): those reach the handler
    // above directly, before the call returns to the page, when nothing sent earlier is still on
    // its way. The others are posted.
    void setAtOnceFilter(HostLink::AtOnceFilter filter) { atOnce_ = std::move(filter); }
    // Delivers |message| to the render-process handler for the frame (0: the main frame).
    void sendProcessMessage(int64_t frameId, CefRefPtr<CefProcessMessage> message);
    // Runs |code| in the frame (0: the main frame) as soon as its page is free.
    void executeJavaScript(int64_t frameId, const QString &code);

    // Bridge internals.
    static RenderHost *byToken(const QString &token);
    void handleJob(QWebEngineUrlRequestJob *job, const QString &op, const QUrlQuery &query);
    // A prompt of the page: true when it is a bridge request of this page, answered in |result|
    // (BridgePage only).
    bool answerPrompt(const QUrl &securityOrigin, const QString &message, const QString &data, QString *result);
    // The origin of a URL as requests and prompts report it ("null" for an opaque one).
    static QString originOf(const QUrl &url);
    void deliverToBrowser(CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message);
    void queuePageEvent(int64_t frameId, const QJsonObject &event);
    // As queuePageEvent for each, in order, each frame's then sent in one delivery.
    void queuePageEvents(const HostLink::PageEvents &events);

signals:
    // After the handler's context-created / context-released calls returned.
    void contextCreated(qint64 frameId, bool isMain, const QString &url);
    void contextReleased(qint64 frameId);

private:
    struct FrameState {
        CefRefPtr<HostFrame> frame;
        QString key;       // the document's own key, given in the context reply
        QString receiver;  // main frame: the page function that takes events from runJavaScript
        QPointer<QWebEngineUrlRequestJob> held;
        QPointer<QWebEngineUrlRequestJob> lifeline;
        QJsonArray queue;
        qint64 partChars = 0;
    };
    // One request of a page, whichever way it came.
    struct Request {
        QString op;
        int64_t frameId = 0;
        QString key;
        QString data;
        QString origin;
        QUrlQuery query;
        QWebEngineUrlRequestJob *job = nullptr;  // null for a prompt
    };
    struct Completion;
    struct Delivery {
        CefRefPtr<CefFrame> frame;
        CefRefPtr<CefProcessMessage> message;
        int waiting = 0;
    };
    struct RenderSide;

    // Answers |req|: at once in |now| (true), or later through its job or a waiting request.
    bool dispatch(Request &req, QByteArray *now, std::shared_ptr<Completion> *later);
    std::shared_ptr<Completion> onContextCreated(const Request &req);
    // The call answered at once in |now| when it can run here; else onCall.
    bool callHere(int64_t frameId, const QJsonObject &call, QByteArray *now);
    std::shared_ptr<Completion> onCall(int64_t frameId, const QJsonObject &call);
    void onEventChannel(QWebEngineUrlRequestJob *job, int64_t frameId);
    void onLifeline(QWebEngineUrlRequestJob *job, int64_t frameId);
    void onFocus(int64_t frameId, const QString &data);
    void onSnapshot(int64_t frameId, const QString &data, int request);
    void completed(const std::shared_ptr<Completion> &c);
    void flushScripts();
    void frameGone(CefRefPtr<HostFrame> frame);
    void flush(FrameState &state);
    void snapshotArrived(int request);
    void pumpOutbox();
    void postToRenderer(CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message);
    static void reply(QWebEngineUrlRequestJob *job, const QByteArray &body);

    QPointer<QWebEnginePage> page_;
    QString token_;
    std::shared_ptr<HostLink> link_;
    CefRefPtr<HostBrowser> browser_;
    std::shared_ptr<RenderSide> side_;
    int64_t mainFrameId_ = 0;
    QHash<int64_t, FrameState> frames_;
    QHash<QString, QString> parts_;
    QHash<QString, std::shared_ptr<Completion>> waiting_;  // prompt calls answered through a later request
    bool promptChannel_ = false;
    int scriptsInFlight_ = 0;
    BrowserMessageHandler browserHandler_;
    HostLink::AtOnceFilter atOnce_;
    std::deque<std::shared_ptr<Delivery>> outbox_;
    QHash<int, std::shared_ptr<Delivery>> snapshotRequests_;
    int nextSnapshotRequest_ = 1;
};
