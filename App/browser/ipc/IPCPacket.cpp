/*
 * Builds and reads frames made of a header of four little-endian 32-bit integers, tagged fields
 * and an end marker. When writing, the constructor reserves the header, the Write methods append
 * through to out_, and Finish() adds the marker and fills in the final length. When reading,
 * Parse() puts buffer_ just behind the header and the Read methods take fields from there. Fields
 * carry a type tag but no name, so they must be read in the order they were written.
 */
#include "IPCPacket.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Before C++17 a static constexpr array needs this definition once its address is used, as
// Finish() does.
constexpr char IPCPacket::kEndMarker[];

namespace {
void PutLE32(char* p, qint32 v)
{
    // Shifting the unsigned value is well defined for negative numbers too: -2 becomes FE FF FF
    // FF.
    const quint32 u = quint32(v);
    p[0] = char(u & 0xFF);
    p[1] = char((u >> 8) & 0xFF);
    p[2] = char((u >> 16) & 0xFF);
    p[3] = char((u >> 24) & 0xFF);
}

qint32 GetLE32(const char* p)
{
    // Bytes are read as unsigned, since a signed char of 0x80 or more would spread its sign over
    // the higher bytes.
    const auto* u = reinterpret_cast<const quint8*>(p);
    return qint32(quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24);
}
}  // namespace

// The header's space is taken first so that the fields land behind it. The length written here is
// provisional; Finish() writes the header again.
IPCPacket::IPCPacket(qint32 requestId)
{
    header_.requestId = requestId;
    out_.resize(kHeaderSize);
    WriteHeader();
    header_.totalLength = kHeaderSize;
}

void IPCPacket::WriteHeader()
{
    char* h = out_.data();
    PutLE32(h, header_.magic);
    PutLE32(h + 4, header_.totalLength);
    PutLE32(h + 8, kHeaderSize);
    PutLE32(h + 12, header_.requestId);
}

void IPCPacket::Append(const void* bytes, qint32 n)
{
    if (n <= 0 || broken_)
        return;
    // One append too many marks the packet broken for good: later appends do nothing and Finish()
    // returns 0, so a caller need only check at the end.
    if (qint64(header_.totalLength) + n > IPCBuffer::kMaxCapacity) {
        broken_ = true;
        return;
    }
    // The frame grows in place and is handed out as it is: no second copy of a large body.
    out_.append(static_cast<const char*>(bytes), n);
    // This total must stay equal to the size of out_; Finish() refuses a packet where they differ.
    header_.totalLength += n;
}

void IPCPacket::WriteInt32(qint32 v)
{
    const char tag = char(kTagInt32);
    char le[4];
    PutLE32(le, v);
    Append(&tag, 1);
    Append(le, 4);
}

void IPCPacket::WriteUInt32(quint32 v)
{
    const char tag = char(kTagUInt32);
    char le[4];
    PutLE32(le, qint32(v));
    Append(&tag, 1);
    Append(le, 4);
}

void IPCPacket::WriteBool(bool b)
{
    const char bytes[2] = {char(kTagBool), char(b ? 1 : 0)};
    Append(bytes, 1);
    Append(bytes + 1, 1);
}

void IPCPacket::WriteStringBytes(const char* bytes, qint64 n)
{
    const char tag = char(kTagString);
    Append(&tag, 1);
    // The size is tested before it is narrowed to 32 bits, where a huge one could turn negative or
    // small.
    if (n > IPCBuffer::kMaxCapacity) {
        broken_ = true;
        return;
    }
    // The length is itself a tagged field, so a string costs six bytes besides its text: "ab"
    // takes eight.
    WriteInt32(qint32(n));
    Append(bytes, qint32(n));
}

void IPCPacket::WriteString(const std::string& s)
{
    WriteStringBytes(s.data(), qint64(s.size()));
}

void IPCPacket::WriteString(const QString& s)
{
    // Text that is all ASCII is its own UTF-8: narrowed straight into the frame in one pass,
    // without a converted copy first (a large argument is usually such text). Other text is
    // converted by Qt.
    const int n = s.size();
    // Both the counted length and the real size are remembered, so that a failed ASCII attempt can
    // be undone completely.
    const qint32 start = header_.totalLength;
    const int at = out_.size();
    const char tag = char(kTagString);
    Append(&tag, 1);
    WriteInt32(n);
    if (n > 0 && !broken_ && qint64(header_.totalLength) + n <= IPCBuffer::kMaxCapacity) {
        out_.resize(out_.size() + n);
        // The total is raised only on success; until then the added space is not counted.
        if (NarrowAscii(reinterpret_cast<const ushort*>(s.constData()), n, out_.data() + out_.size() - n)) {
            header_.totalLength += n;
            return;
        }
    }
    if (broken_)
        return;
    // The attempt wrote the number of UTF-16 units as the length, which is wrong for other text. A
    // lone "é" has one unit but two UTF-8 bytes, so the tag and length are cut off and written
    // anew.
    out_.resize(at);
    header_.totalLength = start;
    const QByteArray bytes = s.toUtf8();
    WriteStringBytes(bytes.constData(), bytes.size());
}

bool IPCPacket::NarrowAscii(const ushort* from, int n, char* to)
{
    int i = 0;
#ifdef __SSE2__
    // The mask covers each bit from 0x80 upwards in a 16-bit unit; a unit with none of them set is
    // ASCII.
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 8));
        // Combining both halves tests 16 units at once. The result is 0xFFFF only when all eight
        // lanes are zero under the mask.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), _mm_setzero_si128())) != 0xFFFF)
            return false;
        // Packing saturates, but values below 0x80 pass through unchanged.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(a, b));
    }
#endif
    // Takes the last units, fewer than 16, or the whole text where SSE2 is not available.
    for (; i < n; ++i) {
        if (from[i] >= 0x80)
            return false;
        to[i] = char(from[i]);
    }
    return true;
}

void IPCPacket::WriteRaw(const char* bytes, qint32 n)
{
    Append(bytes, n);
}

void IPCPacket::WriteTaggedBytes(quint8 tag, const QByteArray& bytes)
{
    const char t = char(tag);
    Append(&t, 1);
    // The length is a tagged field here as well, so the value's own tag is followed by five bytes
    // of length and then the data.
    WriteUInt32(quint32(bytes.size()));
    Append(bytes.constData(), bytes.size());
}

void IPCPacket::WriteValue(const QVariant& v)
{
    // Numbers and booleans travel as text: the integer 42 is sent as its tag, the length 2 and the
    // characters "42", eight bytes in all. ReadValueAt() converts them back by the tag.
    switch (v.userType()) {
    case QMetaType::Bool:
        WriteTaggedBytes(kValueBool, v.toByteArray());
        break;
    case QMetaType::QChar:
        // The variant gives no byte form for a character; send its text so it survives.
        WriteTaggedBytes(kValueChar, QString(v.toChar()).toUtf8());
        break;
    case QMetaType::Int:
        WriteTaggedBytes(kValueInt, v.toByteArray());
        break;
    case QMetaType::UInt:
        WriteTaggedBytes(kValueUInt, v.toByteArray());
        break;
    case QMetaType::LongLong:
        WriteTaggedBytes(kValueInt64, v.toByteArray());
        break;
    case QMetaType::ULongLong:
        WriteTaggedBytes(kValueUInt64, v.toByteArray());
        break;
    case QMetaType::Double:
        WriteTaggedBytes(kValueDouble, v.toByteArray());
        break;
    case QMetaType::QString: {
        const char t = char(kValueString);
        Append(&t, 1);
        // This adds a complete string field behind the value tag, so the reader must go through
        // ReadString() and not through the plain length and bytes of the other kinds.
        WriteString(v.toString());
        break;
    }
    case QMetaType::QVariantList: {
        const char t = char(kValueList);
        Append(&t, 1);
        WriteValueList(v.toList());
        break;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        // Maps travel as their JSON text, so that a plugin's object reaches the page as JSON.
        WriteTaggedBytes(kValueOther,
                         QJsonDocument(QJsonObject::fromVariantMap(v.toMap())).toJson(QJsonDocument::Compact));
        break;
    default:
        WriteTaggedBytes(kValueOther, v.toByteArray());
        break;
    }
}

void IPCPacket::WriteValueList(const QVariantList& list)
{
    // Only the count marks where the list ends. A nested list comes back here through
    // WriteValue(), with its own tag in front.
    WriteInt32(list.size());
    for (const QVariant& v : list)
        WriteValue(v);
}

qint32 IPCPacket::Size() const
{
    // The end marker is counted before it is written, so the result can size the destination for
    // Finish() at any time.
    return finished_ ? header_.totalLength : header_.totalLength + kMarkerSize;
}

qint32 IPCPacket::Finish(char* dest)
{
    // The marker is added only once, which lets Finish() be called again, for example first for
    // the length and then for the copy.
    if (!finished_) {
        WriteRaw(kEndMarker, kMarkerSize);
        finished_ = true;
    }
    if (broken_ || out_.size() != header_.totalLength)
        return 0;
    WriteHeader();
    if (dest)
        std::memcpy(dest, out_.constData(), size_t(header_.totalLength));
    return header_.totalLength;
}

QByteArray IPCPacket::Finish()
{
    // A packet that cannot be sent gives a null array.
    return Finish(nullptr) > 0 ? out_ : QByteArray();
}

bool IPCPacket::PeekHeader(const char* bytes, qint64 n, Header* out)
{
    if (!bytes || n < kHeaderSize)
        return false;
    Header h;
    h.magic = GetLE32(bytes);
    h.totalLength = GetLE32(bytes + 4);
    h.headerSize = GetLE32(bytes + 8);
    h.requestId = GetLE32(bytes + 12);
    // The fields are handed out even when the magic is wrong; only input too short for a header
    // leaves them untouched. The lengths are as claimed by the sender, not checked.
    if (out)
        *out = h;
    return h.magic == kMagic;
}

bool IPCPacket::Parse(const QByteArray& bytes)
{
    // A received packet counts as finished, so Size() returns the length from its header without
    // adding a marker.
    finished_ = true;
    header_ = Header();
    // A default header holds the magic that the constructor writes, so it is cleared to keep a
    // short input from looking like a frame.
    header_.magic = 0;
    if (bytes.size() < kHeaderSize) {
        buffer_.Load(nullptr, 0);
        return false;
    }
    // The bytes are shared here, while the overload for a raw pointer copies them and so does not
    // depend on the caller's memory. In both, reads are bounded by the bytes given, not by the
    // length in the header.
    buffer_.Attach(bytes);
    PeekHeader(bytes.constData(), bytes.size(), &header_);
    buffer_.SetPosition(kHeaderSize);
    return header_.magic == kMagic;
}

bool IPCPacket::Parse(const char* bytes, qint32 n)
{
    finished_ = true;
    header_ = Header();
    header_.magic = 0;
    if (!bytes || n < kHeaderSize) {
        buffer_.Load(nullptr, 0);
        return false;
    }
    buffer_.Load(bytes, n);
    PeekHeader(bytes, n, &header_);
    buffer_.SetPosition(kHeaderSize);
    return header_.magic == kMagic;
}

bool IPCPacket::ReadTag(quint8 expected)
{
    quint8 tag = 0;
    if (buffer_.Remaining() < 1) {
        buffer_.ExhaustPosition();
        return false;
    }
    // The tag is consumed even when it does not match, so a caller cannot try the same field again
    // as another type.
    buffer_.Read(&tag, 1);
    return tag == expected;
}

bool IPCPacket::ReadInt32(qint32* out)
{
    if (!ReadTag(kTagInt32))
        return false;
    return buffer_.ReadInt32(out);
}

bool IPCPacket::ReadUInt32(quint32* out)
{
    if (!ReadTag(kTagUInt32))
        return false;
    qint32 v = 0;
    if (!buffer_.ReadInt32(&v))
        return false;
    if (out)
        *out = quint32(v);
    return true;
}

bool IPCPacket::ReadBool(bool* out)
{
    if (!ReadTag(kTagBool))
        return false;
    if (buffer_.Remaining() < 1) {
        buffer_.ExhaustPosition();
        return false;
    }
    quint8 b = 0;
    buffer_.Read(&b, 1);
    if (out)
        *out = b != 0;
    return true;
}

bool IPCPacket::ReadBytes(QByteArray* out, qint64 n)
{
    if (n <= 0)
        return true;
    // With a 64-bit n, an unsigned length above 2^31 stays positive and fails this test instead of
    // passing as negative.
    if (n > buffer_.Remaining()) {
        buffer_.ExhaustPosition();
        return false;
    }
    const quint32 pos = buffer_.Position();
    if (out)
        *out = QByteArray(buffer_.Data() + pos, int(n));
    buffer_.SetPosition(pos + quint32(n));
    return true;
}

// The bytes of a string field, in place; *n is 0 for an empty string.
bool IPCPacket::ReadStringSpan(const char** bytes, qint32* n)
{
    *bytes = nullptr;
    *n = 0;
    if (!ReadTag(kTagString))
        return false;
    qint32 len = 0;
    // A length that is absent or not positive gives an empty string and counts as success.
    if (!ReadInt32(&len) || len <= 0)
        return true;
    if (len > buffer_.Remaining()) {
        buffer_.ExhaustPosition();
        return false;
    }
    // The span points into buffer_, so it must be used before the buffer is loaded, attached or
    // cleared again.
    const quint32 pos = buffer_.Position();
    *bytes = buffer_.Data() + pos;
    *n = len;
    buffer_.SetPosition(pos + quint32(len));
    return true;
}

bool IPCPacket::ReadString(std::string* out)
{
    const char* bytes = nullptr;
    qint32 n = 0;
    if (!ReadStringSpan(&bytes, &n))
        return false;
    // Assigning by length keeps zero bytes inside the text.
    if (out)
        out->assign(bytes ? bytes : "", size_t(n));
    return true;
}

bool IPCPacket::ReadString(QString* out)
{
    const char* bytes = nullptr;
    qint32 n = 0;
    if (!ReadStringSpan(&bytes, &n))
        return false;
    if (out)
        *out = n > 0 ? DecodeUtf8(bytes, n) : QString();
    return true;
}

QString IPCPacket::DecodeUtf8(const char* bytes, qint32 n)
{
    // The ASCII run at the start is widened in place; Qt decodes the rest, if any.
    QString text(n, Qt::Uninitialized);
    // The text starts uninitialized, so it may only be returned whole once each unit has been
    // filled; otherwise it is cut to the part that was.
    ushort* to = reinterpret_cast<ushort*>(text.data());
    const auto* from = reinterpret_cast<const uchar*>(bytes);
    qint32 i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        // The mask collects the top bit of each byte, so anything but zero means a non-ASCII byte
        // among the 16. The loop below then finds its exact place.
        if (_mm_movemask_epi8(a) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi8(a, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8), _mm_unpackhi_epi8(a, zero));
    }
#endif
    for (; i < n && from[i] < 0x80; ++i)
        to[i] = from[i];
    if (i == n)
        return text;
    if (i == 0)
        return QString::fromUtf8(bytes, n);
    // For "abcé" the run stops at 3: three units are kept and the last two bytes are decoded by
    // Qt.
    text.resize(i);
    // Qt drops a byte order mark at the start of what it decodes; inside the text it is a character.
    while (n - i >= 3 && from[i] == 0xEF && from[i + 1] == 0xBB && from[i + 2] == 0xBF) {
        // Marks are taken one after another, because Qt would drop the next one as soon as it
        // stood first in the remaining bytes.
        text += QChar(0xFEFF);
        i += 3;
    }
    text += QString::fromUtf8(bytes + i, n - i);
    return text;
}

bool IPCPacket::ReadValue(QVariant* out)
{
    return ReadValueAt(out, 0);
}

bool IPCPacket::ReadValueAt(QVariant* out, int depth)
{
    if (buffer_.Remaining() < 1) {
        buffer_.ExhaustPosition();
        if (out)
            *out = QVariant();
        return false;
    }
    quint8 tag = 0;
    buffer_.Read(&tag, 1);
    if (tag == kValueString) {
        QString s;
        const bool ok = ReadString(&s);
        if (out)
            *out = s;
        return ok;
    }
    if (tag == kValueList) {
        QVariantList list;
        // Each nested list is one more recursion, so the limit bounds the stack that a received
        // frame can use up.
        if (depth >= kMaxListDepth) {
            buffer_.ExhaustPosition();
            if (out)
                *out = list;
            return false;
        }
        qint32 count = 0;
        ReadInt32(&count);
        const bool ok = ReadElements(&list, count, depth + 1);
        // The elements decoded before a failure are still handed out.
        if (out)
            *out = list;
        return ok;
    }
    quint32 len = 0;
    // Without its length field there is no value here (only a tag and a stray byte).
    const bool hasLength = ReadUInt32(&len);
    if (!hasLength)
        len = 0;
    QByteArray bytes;
    // ReadBytes() with length 0 succeeds, so the missing length field has to be counted as a
    // failure separately.
    const bool ok = ReadBytes(&bytes, len) && hasLength;
    QVariant v(bytes);
    int target = QMetaType::UnknownType;
    switch (tag) {
    case kValueBool: target = QMetaType::Bool; break;
    case kValueInt: target = QMetaType::Int; break;
    case kValueUInt: target = QMetaType::UInt; break;
    case kValueInt64: target = QMetaType::LongLong; break;
    case kValueUInt64: target = QMetaType::ULongLong; break;
    case kValueDouble: target = QMetaType::Double; break;
    case kValueChar: {
        const QString text = QString::fromUtf8(bytes);
        // Only the first UTF-16 unit is kept, which is all that WriteValue() sends for a
        // character.
        v = text.isEmpty() ? QChar() : text.at(0);
        break;
    }
    default: break;
    }
    // Tags without a target type stay byte arrays, so a map sent by WriteValue() comes back as its
    // JSON text, not as a map.
    if (target != QMetaType::UnknownType && v.canConvert(target))
        v.convert(target);
    if (out)
        *out = v;
    return ok;
}

bool IPCPacket::ReadValueList(QVariantList* out)
{
    qint32 count = 0;
    if (!ReadInt32(&count))
        return false;
    QVariantList list;
    const bool ok = ReadElements(&list, count, 0);
    // Elements are added behind what the caller's list already holds, including those read before
    // a failure.
    if (out)
        out->append(list);
    return ok;
}

bool IPCPacket::ReadElements(QVariantList* list, qint32 count, int depth)
{
    // A decoded element costs far more memory than its bytes on the wire, so a list never holds
    // more elements than the rest of the frame can carry, and decoding stops at the first broken
    // one: a frame of broken two-byte items would otherwise decode into millions of values.
    const qint64 fits = buffer_.Remaining() / kMinValueSize;
    // The count is only a claim: a million announced with 100 bytes left is cut to 100 /
    // kMinValueSize. A negative count gives an empty list.
    const qint64 n = qMin<qint64>(count, fits);
    for (qint64 i = 0; i < n && !buffer_.AtEnd(); ++i) {
        QVariant element;
        if (!ReadValueAt(&element, depth)) {
            // Moving to the end makes reads after the broken element fail too, in the enclosing
            // lists as well.
            buffer_.ExhaustPosition();
            return false;
        }
        list->append(element);
    }
    return true;
}
