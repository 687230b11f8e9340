/*
 * Keeps bytes either in an array of its own, which Reserve() can grow, or in a shared QByteArray
 * that is only read. The null state of attached_ tells the two apart and decides who frees data_.
 * Reads and writes move one shared position, counted in bits but always rounded up to whole bytes
 * before use.
 */
#include "IPCBuffer.h"

#include <cstring>
#include <limits>

IPCBuffer::IPCBuffer() = default;

IPCBuffer::~IPCBuffer() { Release(); }

void IPCBuffer::Release()
{
    // Attached bytes belong to their QByteArray, so only an own array is deleted. Capacity and
    // position are left as they were; the callers set them.
    if (attached_.isNull())
        delete[] data_;
    attached_ = QByteArray();
    data_ = nullptr;
}

void IPCBuffer::Attach(const QByteArray& bytes)
{
    Release();
    // A null array would look like an own one, and Release() would then delete memory it does not
    // own.
    attached_ = bytes.isNull() ? QByteArray("") : bytes;
    data_ = const_cast<char*>(attached_.constData());
    capacity_ = attached_.size();
    position_ = 0;
}

bool IPCBuffer::Reserve(qint32 n)
{
    if (n < 0)
        return false;
    const qint64 pos = Position();
    if (pos + n < capacity_)
        return true;
    // An empty buffer asked for 4 bytes gets 72; one of 100 bytes at position 98 gets 200.
    qint64 grown = capacity_ > n ? qint64(capacity_) * 2 : qint64(n) * 2 + 64;
    if (grown == 0)
        grown = 64;
    if (grown > kMaxCapacity) {
        // Doubling would overflow the signed capacity; take only what is needed when that fits.
        if (pos + n > kMaxCapacity)
            return false;
        grown = kMaxCapacity;
    }
    char* bigger = new char[grown];
    const qint32 keep = data_ ? capacity_ : 0;
    if (keep > 0)
        std::memcpy(bigger, data_, size_t(keep));
    std::memset(bigger + keep, 0, size_t(grown - keep));
    // The old bytes go only after they are copied; the position stays valid, as the contents keep
    // their offsets.
    Release();
    data_ = bigger;
    capacity_ = qint32(grown);
    return true;
}

bool IPCBuffer::CanAccess(qint32 n) const
{
    return n >= 0 && data_ && qint64(Position()) + n <= capacity_;
}

quint32 IPCBuffer::Write(const void* bytes, qint32 n)
{
    position_ = quint64(Position()) * 8;
    if (n > 0 && bytes && attached_.isNull() && CanAccess(n)) {
        std::memcpy(data_ + Position(), bytes, size_t(n));
        position_ += quint64(n) * 8;
    }
    return Position();
}

quint32 IPCBuffer::Read(void* dest, qint32 n)
{
    position_ = quint64(Position()) * 8;
    if (n <= 0)
        return Position();
    if (!CanAccess(n)) {
        ExhaustPosition();
        return Position();
    }
    if (dest)
        std::memcpy(dest, data_ + Position(), size_t(n));
    position_ += quint64(n) * 8;
    return Position();
}

bool IPCBuffer::WriteInt32(qint32 v)
{
    if (!Reserve(4))
        return false;
    const quint32 before = Position();
    const quint8 le[4] = {quint8(v), quint8(v >> 8), quint8(v >> 16), quint8(quint32(v) >> 24)};
    // Write() reports failure only by a position that has not moved on.
    return Write(le, 4) == before + 4;
}

bool IPCBuffer::ReadInt32(qint32* out)
{
    if (!CanAccess(4)) {
        ExhaustPosition();
        return false;
    }
    quint8 le[4];
    Read(le, 4);
    if (out)
        *out = qint32(quint32(le[0]) | quint32(le[1]) << 8 | quint32(le[2]) << 16 | quint32(le[3]) << 24);
    return true;
}

void IPCBuffer::Load(const char* bytes, qint32 n)
{
    Release();
    n = qMax(0, n);
    // The extra zero byte lies outside the capacity, so it ends the text without being readable as
    // content.
    data_ = new char[size_t(n) + 1];
    data_[n] = 0;
    if (n > 0 && bytes)
        std::memcpy(data_, bytes, size_t(n));
    capacity_ = n;
    position_ = 0;
}

void IPCBuffer::Clear()
{
    Release();
    capacity_ = 0;
    position_ = 0;
}

void IPCBuffer::SetPosition(quint32 bytePosition)
{
    position_ = quint64(qMin<qint64>(bytePosition, qMax(0, capacity_))) * 8;
}

qint32 IPCBuffer::Remaining() const
{
    return qint32(qMax<qint64>(0, qint64(capacity_) - Position()));
}

void IPCBuffer::ExhaustPosition()
{
    position_ = quint64(qMax(0, capacity_)) * 8;
}
