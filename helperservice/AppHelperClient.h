#pragma once

#include "AppBaseClient.h"
#include "IPCFrameReader.h"

#include <QFile>
#include <QObject>
#include <QVariantList>

#include <memory>

class QTimer;
class ZNLocalServer;
namespace plugin {
class PluginManager;
}

// The service's endpoint for the browser: owns the local server, decodes every frame into a call,
// quits on "application-will-exit", routes other calls to the plugin manager or answers that no
// plugin serves them, and sends each result back as a reply frame carrying the request's id, to
// the browser that asked. Also the plugin manager's sender towards the browser. Lives on the main
// thread; reply call-backs and SendData may run on plugin threads.
class AppHelperClient : public QObject, public AppBaseClient {
    Q_OBJECT
public:
    // standalone: no watch over the browser process.
    explicit AppHelperClient(const QString& serverName, bool standalone = false, QObject* parent = nullptr);
    ~AppHelperClient() override;

    void DispatchRequest(const QString& name, const QVariantList& arguments, int requestId, CallbackFunc callback);
    void OnProcessMessageReceived(ZNProcessMessage* message, int requestId) override;
    void SendCallbackEvent(const CallbackEvent& event, int requestId) override;
    void OnCallbackEvent(const CallbackEvent& event, int requestId);

    void SendData(const char* data, const int& length) override;
    void SendBytes(QByteArray bytes) override;

    ZNLocalServer* LocalServer() const { return local_server_; }
    qint64 BrowserProcessId() const { return browser_pid_; }
    bool IsWatching() const { return watch_timer_ != nullptr; }
    // True while something shows the log lines (OnMessage); any thread.
    bool IsLogShown() const;

    // The browser's process id: the last "_"-separated part of the server name, 0 when no number.
    static qint64 ProcessIdFromServerName(const QString& serverName);
    // The start time of a process in clock ticks since boot, 0 when unknown.
    static quint64 ProcessStartTime(qint64 pid);
    // Whether the process pid that started at startTime (0: unknown) has ended: it is gone, a
    // zombie, or its id belongs to a later process. A check that cannot be made (no descriptor
    // left, say) does not count as an end.
    static bool ProcessEnded(qint64 pid, quint64 startTime);

signals:
    void OnInvokeMethod(ZNProcessMessage* msg);
    void OnMessage(const QString& message);
    void OnProcessMessageNotify(const QString& funcName, const QVariantList& response);
    void OnCallbackThread(const CallbackEvent& callbackEvent, int share_session_id);

public slots:
    void ReceiveBufferIncoming(const QByteArray& data);
    void ReceiveBufferIncoming(const char* buffer, int bufferSize);
    void OnReceiveDataFinished(const QByteArray& data);
    void InvokeMethodThread(const QString& method, const QVariantList& arguments, int sessionId);
    void CheckProcessRunningStatus();

private slots:
    void OnFrameFromBrowser(const QByteArray& data, qint64 peerPid);

private:
    void Decode(const QByteArray& data, qint64 peerPid);
    // To the plugin that serves the name, or answered (or reported) as served by none.
    void Route(const QString& name, const QVariantList& arguments, const CallbackFunc& callback);
    void SendReply(const CallbackEvent& event, int requestId, qint64 peerPid);
    void Log(const QString& line);

    struct ReplySink;
    struct NoAnswerNotice;
    std::shared_ptr<ReplySink> reply_sink_;
    QFile input_;
    IPCFrameReader receive_buffer_;
    QTimer* watch_timer_ = nullptr;
    ZNLocalServer* local_server_ = nullptr;
    qint64 browser_pid_ = -1;
    quint64 browser_start_time_ = 0;
    std::shared_ptr<plugin::PluginManager> plugin_manager_;
};
