// The frame codec byte by byte, and round trips of calls and call-back events.

#include "IPCFrameReader.h"
#include "IPCPacket.h"
#include "IPCTransmit.h"

#include <QRandomGenerator>
#include <QtTest>

#include <sys/mman.h>

#include <cstring>

Q_DECLARE_METATYPE(QVariant)

namespace {
// Turns spaced hex text into bytes, so "04 01" gives the two bytes 0x04 and 0x01.
// QByteArray::fromHex skips characters that are not hex digits, so a typing slip in a literal
// gives wrong or fewer bytes, not an error.
QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Cuts away the 16 header bytes and the 7 trailer bytes. It expects a finished frame, so at least
// 23 bytes, which leave an empty body.
QByteArray Body(const QByteArray& frame)
{
    return frame.mid(16, frame.size() - 16 - 7);
}

// A frame holding one value field.
QByteArray ValueFrame(const QVariant& v)
{
    IPCPacket packet(0);
    packet.WriteValue(v);
    return packet.Finish();
}

// Sends a value through a finished frame and a second packet. A frame that does not parse gives a
// marker text, so the caller's comparison fails with something readable. The result of ReadValue
// is not looked at here; a value that could not be read shows up in the comparison too.
QVariant RoundTrip(const QVariant& v)
{
    IPCPacket reader;
    const QByteArray frame = ValueFrame(v);
    if (!reader.Parse(frame))
        return QVariant(QStringLiteral("<not parsed>"));
    QVariant out;
    reader.ReadValue(&out);
    return out;
}
}  // namespace

// QtTest calls the private slots in the order they are declared, and runs a slot once per row when
// another slot with the same name plus "_data" exists, so the two names must stay paired. The
// class has no fields: each test builds its own packets and readers, and none relies on another
// having run. Because Q_OBJECT stands in a .cpp file, the matching .moc has to be included at the
// end.
class TestIpcCodec : public QObject {
    Q_OBJECT
private slots:
    void fieldBytes_data();
    void fieldBytes();
    void emptyFrame();
    void requestFrameExample();
    void valueRoundTrip_data();
    void valueRoundTrip();
    void textDecodesAsUtf8_data();
    void textDecodesAsUtf8();
    void messageRoundTrip_data();
    void messageRoundTrip();
    void replyRoundTrip();
    void truncatedReplyKeepsDefaults();
    void wrongTagConsumesOnlyTag();
    void defaultCallbackEvent();
    void emptyNameGoesOutAsUnknown();
    void deepNestingIsRefused();
    void lengthFieldsNeverReadPastEnd();
    void listsHoldNoMoreThanTheFrameCarries_data();
    void listsHoldNoMoreThanTheFrameCarries();
    void truncatedAndRandomBytes();
    void streamCutIntoFrames();
    void streamOfRandomBytes();
    void frameOverTheBoundIsRefusedWhole();
    void positionsPastHalfAGibibyte();
};

// Each row pairs a body made by the codec with bytes written out by hand, which pins the wire
// format itself. A round trip alone would still pass if writer and reader changed in the same way.
void TestIpcCodec::fieldBytes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    // The request id passed here does not matter, because Body drops the header that carries it.
    auto build = [](auto fn) {
        IPCPacket p(0);
        fn(p);
        return Body(p.Finish());
    };
    QTest::newRow("int32 1") << build([](IPCPacket& p) { p.WriteInt32(1); }) << Hex("04 01 00 00 00");
    QTest::newRow("int32 -2") << build([](IPCPacket& p) { p.WriteInt32(-2); }) << Hex("04 FE FF FF FF");
    QTest::newRow("uint32") << build([](IPCPacket& p) { p.WriteUInt32(0x01020304u); }) << Hex("05 04 03 02 01");
    QTest::newRow("bool false") << build([](IPCPacket& p) { p.WriteBool(false); }) << Hex("01 00");
    QTest::newRow("bool true") << build([](IPCPacket& p) { p.WriteBool(true); }) << Hex("01 01");
    QTest::newRow("empty string field") << build([](IPCPacket& p) { p.WriteString(QString()); })
                                        << Hex("09 04 00 00 00 00");
    // A string value is a type tag 09 followed by a complete string field (09 04, length, bytes).
    // WriteString writes just the field, which is why the row above has a single 09.
    QTest::newRow("string value ab") << build([](IPCPacket& p) { p.WriteValue(QStringLiteral("ab")); })
                                     << Hex("09 09 04 02 00 00 00 61 62");
    QTest::newRow("empty string value") << build([](IPCPacket& p) { p.WriteValue(QString()); })
                                        << Hex("09 09 04 00 00 00 00");
    // Inside a value a number travels as decimal text: tag 04, field tag 05, length 2, then the
    // characters '4' and '2' (34 32). WriteInt32 uses the same first tag but follows it with four
    // binary bytes, so the two forms cannot be swapped.
    QTest::newRow("int value 42") << build([](IPCPacket& p) { p.WriteValue(42); }) << Hex("04 05 02 00 00 00 34 32");
    QTest::newRow("bool value") << build([](IPCPacket& p) { p.WriteValue(true); })
                                << Hex("01 05 04 00 00 00") + "true";
    // One character, but a length of 3: the count is taken after encoding to UTF-8.
    QTest::newRow("utf-8 string counts bytes")
        << build([](IPCPacket& p) { p.WriteValue(QString::fromUtf8("\xe5\x8c\xbb")); })
        << Hex("09 09 04 03 00 00 00 e5 8c bb");
    // Long texts go through the wide copy: the bytes are still the text's UTF-8, wherever a
    // character beyond ASCII sits (the frame's earlier fields stay as they were).
    const auto stringField = [](const QString& text) {
        // The length is put together byte by byte, lowest first, so the expected bytes do not lean
        // on the codec under test. With the three-byte character at index 0 the text has 40 + 3 =
        // 43 bytes, giving 2B 00 00 00.
        QByteArray length(4, '\0');
        const int n = text.toUtf8().size();
        for (int i = 0; i < 4; ++i)
            length[i] = char((n >> (8 * i)) & 0xFF);
        return Hex("04 07 00 00 00 09 04") + length + text.toUtf8();
    };
    const QString ascii = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz{|}~\x7f");
    // -1 leaves the text pure ASCII. The text has 41 characters, so the other places are its first
    // character, both sides of the 16-byte boundary, one in the middle and the last. Even places
    // get a character of three UTF-8 bytes, the odd one (15) a character of two.
    for (const int at : {-1, 0, 15, 16, 20, 40}) {
        QString text = ascii;
        if (at >= 0)
            text[at] = at % 2 ? QChar(0x00E9) : QChar(0x533B);
        QTest::addRow("long string, beyond ASCII at %d", at)
            << build([text](IPCPacket& p) {
                   p.WriteInt32(7);
                   p.WriteString(text);
               })
            << stringField(text);
    }
    // A list is the tag 0F, its count as an ordinary int32 field (04 02 00 00 00), then the values
    // one after another, each with its own tags. There is no byte length for the list as a whole.
    QTest::newRow("list of two") << build([](IPCPacket& p) { p.WriteValue(QVariantList{1, QStringLiteral("a")}); })
                                 << Hex("0F 04 02 00 00 00 04 05 01 00 00 00 31 09 09 04 01 00 00 00 61");
    // An invalid variant still takes a full value on the wire, tag 00 and a field of length 0, so
    // it keeps its place in a list or among arguments.
    QTest::newRow("invalid value") << build([](IPCPacket& p) { p.WriteValue(QVariant()); })
                                   << Hex("00 05 00 00 00 00");
}

// Both sides are compared as spaced hex so that a mismatch prints legible bytes.
void TestIpcCodec::fieldBytes()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    QCOMPARE(body.toHex(' '), expected.toHex(' '));
}

void TestIpcCodec::emptyFrame()
{
    // Size already counts header and trailer before Finish is called: 16 + 0 + 7 = 23.
    IPCPacket packet(7);
    QCOMPARE(packet.Size(), 23);
    const QByteArray frame = packet.Finish();
    QCOMPARE(frame.size(), 23);
    // The total length at offset 4 is 0x17 = 23 and covers the whole frame, trailer included. The
    // id 7 sits at offset 12. Both are little-endian.
    QCOMPARE(frame.left(16).toHex(' '), Hex("0F 11 02 0C 17 00 00 00 10 00 00 00 07 00 00 00").toHex(' '));
    QCOMPARE(frame.right(7), QByteArray("V.O.R.A"));
}

// A complete request, worked out by hand: 16 header bytes, kind (5), name field (2 + 4 + 25 = 31),
// argument count (5), two int values of 7 bytes each (14), call-back flag (2) and trailer (7) make
// 80, which is 0x50 in the header. The empty CallbackFunc is what makes the flag 01 00.
void TestIpcCodec::requestFrameExample()
{
    ZNProcessMessagePtr message = ZNProcessMessage::Create("plugin.cr.OpenUrlFinished", CallbackFunc());
    message->AddArgument(1);
    message->AddArgument(2);
    const QByteArray frame = IPCTransmit::EncodeMessage(message.get(), 5);
    const QByteArray expected = Hex("0F 11 02 0C 50 00 00 00 10 00 00 00 05 00 00 00"
                                    "04 01 00 00 00 09 04 19 00 00 00")
                                + "plugin.cr.OpenUrlFinished"
                                + Hex("04 02 00 00 00 04 05 01 00 00 00 31 04 05 01 00 00 00 32 01 00") + "V.O.R.A";
    QCOMPARE(frame.size(), 80);
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

// A string field reads as Qt reads its UTF-8, whatever comes after a run of ASCII.
void TestIpcCodec::textDecodesAsUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray ascii("0123456789abcdefghijklmnopqrstuvwxyz{|}~");
    const QByteArray bom("\xEF\xBB\xBF");
    QTest::newRow("ascii") << ascii;
    // The nul is added as a one-byte array because a string literal would end there. The text
    // after it must survive, so the decoder has to go by the length field.
    QTest::newRow("ascii with nul") << ascii + QByteArray(1, '\0') + ascii;
    QTest::newRow("then chinese") << ascii + QByteArray("\xE5\x8C\xBB\xE9\x99\xA2") + ascii;
    // The multi-byte character starts exactly at offset 16, after a full run of sixteen ASCII
    // bytes.
    QTest::newRow("chinese at 16") << ascii.left(16) + QByteArray("\xE5\x8C\xBB");
    QTest::newRow("leading mark") << bom + ascii;
    QTest::newRow("marks inside") << ascii + bom + bom + "x";
    QTest::newRow("short, marks inside") << QByteArray("ab") + bom + "c";
    QTest::newRow("broken byte") << ascii + QByteArray("\xFF\x80") + ascii;
    // The last sequence lacks its third byte, so a decoder that trusts the lead byte would read
    // past the end of the string.
    QTest::newRow("cut sequence at the end") << ascii + QByteArray("\xE5\x8C");
}

void TestIpcCodec::textDecodesAsUtf8()
{
    QFETCH(QByteArray, bytes);
    IPCPacket p(0);
    // The bytes go in as a std::string, since a QString would already have decoded them and lost
    // the broken sequences.
    p.WriteString(bytes.toStdString());
    IPCPacket packet;
    QVERIFY(packet.Parse(p.Finish()));
    QString text;
    QVERIFY(packet.ReadString(&text));
    // The expected text comes from Qt's own decoder, so the rows need not say what becomes of byte
    // order marks or broken bytes.
    QCOMPARE(text, QString::fromUtf8(bytes.constData(), bytes.size()));
}

// Value and expectation are separate columns because some types do not come back as they went in:
// a long, a map and an invalid variant all return as byte arrays.
void TestIpcCodec::valueRoundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");
    const QString big(300000, QChar(0x4E2D));  // 900 000 bytes of UTF-8
    QVariantMap map{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("x")}};
    QTest::newRow("bool") << QVariant(true) << QVariant(true);
    QTest::newRow("char") << QVariant(QChar(0x4E2D)) << QVariant(QChar(0x4E2D));
    QTest::newRow("int") << QVariant(-123) << QVariant(-123);
    // Larger than the greatest int (2147483647), so passing through a signed 32-bit number would
    // show.
    QTest::newRow("uint") << QVariant(4000000000u) << QVariant(4000000000u);
    QTest::newRow("int64") << QVariant(Q_INT64_C(-9000000000000)) << QVariant(Q_INT64_C(-9000000000000));
    QTest::newRow("uint64") << QVariant(Q_UINT64_C(18446744073709551615)) << QVariant(Q_UINT64_C(18446744073709551615));
    QTest::newRow("double") << QVariant(0.1) << QVariant(0.1);
    QTest::newRow("double big") << QVariant(1.5e300) << QVariant(1.5e300);
    QTest::newRow("string") << QVariant(QStringLiteral("hello")) << QVariant(QStringLiteral("hello"));
    QTest::newRow("string non-latin") << QVariant(QString::fromUtf8("医保 ✓")) << QVariant(QString::fromUtf8("医保 ✓"));
    QTest::newRow("string empty") << QVariant(QString()) << QVariant(QString());
    QTest::newRow("string large") << QVariant(big) << QVariant(big);
    QTest::newRow("byte array") << QVariant(QByteArray("\x01\x02z", 3)) << QVariant(QByteArray("\x01\x02z", 3));
    // fromValue keeps the variant's type as long, which is distinct from int and int64. It comes
    // back as the text "77", not as a number.
    QTest::newRow("long as text") << QVariant::fromValue<long>(77) << QVariant(QByteArray("77"));
    // QVariantMap keeps its keys sorted, so the JSON text is the same on every run and can be
    // compared byte for byte.
    QTest::newRow("map as JSON") << QVariant(map) << QVariant(QByteArray("{\"a\":1,\"b\":\"x\"}"));
    // Validity is lost on the way: the receiver gets a valid but empty byte array, so isValid()
    // cannot be used there to detect a missing value.
    QTest::newRow("invalid") << QVariant() << QVariant(QByteArray());
    QTest::newRow("list empty") << QVariant(QVariantList()) << QVariant(QVariantList());
    const QVariantList mixed{true, 2.5, Q_INT64_C(1) << 40, QStringLiteral("s"), QByteArray("b")};
    QTest::newRow("list mixed") << QVariant(mixed) << QVariant(mixed);
    const QVariantList nested{1, QVariantList{2, QVariantList{QStringLiteral("deep")}}, 3};
    QTest::newRow("list nested") << QVariant(nested) << QVariant(nested);
}

void TestIpcCodec::valueRoundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    const QVariant out = RoundTrip(value);
    // The type is checked on its own because QVariant's == can hold between different types, such
    // as int 1 and double 1.0.
    QCOMPARE(out.userType(), expected.userType());
    QCOMPARE(out, expected);
}

void TestIpcCodec::messageRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<bool>("withCallback");
    QTest::newRow("no arguments, no call-back") << "application-will-exit" << QVariantList() << false;
    QTest::newRow("plugin call") << "plugin.Gearlink.Read" << QVariantList{7, QStringLiteral("cb")} << true;
    QTest::newRow("one MiB argument") << "plugin.ftp.upload" << QVariantList{QString(1 << 20, QLatin1Char('x'))}
                                      << true;
    QTest::newRow("empty string argument") << "x" << QVariantList{QString()} << true;
}

void TestIpcCodec::messageRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QVariantList, arguments);
    QFETCH(bool, withCallback);
    // The call-back itself is never called here. What reaches the frame is whether one was given,
    // as the last bool of the body.
    ZNProcessMessagePtr message =
        ZNProcessMessage::Create(name.toStdString(), withCallback ? CallbackFunc([](const CallbackEvent&) {}) : nullptr);
    for (const QVariant& a : arguments)
        message->AddArgument(a);
    const QByteArray frame = IPCTransmit::EncodeMessage(message.get(), 4242);
    IPCPacket packet;
    QVERIFY(packet.Parse(frame));
    QCOMPARE(packet.GetHeader().totalLength, frame.size());
    QCOMPARE(packet.HeaderRequestId(), 4242);
    // The kind is the first field of the body, and ReadRequestBody starts at the name. It has to
    // be read first, or the name read would meet an int32 tag.
    qint32 kind = 0;
    QVERIFY(packet.ReadInt32(&kind));
    QCOMPARE(kind, 1);
    std::string readName;
    QVariantList readArguments;
    // Starts as the opposite of the expected flag, so a read that leaves it untouched fails the
    // test.
    bool wants = !withCallback;
    IPCTransmit::ReadRequestBody(packet, &readName, &readArguments, &wants);
    QCOMPARE(QString::fromStdString(readName), name);
    QCOMPARE(readArguments, arguments);
    QCOMPARE(wants, withCallback);
}

void TestIpcCodec::replyRoundTrip()
{
    // Every field gets a value other than its default (code -1, empty texts, empty string
    // response), so a field lost on the way would be noticed.
    CallbackEvent event;
    event.code = -99;
    event.msg = "Plugin is not found";
    event.funcName = "callbackFunction";
    event.response = QVariantList{QStringLiteral("a"), 1.25};
    const QByteArray frame = IPCTransmit::EncodeResponse(event, -1);
    IPCPacket packet;
    QVERIFY(packet.Parse(frame));
    // The id is signed: -1 comes back as -1 and not as a large positive number.
    QCOMPARE(packet.HeaderRequestId(), -1);
    qint32 kind = 0;
    packet.ReadInt32(&kind);
    QCOMPARE(kind, 2);
    CallbackEvent read;
    IPCTransmit::ReadReplyBody(packet, &read);
    QCOMPARE(read.code, -99);
    QCOMPARE(read.msg, event.msg);
    QCOMPARE(read.funcName, event.funcName);
    QCOMPARE(read.response, event.response);
}

void TestIpcCodec::truncatedReplyKeepsDefaults()
{
    // A reply whose body ends after the code: the other fields keep their defaults.
    IPCPacket p(3);
    // Kind 2 marks a reply; the 0 after it is the code.
    p.WriteInt32(2);
    p.WriteInt32(0);
    const QByteArray frame = p.Finish();
    IPCPacket packet;
    // The 7 trailer bytes are cut off so that nothing at all follows the code. Parse must still
    // accept these 26 bytes although the header claims 33.
    QVERIFY(packet.Parse(frame.left(frame.size() - 7)));
    qint32 kind = 0;
    packet.ReadInt32(&kind);
    CallbackEvent read;
    IPCTransmit::ReadReplyBody(packet, &read);
    // 0 differs from the default of -1, so this shows that the code was really read before the
    // body ran out.
    QCOMPARE(read.code, 0);
    QVERIFY(read.msg.empty());
    QVERIFY(read.funcName.empty());
    QCOMPARE(read.response.userType(), int(QMetaType::QString));
}

void TestIpcCodec::wrongTagConsumesOnlyTag()
{
    // A string field where an int32 is expected: the int read fails after the tag byte, the
    // next read then sees the string's length field.
    IPCPacket p(0);
    p.WriteString(QStringLiteral("abc"));
    IPCPacket packet;
    QVERIFY(packet.Parse(p.Finish()));
    // A recognisable value, to show that a failed read does not write to its output.
    qint32 v = 55;
    QVERIFY(!packet.ReadInt32(&v));
    QCOMPARE(v, 55);
    // The field is 09 04 03 00 00 00 61 62 63. The failed read took the 09, so this one finds tag
    // 04 and the length 3 and succeeds with a number that is not an int32 field at all. A failed
    // read does not step back, so a caller cannot simply try another type at the same place.
    QVERIFY(packet.ReadInt32(&v));
    QCOMPARE(v, 3);
}

// A fresh event stands for failure until a reply fills it in, and its response is an empty string,
// not an invalid variant. These are also the values left over when a reply is cut short.
void TestIpcCodec::defaultCallbackEvent()
{
    CallbackEvent event;
    QCOMPARE(event.code, -1);
    QVERIFY(event.response.isValid());
    QCOMPARE(event.response.userType(), int(QMetaType::QString));
    QVERIFY(event.response.toString().isEmpty());
}

void TestIpcCodec::emptyNameGoesOutAsUnknown()
{
    ZNProcessMessagePtr message = ZNProcessMessage::Create("", CallbackFunc());
    const QByteArray frame = IPCTransmit::EncodeMessage(message.get(), 1);
    QVERIFY(frame.contains(Hex("09 04 07 00 00 00") + "unknown"));
    QVERIFY(frame.endsWith(Hex("01 00") + "V.O.R.A"));
}

void TestIpcCodec::deepNestingIsRefused()
{
    // A list inside a list 100 000 times: decoding must neither recurse that deep nor loop.
    QByteArray body;
    // Six bytes per level, a list tag and a count of one, so 600 000 bytes of input ask for 100
    // 000 levels. Recursion without a limit could exhaust the stack.
    for (int i = 0; i < 100000; ++i)
        body += Hex("0F 04 01 00 00 00");
    IPCPacket p(0);
    // WriteRaw adds no tag or length of its own, so the body is exactly these nested list headers.
    p.WriteRaw(body.constData(), body.size());
    IPCPacket packet;
    QVERIFY(packet.Parse(p.Finish()));
    QVariant out;
    QVERIFY(!packet.ReadValue(&out));
    // Refusal also uses up the packet. Otherwise the next read would start somewhere among the
    // inner lists and take their bytes for fields.
    QVERIFY(packet.AtEnd());
    // 64 levels still decode.
    QVariant v = QVariantList{1};
    // Starts at 1 because v is already one level deep, so the result has exactly kMaxListDepth
    // levels, the deepest that must be accepted.
    for (int i = 1; i < IPCPacket::kMaxListDepth; ++i)
        v = QVariantList{v};
    QCOMPARE(RoundTrip(v), v);
}

void TestIpcCodec::lengthFieldsNeverReadPastEnd()
{
    // Lengths that claim more than the frame holds yield defaults and exhaust the frame.
    IPCPacket packet;
    // The string field claims 0x7FFFFFFF bytes and two follow. Adding such a length to a position
    // in 32-bit signed arithmetic would overflow, so it has to be checked against what remains.
    QVERIFY(packet.Parse(Hex("0F 11 02 0C 17 00 00 00 10 00 00 00 01 00 00 00 09 04 FF FF FF 7F 61 62")));
    std::string s = "keep";
    QVERIFY(!packet.ReadString(&s));
    QVERIFY(packet.AtEnd());
    qint32 v = 9;
    QVERIFY(!packet.ReadInt32(&v));
    QCOMPARE(v, 9);

    IPCPacket list;
    // The count claims 2147483647 values and one follows. The value that did arrive is kept; the
    // claimed count must not decide how much is reserved or how long the loop runs.
    QVERIFY(list.Parse(Hex("0F 11 02 0C 17 00 00 00 10 00 00 00 01 00 00 00 0F 04 FF FF FF 7F 04 05 01 00 00 00 31")));
    QVariant out;
    list.ReadValue(&out);
    QCOMPARE(out.toList(), QVariantList{1});
}

void TestIpcCodec::listsHoldNoMoreThanTheFrameCarries_data()
{
    QTest::addColumn<QByteArray>("items");  // after the count
    QTest::addColumn<qint32>("count");
    QTest::addColumn<int>("decoded");
    // Two bytes per item is cheap for a sender, while each QVariant in memory is larger. Adding an
    // empty entry for each broken item would let a small frame grow into a big list.
    const QByteArray broken = Hex("04 00");  // a value tag and a wrong field tag: no value at all
    const QByteArray one = Hex("04 05 01 00 00 00 31");
    QTest::newRow("a million broken two-byte items") << broken.repeated(1000000) << qint32(1000000) << 0;
    // Decoding ends at the first broken item, so the three values before it remain and the claimed
    // 1003 has no effect.
    QTest::newRow("valid items, then broken ones") << one.repeated(3) + broken.repeated(1000) << qint32(1003) << 3;
    QTest::newRow("a count far beyond the bytes") << one.repeated(2) << qint32(0x7FFFFFFF) << 2;
    QTest::newRow("as many valid items as claimed") << one.repeated(1000) << qint32(1000) << 1000;
}

void TestIpcCodec::listsHoldNoMoreThanTheFrameCarries()
{
    QFETCH(QByteArray, items);
    QFETCH(qint32, count);
    QFETCH(int, decoded);
    // As the argument list of a request and as a list value inside it.
    for (const bool nested : {false, true}) {
        IPCPacket p(0);
        // The raw 0F turns the count and items into a complete list value for ReadValue. Without
        // it the body starts at the count, which is where ReadValueList begins.
        if (nested)
            p.WriteRaw("\x0F", 1);
        p.WriteInt32(count);
        p.WriteRaw(items.constData(), items.size());
        IPCPacket packet;
        QVERIFY(packet.Parse(p.Finish()));
        QVariantList list;
        if (nested) {
            QVariant value;
            packet.ReadValue(&value);
            list = value.toList();
        } else {
            packet.ReadValueList(&list);
        }
        QCOMPARE(list.size(), decoded);
    }
}

// There is nothing to compare here: the test passes when no input makes the decoder crash or hang.
// It is most telling when built with a sanitizer.
void TestIpcCodec::truncatedAndRandomBytes()
{
    ZNProcessMessagePtr message = ZNProcessMessage::Create("plugin.x.y", [](const CallbackEvent&) {});
    message->AddArgument(QVariantList{1, 2.5, QStringLiteral("abc"), QVariantList{true, QVariant()}});
    message->AddArgument(QVariant(QChar('q')));
    const QByteArray frame = IPCTransmit::EncodeMessage(message.get(), 9);
    // The reply reader runs on the same packet, from wherever the request reader stopped, so it
    // also starts in the middle of fields.
    auto decodeAll = [](const QByteArray& bytes) {
        IPCPacket packet;
        if (!packet.Parse(bytes))
            return;
        qint32 kind = 0;
        packet.ReadInt32(&kind);
        std::string name;
        QVariantList arguments;
        bool wants = false;
        IPCTransmit::ReadRequestBody(packet, &name, &arguments, &wants);
        CallbackEvent event;
        IPCTransmit::ReadReplyBody(packet, &event);
    };
    // Every prefix from empty to complete, so each field is cut at each of its bytes once.
    for (int cut = 0; cut <= frame.size(); ++cut)
        decodeAll(frame.left(cut));
    // A fixed seed, so a failing round comes back on the next run.
    QRandomGenerator rng(12345);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = frame;
        const int flips = 1 + int(rng.bounded(8));
        // Overwrites start at offset 16. The header stays intact, so that damage lands in the
        // fields and is not turned away by Parse.
        for (int i = 0; i < flips; ++i)
            bytes[16 + int(rng.bounded(bytes.size() - 16))] = char(rng.bounded(256));
        // bounded() excludes its limit, hence the + 1 that lets the uncut frame occur as well.
        decodeAll(bytes.left(int(rng.bounded(bytes.size() + 1))));
        QByteArray noise(int(rng.bounded(200)), Qt::Uninitialized);
        for (char& c : noise)
            c = char(rng.bounded(256));
        // A valid header in front of 0 to 199 bytes of noise, so its length field seldom matches
        // what follows.
        decodeAll(frame.left(16) + noise);
    }
}

void TestIpcCodec::streamCutIntoFrames()
{
    // Frames and the link texts in one stream, fed in pieces of every size from 1 to 40 bytes.
    QList<QByteArray> sent;
    // The arguments are 0, 37, 74 up to 185 characters long, so the frames differ in size and
    // their ends fall at different places within the pieces.
    for (int i = 0; i < 6; ++i) {
        ZNProcessMessagePtr m = ZNProcessMessage::Create("plugin.s.n", CallbackFunc());
        m->AddArgument(QString(i * 37, QLatin1Char('v')));
        sent << IPCTransmit::EncodeMessage(m.get(), i);
    }
    QByteArray stream = QByteArray("write_socket") + sent[0] + sent[1] + "write_callback" + sent[2] + sent[3]
                        + sent[4] + "write_callback" + sent[5];
    for (int piece = 1; piece <= 40; ++piece) {
        IPCFrameReader reader;
        QList<IPCFrameReader::Item> items;
        for (int at = 0; at < stream.size(); at += piece) {
            reader.Append(stream.mid(at, piece));
            IPCFrameReader::Item item;
            // One piece can complete more than one item, such as the end of a frame and a short
            // link text after it, so Next is called until it returns false.
            while (reader.Next(&item))
                items << item;
        }
        QCOMPARE(reader.Buffered(), 0);
        // Nine items: write_socket at 0, write_callback at 3 and 7, and the six frames at the
        // places listed in frameAt.
        QCOMPARE(items.size(), 9);
        QCOMPARE(int(items[0].kind), int(IPCFrameReader::Kind::WriteSocket));
        QCOMPARE(int(items[3].kind), int(IPCFrameReader::Kind::WriteCallback));
        QCOMPARE(int(items[7].kind), int(IPCFrameReader::Kind::WriteCallback));
        const QList<int> frameAt{1, 2, 4, 5, 6, 8};
        for (int i = 0; i < frameAt.size(); ++i) {
            QCOMPARE(int(items[frameAt[i]].kind), int(IPCFrameReader::Kind::Frame));
            QCOMPARE(items[frameAt[i]].bytes, sent[i]);
        }
    }
}

void TestIpcCodec::streamOfRandomBytes()
{
    // Whatever arrives, every byte comes out once or stays buffered, and nothing loops.
    QRandomGenerator rng(777);
    // A new reader for each round, so the sums below start from zero.
    for (int round = 0; round < 500; ++round) {
        IPCFrameReader reader;
        qint64 fed = 0, out = 0;
        for (int chunk = 0; chunk < 20; ++chunk) {
            QByteArray bytes(int(rng.bounded(64)), Qt::Uninitialized);
            for (char& c : bytes)
                c = char(rng.bounded(256));
            // At least 8 bytes are needed so that the 4 bytes after the inserted start, which
            // serve as the length, are in the chunk too and stay random.
            if (rng.bounded(4) == 0 && bytes.size() >= 8) {
                // A frame header with a random length in front now and then.
                const QByteArray magic = QByteArray::fromHex("0F11020C");
                bytes.replace(0, 4, magic);
            }
            reader.Append(bytes);
            fed += bytes.size();
            IPCFrameReader::Item item;
            int guard = 0;
            // The guard catches a reader that reports items without using up bytes. A round feeds
            // at most 20 * 63 = 1260 bytes, so 10000 items after one chunk cannot be genuine.
            while (reader.Next(&item) && ++guard < 10000)
                out += item.bytes.size();
            QVERIFY(guard < 10000);
        }
        // Each byte is in exactly one place: handed out in an item, still buffered, or counted as
        // dropped. A byte lost or delivered twice breaks the sum.
        QCOMPARE(out + reader.Buffered() + reader.Dropped(), fed);
    }
}

void TestIpcCodec::frameOverTheBoundIsRefusedWhole()
{
    // A frame that claims one byte more than a link carries, then a good frame: the big one's
    // bytes are dropped as they come (never held), the good one comes out whole.
    IPCPacket big(7);
    big.WriteInt32(IPCTransmit::kKindRequest);
    // Taking the header from a finished frame keeps its other fields valid, so the length replaced
    // below is the sole reason to refuse it.
    QByteArray head = big.Finish().left(IPCPacket::kHeaderSize);
    const qint32 claimed = IPCPacket::kMaxFrameSize + 1;
    head.replace(4, 4, QByteArray(reinterpret_cast<const char*>(&claimed), 4));
    ZNProcessMessagePtr m = ZNProcessMessage::Create("plugin.s.after", CallbackFunc());
    const QByteArray good = IPCTransmit::EncodeMessage(m.get(), 8);
    IPCFrameReader reader;
    QList<IPCFrameReader::Item> items;
    // The filler byte is neither part of a frame start nor of a link text, so a reader that
    // searched inside the refused frame would find nothing to hand out.
    const QByteArray mebibyte(1 << 20, '\x09');
    reader.Append(head);
    qint64 fed = head.size();
    while (fed < claimed) {
        // The header counts towards the claimed length, and the last piece is trimmed to fit, so
        // the good frame begins exactly where the refused one ends. One byte more or less would
        // test resynchronising instead.
        const QByteArray piece = mebibyte.left(int(qMin<qint64>(mebibyte.size(), claimed - fed)));
        reader.Append(piece);
        fed += piece.size();
        IPCFrameReader::Item item;
        while (reader.Next(&item))
            items << item;
        // Checked after every piece: waiting for the frame to be complete before dropping it would
        // let the buffer grow to the full claimed size.
        QVERIFY(reader.Buffered() <= mebibyte.size());
    }
    reader.Append(good);
    IPCFrameReader::Item item;
    while (reader.Next(&item))
        items << item;
    // One refusal for the whole frame, however many pieces it came in, while the dropped count
    // includes its 16 header bytes.
    QCOMPARE(reader.Refused(), 1);
    QCOMPARE(reader.Dropped(), qint64(claimed));
    QCOMPARE(items.size(), 1);
    QCOMPARE(int(items[0].kind), int(IPCFrameReader::Kind::Frame));
    QCOMPARE(items[0].bytes, good);
}

void TestIpcCodec::positionsPastHalfAGibibyte()
{
    // Positions count bits: past 512 MiB they need more than 32 of them. The bytes are mapped
    // lazily, so only the pages touched here take memory.
    const size_t size = 600u << 20;
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    QVERIFY(map != MAP_FAILED);
    char* bytes = static_cast<char*>(map);
    // 590 MiB is 4 949 278 720 bits, above the 4 294 967 296 that 32 bits can count.
    const quint32 at = 590u << 20;
    const char value[4] = {0x2A, 0x00, 0x00, 0x00};
    std::memcpy(bytes + at, value, 4);
    // Dropping the upper bits moves the position back by 512 MiB, to 78 MiB. A read there would
    // give 0x55 = 85 and not 42, so the failure would be plain and not look like untouched zero
    // pages.
    bytes[at - (512u << 20)] = 0x55;  // where a wrapped position would read
    IPCBuffer buffer;
    // fromRawData does not copy, so the array points straight into the mapping, and the mapping
    // must outlive every use of the buffer.
    buffer.Attach(QByteArray::fromRawData(bytes, int(size)));
    buffer.SetPosition(at);
    qint32 read = 0;
    // IPCBuffer reads the four bare bytes with no tag before them, unlike ReadInt32 on a packet,
    // so the position moves on by 4.
    QVERIFY(buffer.ReadInt32(&read));
    QCOMPARE(read, 42);
    QCOMPARE(buffer.Position(), at + 4);
    // 10 MiB less the four bytes read: 10 485 756.
    QCOMPARE(buffer.Remaining(), qint32(size - at - 4));
    // Comes before munmap because the attached array refers to the mapped memory.
    buffer.Clear();
    ::munmap(map, size);
}

// No application object is created: the codec tests work in memory and need no event loop.
QTEST_APPLESS_MAIN(TestIpcCodec)
#include "tst_ipccodec.moc"
