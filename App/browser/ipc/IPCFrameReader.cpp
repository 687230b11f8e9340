/*
 * Gathers received bytes in buffer_ and cuts one item at a time from offset_, so a caller appends
 * what it has read and then calls Next() until it returns false. The first four bytes choose the
 * path: the magic leads to the header's length, other data is compared with the link texts, and
 * what matches neither leaves as a block. Append() and Next() share skipping_, and both lower it
 * as the bytes of a refused frame pass.
 */
#include "IPCFrameReader.h"

#include "IPCBuffer.h"
#include "IPCPacket.h"
#include "LocalLink.h"

#include <QDebug>

#include <cstring>

namespace {
bool IsPrefixOf(const char* data, qint64 n, const QByteArray& token)
{
    return n < token.size() && std::memcmp(data, token.constData(), size_t(n)) == 0;
}

bool StartsWith(const char* data, qint64 n, const QByteArray& token)
{
    return n >= token.size() && std::memcmp(data, token.constData(), size_t(token.size())) == 0;
}
}  // namespace

void IPCFrameReader::Append(const QByteArray& bytes)
{
    // Only with nothing buffered do the new bytes continue the refused frame directly; otherwise
    // they queue behind the older ones and Next() drops them in order.
    if (skipping_ > 0 && Buffered() == 0) {
        // The middle of a refused frame: not even buffered.
        const qint64 drop = qMin<qint64>(skipping_, bytes.size());
        skipping_ -= drop;
        dropped_ += drop;
        if (drop < bytes.size())
            Append(bytes.mid(int(drop)));
        return;
    }
    if (Buffered() == 0 && offset_ == 0 && buffer_.isEmpty()) {
        buffer_ = bytes;  // shares the data: no copy for the usual single whole frame
        return;
    }
    buffer_.append(bytes);
}

void IPCFrameReader::Append(const char* bytes, qint64 n)
{
    if (bytes && n > 0)
        Append(QByteArray(bytes, int(n)));
}

void IPCFrameReader::Clear()
{
    // The counts of refused frames and dropped bytes survive a clear.
    Empty();
    skipping_ = 0;
}

void IPCFrameReader::Empty()
{
    buffer_.clear();
    offset_ = 0;
}

void IPCFrameReader::Consume(qint64 n)
{
    offset_ += n;
    if (offset_ >= buffer_.size()) {
        Empty();
    } else if (offset_ > (1 << 16) && offset_ * 2 > buffer_.size()) {
        // Moving the rest forward waits until over 64 KiB and more than half the buffer are used
        // up, so fewer bytes are moved than were consumed. At offset 70000 of 100000, 30000 bytes
        // move.
        buffer_.remove(0, int(offset_));
        offset_ = 0;
    }
}

bool IPCFrameReader::Next(Item* out)
{
    if (skipping_ > 0) {
        const qint64 drop = qMin(skipping_, Buffered());
        skipping_ -= drop;
        dropped_ += drop;
        Consume(drop);
        if (skipping_ > 0)
            return false;
    }
    const qint64 n = Buffered();
    if (n < 4)
        return false;
    const char* data = buffer_.constData() + offset_;
    static const char kMagicBytes[4] = {0x0F, 0x11, 0x02, 0x0C};
    const bool magic = std::memcmp(data, kMagicBytes, 4) == 0;
    if (magic) {
        if (n < IPCPacket::kHeaderSize)
            return false;
        IPCPacket::Header header;
        IPCPacket::PeekHeader(data, n, &header);
        if (header.totalLength > IPCPacket::kMaxFrameSize) {
            ++refused_;
            qWarning() << "IPCFrameReader: refused a frame of" << header.totalLength << "bytes (at most"
                       << IPCPacket::kMaxFrameSize << "), request" << header.requestId;
            // The count includes the header, which is still buffered. The repeated call drops what
            // is here and goes on with any frame behind it.
            skipping_ = header.totalLength;
            return Next(out);
        }
        if (header.totalLength >= IPCPacket::kHeaderSize && header.totalLength <= IPCBuffer::kMaxCapacity) {
            if (n < header.totalLength) {
                // Room for the whole frame at once rather than growing piece by piece.
                // A length is only a claim: reserve at most 64 MiB ahead, grow beyond that as bytes come.
                const qint64 wanted = offset_ + qMin<qint64>(header.totalLength, 64 << 20);
                if (buffer_.capacity() < wanted)
                    buffer_.reserve(int(wanted));
                return false;
            }
            out->kind = Kind::Frame;
            // A frame that fills the buffer is handed out by sharing its array; otherwise it is
            // copied, before Consume() can move or clear the data.
            out->bytes = (offset_ == 0 && header.totalLength == buffer_.size())
                             ? buffer_
                             : QByteArray(data, int(header.totalLength));
            Consume(header.totalLength);
            return true;
        }
        // A length no frame can have: pass everything on, the decoder drops it.
    } else if (IsPrefixOf(data, n, LocalLink::kWriteCallback) || IsPrefixOf(data, n, LocalLink::kWriteSocket)) {
        // An incomplete link text waits for its remaining bytes, unless the data already begins
        // with the other text in full.
        if (!StartsWith(data, n, LocalLink::kWriteCallback) && !StartsWith(data, n, LocalLink::kWriteSocket))
            return false;
    }
    if (StartsWith(data, n, LocalLink::kWriteCallback)) {
        out->kind = Kind::WriteCallback;
        out->bytes = LocalLink::kWriteCallback;
        Consume(LocalLink::kWriteCallback.size());
        return true;
    }
    if (StartsWith(data, n, LocalLink::kWriteSocket)) {
        out->kind = Kind::WriteSocket;
        out->bytes = LocalLink::kWriteSocket;
        Consume(LocalLink::kWriteSocket.size());
        return true;
    }
    // A block has no known end, so everything buffered goes with it, including any frame that
    // arrived behind it.
    out->kind = Kind::Block;
    out->bytes = QByteArray(data, int(n));
    Empty();
    return true;
}
