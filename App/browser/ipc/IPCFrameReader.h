#pragma once

#include <QByteArray>

// Cuts the byte stream of one connection into what was sent: whole frames (by the total length
// in their header), the two link texts, or a block that is neither (handed on as it arrived).
// A frame split over several reads comes out once, whole; several frames in one read come out
// one by one, in order. One reader per connection; not thread-safe.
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
    void Clear();

private:
    void Consume(qint64 n);

    QByteArray buffer_;
    qint64 offset_ = 0;
};
