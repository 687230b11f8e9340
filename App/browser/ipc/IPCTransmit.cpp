/*
 * Turns calls and replies into IPCPacket frames and hands the bytes to the channel through
 * SendData. The fields carry no names, so the body readers below must take them in exactly the
 * order the encoders write them, after the caller has read the kind that leads each body.
 */
#include "IPCTransmit.h"

QByteArray IPCTransmit::EncodeMessage(ZNProcessMessage* message, int requestId)
{
    if (!message)
        return QByteArray();
    IPCPacket packet(requestId);
    packet.WriteInt32(kKindRequest);
    packet.WriteString(message->GetName());
    packet.WriteValueList(message->GetArgumentList());
    // Only the fact that a call-back exists crosses the link; the function itself stays on this
    // side.
    packet.WriteBool(bool(message->GetCallback()));
    return packet.Finish();
}

QByteArray IPCTransmit::EncodeResponse(const CallbackEvent& event, int requestId)
{
    IPCPacket packet(requestId);
    packet.WriteInt32(kKindReply);
    packet.WriteInt32(event.code);
    packet.WriteString(event.msg);
    packet.WriteString(event.funcName);
    packet.WriteValue(event.response);
    if (packet.Size() > IPCPacket::kMaxFrameSize) {
        // The peer's reader would refuse it, and the caller would wait for ever: it hears why.
        CallbackEvent refused;
        refused.code = -1;
        refused.msg = "the answer is larger than a frame may be";
        refused.funcName = event.funcName;
        return EncodeResponse(refused, requestId);
    }
    return packet.Finish();
}

void IPCTransmit::SendMessage(ZNProcessMessagePtr message, int requestId)
{
    if (!message)
        return;
    const QByteArray frame = EncodeMessage(message.get(), requestId);
    // The frame already holds everything, so the message and its call-back are released before the
    // channel runs.
    message.reset();
    if (!frame.isEmpty())
        SendData(frame.constData(), frame.size());
}

void IPCTransmit::SendResponse(const CallbackEvent& event, int requestId)
{
    const QByteArray frame = EncodeResponse(event, requestId);
    // An empty frame is a broken one, and then nothing is sent.
    if (!frame.isEmpty())
        SendData(frame.constData(), frame.size());
}

void IPCTransmit::ReadReplyBody(IPCPacket& packet, CallbackEvent* event)
{
    if (!event)
        return;
    packet.ReadInt32(&event->code);
    packet.ReadString(&event->msg);
    packet.ReadString(&event->funcName);
    QVariant response;
    if (packet.ReadValue(&response))
        event->response = response;
}

void IPCTransmit::ReadRequestBody(IPCPacket& packet, std::string* name, QVariantList* arguments, bool* wantsAnswer)
{
    packet.ReadString(name);
    packet.ReadValueList(arguments);
    packet.ReadBool(wantsAnswer);
}
