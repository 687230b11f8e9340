#pragma once

#include "CallChannel.h"
#include "cef_process_message.h"

#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

// Synchronous calls from the render side to the helper service over the shared segment
// "DeviceShareMemoryKey": argument 0 of the message names the request, the rest are its arguments;
// the answer is the reply text, or the empty string on every failure.
//
// One call at a time in the whole system ("lockAsk_" admits it). The call waits for its reply
// without a limit of its own while the service lives; a service that ended (or never ran) fails the
// call, at once or within about a second. Thread-safe: calls from several threads are serialised.
class ZNSharedMemoryCallback {
public:
    using CallFunction = std::function<QString(CefRefPtr<CefProcessMessage>)>;

    ZNSharedMemoryCallback();
    // Other object names (tests).
    explicit ZNSharedMemoryCallback(const CallChannel::Names& names);
    ~ZNSharedMemoryCallback();

    QString Call(CefRefPtr<CefProcessMessage> message);
    // The request packet in a new buffer that the caller frees with delete[]; false when the message
    // has nothing to send.
    static bool BuildRequest(CefRefPtr<CefProcessMessage> message, char** buffer, qint32* length,
                             qint32* requestId = nullptr);
    CallFunction GetCallFunction() const { return call_; }

    // How long one wait lasts before the service's liveness is looked at again.
    static void SetWaitSliceForTesting(int ms);

private:
    CallChannel::Names names_;
    std::unique_ptr<CallChannel> channel_;
    CallFunction call_;
    QMutex mutex_;
};
