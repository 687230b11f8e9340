#pragma once

#include "IPCTransmit.h"

// The service's endpoint towards the browser: a transmit that also takes decoded calls and
// sends call-back events back.
class AppBaseClient : public IPCTransmit {
public:
    ~AppBaseClient() override = default;
    virtual void OnProcessMessageReceived(ZNProcessMessage* message, int requestId) = 0;
    virtual void SendCallbackEvent(const CallbackEvent& event, int requestId) = 0;
};
