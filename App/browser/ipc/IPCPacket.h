#pragma once

#include "IPCBuffer.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <string>

// One IPC frame: a 16-byte header (magic, total length, header size, request id), a body of
// tagged fields and the end marker. All integers little-endian; texts UTF-8 on every end.
// A packet either builds one frame (make, write..., finish) or reads one (parse, read...).
class IPCPacket {
public:
    static constexpr qint32 kMagic = 0x0C02110F;
    static constexpr qint32 kHeaderSize = 16;
    static constexpr qint32 kMarkerSize = 7;
    static constexpr char kEndMarker[] = "V.O.R.A";
    // The largest frame a link carries: the bound of the browser's queue of frames to send. A
    // reader refuses a frame that claims more.
    static constexpr qint32 kMaxFrameSize = 64 * 1024 * 1024;
    // A list nested deeper than this is not decoded (it would exhaust the stack).
    static constexpr int kMaxListDepth = 64;
    // The fewest bytes one value takes: its tag and an empty length-prefixed payload.
    static constexpr int kMinValueSize = 6;

    enum FieldTag : quint8 { kTagBool = 1, kTagInt32 = 4, kTagUInt32 = 5, kTagString = 9 };
    enum ValueTag : quint8 {
        kValueOther = 0,
        kValueBool = 1,
        kValueChar = 2,
        kValueInt = 4,
        kValueUInt = 5,
        kValueInt64 = 6,
        kValueUInt64 = 7,
        kValueDouble = 8,
        kValueString = 9,
        kValueList = 15,
    };

    struct Header {
        qint32 magic = kMagic;
        qint32 requestId = 0;
        qint32 headerSize = kHeaderSize;
        qint32 totalLength = 0;
    };

    // Starts a frame for writing.
    explicit IPCPacket(qint32 requestId = 0);

    void WriteInt32(qint32 v);
    void WriteUInt32(quint32 v);
    void WriteBool(bool b);
    void WriteString(const QString& s);
    void WriteString(const std::string& s);
    void WriteRaw(const char* bytes, qint32 n);
    void WriteValue(const QVariant& v);
    void WriteValueList(const QVariantList& list);

    // Bytes finish() needs.
    qint32 Size() const;
    // Appends the end marker, fixes the header and copies the frame; 0 when the frame is broken.
    qint32 Finish(char* dest);
    // The same, handing out the frame itself (empty when broken).
    QByteArray Finish();

    // Loads bytes for reading; true when they start with the magic. Fewer than 16 bytes are no frame.
    bool Parse(const char* bytes, qint32 n);
    // The same without copying: the packet shares the bytes.
    bool Parse(const QByteArray& bytes);
    const Header& GetHeader() const { return header_; }
    qint32 HeaderRequestId() const { return header_.requestId; }

    bool ReadInt32(qint32* out);
    bool ReadUInt32(quint32* out);
    bool ReadBool(bool* out);
    bool ReadString(QString* out);
    bool ReadString(std::string* out);
    bool ReadValue(QVariant* out);
    bool ReadValueList(QVariantList* out);
    bool AtEnd() const { return buffer_.AtEnd(); }

    // Reads a 16-byte header from raw bytes without loading them; false unless n >= 16 and the magic fits.
    static bool PeekHeader(const char* bytes, qint64 n, Header* out);

private:
    bool ReadTag(quint8 expected);
    bool ReadBytes(QByteArray* out, qint64 n);
    bool ReadValueAt(QVariant* out, int depth);
    bool ReadElements(QVariantList* list, qint32 count, int depth);
    void WriteTaggedBytes(quint8 tag, const QByteArray& bytes);
    void WriteStringBytes(const char* bytes, qint64 n);
    static QString DecodeUtf8(const char* bytes, qint32 n);
    // Copies n UTF-16 units as bytes; false (to partly written) when one is not ASCII.
    static bool NarrowAscii(const ushort* from, int n, char* to);
    bool ReadStringSpan(const char** bytes, qint32* n);
    void Append(const void* bytes, qint32 n);
    void WriteHeader();

    IPCBuffer buffer_;  // the frame being read
    QByteArray out_;    // the frame being written
    Header header_;
    bool finished_ = false;
    bool broken_ = false;
};
