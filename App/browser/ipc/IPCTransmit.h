#pragma once

#include "CallbackEvent.h"
#include "IPCPacket.h"
#include "ZNProcessMessage.h"

#include <QByteArray>

// The sending side of the link to (or from) the helper service: turns calls and replies into
// frames and hands the bytes to the concrete channel.
class IPCTransmit {
public:
    enum FrameKind { kKindRequest = 1, kKindReply = 2 };

    virtual ~IPCTransmit() = default;
    virtual void SendData(const char* data, const int& length) = 0;
    virtual void SendBytes(QByteArray bytes) = 0;
    // Encodes a request frame (kind 1) and sends it; the message is released afterwards.
    virtual void SendMessage(ZNProcessMessagePtr message, int requestId);
    // Encodes a reply frame (kind 2) and sends it.
    virtual void SendResponse(const CallbackEvent& event, int requestId);

    static QByteArray EncodeMessage(ZNProcessMessage* message, int requestId);
    static QByteArray EncodeResponse(const CallbackEvent& event, int requestId);
    // Body readers, called after the kind field. Fields that fail keep their defaults.
    static void ReadReplyBody(IPCPacket& packet, CallbackEvent* event);
    static void ReadRequestBody(IPCPacket& packet, std::string* name, QVariantList* arguments, bool* wantsAnswer);
};
