#pragma once

#include <QByteArray>
#include <QtGlobal>

// A growable, zero-filled byte array with one read/write position. Every read is bounded by
// the capacity: a read that would pass the end yields nothing and leaves the position at the
// end, so that every later read fails too. Not thread-safe; one owner.
class IPCBuffer {
public:
    // Hard limit of one buffer; a frame never grows past it.
    static constexpr qint64 kMaxCapacity = 0x40000000;  // 1 GiB

    IPCBuffer();
    ~IPCBuffer();
    IPCBuffer(const IPCBuffer&) = delete;
    IPCBuffer& operator=(const IPCBuffer&) = delete;

    // Makes room for n more bytes at the position; false when that would pass kMaxCapacity.
    bool Reserve(qint32 n);
    // Both return the new position in bytes; a failed copy leaves the destination untouched.
    quint32 Write(const void* bytes, qint32 n);
    quint32 Read(void* dest, qint32 n);
    bool WriteInt32(qint32 v);
    bool ReadInt32(qint32* out);
    // Discards the contents and holds exactly these n bytes, position 0.
    void Load(const char* bytes, qint32 n);
    // Reads these bytes in place (shared, not copied); the buffer is then read-only.
    void Attach(const QByteArray& bytes);
    void Clear();

    qint32 Capacity() const { return capacity_; }
    quint32 Position() const { return quint32((position_ + 7) / 8); }
    void SetPosition(quint32 bytePosition);
    qint32 Remaining() const;
    bool AtEnd() const { return Remaining() <= 0; }
    // Moves the position to the end (after a read past the end).
    void ExhaustPosition();
    const char* Data() const { return data_; }
    char* Data() { return data_; }

private:
    bool CanAccess(qint32 n) const;

    void Release();

    char* data_ = nullptr;
    QByteArray attached_;
    qint32 capacity_ = 0;
    quint64 position_ = 0;  // in bits: 64 of them, since a frame past 512 MiB has more than 2^32
};
