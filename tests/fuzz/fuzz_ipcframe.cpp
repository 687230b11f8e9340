// The IPC frame reader and codec with any byte stream, cut into pieces as reads cut it: frames come
// out whole and never larger than a link carries, a frame claiming more is refused, and every
// field read stays within the frame.

#include "FuzzCheck.h"
#include "IPCFrameReader.h"
#include "IPCPacket.h"
#include "IPCTransmit.h"

#include <QtGlobal>

#include <cstring>

namespace {

void decodeFrame(const QByteArray &bytes)
{
    IPCPacket packet;
    if (!packet.Parse(bytes))
        return;
    qint32 kind = 0;
    packet.ReadInt32(&kind);
    if (kind == IPCTransmit::kKindReply) {
        CallbackEvent event;
        IPCTransmit::ReadReplyBody(packet, &event);
    } else {
        std::string name;
        QVariantList arguments;
        bool wantsAnswer = false;
        IPCTransmit::ReadRequestBody(packet, &name, &arguments, &wantsAnswer);
        // What was read goes out again as a frame of its own and reads back as a frame.
        IPCPacket again(packet.HeaderRequestId());
        again.WriteInt32(kind);
        again.WriteString(name);
        again.WriteValueList(arguments);
        again.WriteBool(wantsAnswer);
        const QByteArray frame = again.Finish();
        IPCPacket back;
        FUZZ_CHECK(frame.isEmpty() || back.Parse(frame), "a frame written here does not parse");
    }
    // The copying parse reads the same bytes.
    IPCPacket copy;
    copy.Parse(bytes.constData(), bytes.size());
    QVariant value;
    while (!copy.AtEnd())
        copy.ReadValue(&value);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the size of the reads the stream arrives in.
    const int piece = 1 + data[0] % 64;
    const QByteArray stream(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    IPCFrameReader reader;
    int frames = 0;
    IPCPacket::Header first;
    const bool framed = IPCPacket::PeekHeader(stream.constData(), stream.size(), &first);
    for (int at = 0; at < stream.size(); at += piece) {
        reader.Append(stream.mid(at, piece));
        IPCFrameReader::Item item;
        while (reader.Next(&item)) {
            FUZZ_CHECK(item.bytes.size() <= IPCPacket::kMaxFrameSize, "an item of %d bytes", int(item.bytes.size()));
            if (item.kind == IPCFrameReader::Kind::Frame) {
                IPCPacket::Header header;
                FUZZ_CHECK(IPCPacket::PeekHeader(item.bytes.constData(), item.bytes.size(), &header)
                               && header.totalLength == item.bytes.size(),
                           "a frame that is not whole");
                ++frames;
            }
            decodeFrame(item.bytes);
        }
    }
    // A stream that starts with a frame claiming more than a link carries: that frame is refused,
    // not waited for and not handed on.
    if (framed && first.totalLength > IPCPacket::kMaxFrameSize) {
        FUZZ_CHECK(reader.Refused() >= 1, "a frame of %d bytes was not refused", first.totalLength);
        FUZZ_CHECK(frames == 0, "a frame came out of a refused one");
        FUZZ_CHECK(reader.Buffered() == 0, "%lld bytes of a refused frame held", static_cast<long long>(reader.Buffered()));
    }
    return 0;
}
