#pragma once

#include "CallChannel.h"
#include "CallbackEvent.h"

#include <QMutex>
#include <QThread>
#include <QVariantList>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

class AppHelperClient;

// The service's server for synchronous calls from render processes over the shared segment
// "DeviceShareMemoryKey" and the semaphores "lockAsk_", "lockAns_", "lockRespone_".
//
// The object belongs to the main thread; its thread (run) waits for one request at a time, answers
// the built-in requests itself and hands plugin calls to the main thread (CommitInvokeMethod), then
// waits until their result has been written (OnCallback, on the main thread, writes it straight
// away) or writes the time-out reply itself. One request is served at a time, and a plugin call's
// reply is written under mutex_ by whichever side decides it, so each request gets one reply.
class SharedMemoryDeviceThread : public QThread {
    Q_OBJECT
public:
    struct Options {
        CallChannel::Names names;
        qint64 size = 0x400000;
        int callTimeoutMs = 30000;   // a plugin call that is not answered by then gets -100
    };

    explicit SharedMemoryDeviceThread(std::shared_ptr<AppHelperClient> client);
    SharedMemoryDeviceThread(std::shared_ptr<AppHelperClient> client, const Options& options);
    ~SharedMemoryDeviceThread() override;

    // True when this process owns the channel and the loop runs.
    bool IsServing() const { return running_.load(); }

    // {"code":C,"data":"text"} with the text escaped as a JSON string.
    static QString QuotedReply(int code, const QString& text);
    // The reply for a plugin's result: its data unquoted when it is a JSON object or array.
    static QString PluginReply(const CallbackEvent& event);
    // A scaled copy "temp_<name>" of the image in folder (the temporary folder when empty), re-saved
    // with lower quality while larger than 5120 bytes; empty on failure.
    static QString MakeThumbnail(const QString& source, const QString& folder, int width, int height);

signals:
    void CommitInvokeMethod(const QString& method, const QVariantList& arguments, int sessionId);

public slots:
    void OnCallback(const CallbackEvent& callbackEvent, int share_session_id);

protected:
    void run() override;

private:
    bool ReadRequest(QString* name, QVariantList* arguments, int* requestId);
    void OnMessage(const QString& name, const QVariantList& arguments, int requestId);
    // whileCalled runs once the call is on its way to the main thread.
    void CallPlugin(const QString& method, const QVariantList& arguments, int requestId,
                    const std::function<void()>& whileCalled);
    // False, and nothing written, when wait is false and the writer token is not free at once.
    bool WriteResponse(const QString& text, int requestId, bool wait = true);
    void Log(const std::function<QString()>& line);

    std::unique_ptr<CallChannel> channel_;
    std::atomic<bool> running_{true};
    std::shared_ptr<AppHelperClient> client_;
    Options options_;
    // Bytes at the start of the segment that may be non-zero (requests and the last reply); a reply
    // clears them so that the whole segment holds only the reply.
    qint64 dirty_ = 0;

    QMutex mutex_;
    QWaitCondition answered_changed_;
    bool answered_ = true;  // the pending plugin call has its reply (or its time-out) written
    int pending_id_ = 0;
    bool deferred_ = false;  // answered, but the reply is left for the server thread to write
    QString deferred_reply_;
};
