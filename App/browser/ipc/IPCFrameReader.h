#pragma once

#include <QByteArray>

// Cuts the byte stream of one connection into what was sent: whole frames (by the total length
// in their header), the two link texts, or a block that is neither (handed on as it arrived).
// A frame split over several reads comes out once, whole; several frames in one read come out
// one by one, in order. A frame that claims more than IPCPacket::kMaxFrameSize is refused: its
// bytes are dropped as they come, unread, and the frames after it come out as usual. One reader
// per connection; not thread-safe.
class IPCFrameReader {
public:
    enum class Kind { Frame, WriteSocket, WriteCallback, Block };
    struct Item {
        Kind kind = Kind::Block;
        QByteArray bytes;
    };

    void Append(const QByteArray& bytes);
    void Append(const char* bytes, qint64 n);
    // Takes the next complete item; false while more bytes are needed.
    bool Next(Item* out);
    qint64 Buffered() const { return buffer_.size() - offset_; }
    // Frames refused so far, and their bytes dropped so far.
    int Refused() const { return refused_; }
    qint64 Dropped() const { return dropped_; }
    void Clear();

private:
    void Consume(qint64 n);
    void Empty();

    QByteArray buffer_;
    qint64 offset_ = 0;
    qint64 skipping_ = 0;  // bytes of a refused frame still to drop
    int refused_ = 0;
    qint64 dropped_ = 0;
};
