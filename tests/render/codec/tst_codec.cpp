// The codec page object and its byte routines. The local 8-bit code page is pinned to UTF-8.

#include "QCefCodec.h"

#include <QTextCodec>
#include <QtTest>

#include <memory>

// Checks base64 and percent coding at two levels: the byte routines called directly, and the
// functions a page finds on the codec object. The routine tests pin down exact bytes and error
// results, while the page tests go through call(), which looks a function up by name and runs its
// handler. One codec object, made once in initTestCase(), serves all tests.
class CodecTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void base64DecodeRoutine_data();
    void base64DecodeRoutine();
    void urlDecodeRoutine_data();
    void urlDecodeRoutine();
    void urlEncodeRoutine_data();
    void urlEncodeRoutine();
    void pageFunctions_data();
    void pageFunctions();
    void roundTrips_data();
    void roundTrips();
    void badArgumentsAnswerEmpty();

private:
    QString call(const QString &fn, const CefV8ValueList &args);
    CefRefPtr<QCefCodec> codec_;
};

void CodecTest::initTestCase()
{
    // Text is turned into bytes with the local code page before base64, so without this line the
    // non-ASCII rows would depend on the machine. It has to run before any test converts text.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    codec_ = new QCefCodec(nullptr, nullptr, CefV8Value::CreateObject(nullptr));
}

// Each way to fail gives its own text in angle brackets. An empty string is a real answer of the
// codec, so it must not also stand for a missing function or an unhandled call.
QString CodecTest::call(const QString &fn, const CefV8ValueList &args)
{
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    CefRefPtr<CefV8Value> f = codec_->GetObject()->GetValue(fn);
    if (!f->IsFunction())
        return "<no function>";
    const bool handled = f->GetFunctionHandler()->Execute(fn, codec_->GetObject(), args, retval, exception);
    if (!handled || !exception.empty())
        return "<not handled>";
    if (!retval)
        return "<undefined>";
    return retval->IsString() ? retval->GetStringValue().toQString() : "<not a string>";
}

void CodecTest::base64DecodeRoutine_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray() << 0 << QByteArray();
    QTest::newRow("two padding") << QByteArray("QQ==") << 1 << QByteArray("A");
    QTest::newRow("one padding") << QByteArray("QUI=") << 2 << QByteArray("AB");
    QTest::newRow("no padding") << QByteArray("QUJD") << 3 << QByteArray("ABC");
    // The length is given explicitly because the data starts with a zero byte, where a plain C
    // string would end.
    QTest::newRow("binary") << QByteArray("AP8A") << 3 << QByteArray("\x00\xff\x00", 3);
    // Lengths that are no multiple of four are refused as a whole with -1, not decoded as far as
    // possible.
    QTest::newRow("three characters") << QByteArray("QUJ") << -1 << QByteArray();
    QTest::newRow("five characters") << QByteArray("QUJDR") << -1 << QByteArray();
    QTest::newRow("padding in the middle") << QByteArray("QQ==QUJD") << -1 << QByteArray();
    QTest::newRow("three padding") << QByteArray("Q===") << -1 << QByteArray();
    QTest::newRow("line break") << QByteArray("QUJD\nQUJD") << -1 << QByteArray();
    QTest::newRow("url alphabet") << QByteArray("-_-_") << -1 << QByteArray();
    QTest::newRow("blank") << QByteArray("QU D") << -1 << QByteArray();
}

void CodecTest::base64DecodeRoutine()
{
    QFETCH(QByteArray, input);
    QFETCH(int, count);
    QFETCH(QByteArray, bytes);
    // Four characters give at most three bytes, and two more are added as reserve. "QUJDR" has
    // five characters, so the buffer holds 5 / 4 * 3 + 2 = 5 bytes.
    std::unique_ptr<unsigned char[]> out(new unsigned char[size_t(input.size()) / 4 * 3 + 2]);
    const int n = Base64Decode(out.get(), input.constData(), input.size());
    QCOMPARE(n, count);
    // For refused input only the count is compared, as -1 is no usable length.
    if (n >= 0)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(out.get()), n), bytes);
}

void CodecTest::urlDecodeRoutine_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("plus stays") << QByteArray("a+b") << QByteArray("a+b");
    QTest::newRow("upper-case hex") << QByteArray("a%2Fb") << QByteArray("a/b");
    QTest::newRow("lower-case hex") << QByteArray("a%2fb") << QByteArray("a/b");
    // The result stops at the bad sequence: the "cd" behind it is lost, not copied.
    QTest::newRow("no hex digits end the text") << QByteArray("ab%zzcd") << QByteArray("ab");
    // Both characters after the percent sign are used up, though only the 4 counts. The g
    // disappears and the exclamation mark follows the byte 4.
    QTest::newRow("one hex digit counts alone") << QByteArray("%4g!") << QByteArray("\x04!");
    QTest::newRow("percent at the end") << QByteArray("ab%") << QByteArray("ab");
    QTest::newRow("one character after percent") << QByteArray("ab%4") << QByteArray("ab\x04");
    QTest::newRow("utf-8 bytes") << QByteArray("%E4%B8%AD") << QByteArray("\xe4\xb8\xad");
    // The size passed is 5, yet decoding stops at the zero byte and "cd" is not reached.
    QTest::newRow("zero byte ends the input") << QByteArray("ab\0cd", 5) << QByteArray("ab");
}

void CodecTest::urlDecodeRoutine()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    // The routine returns a new array that the caller owns, and this pointer releases it with
    // delete[]. The output is read as a C string, up to its first zero byte.
    std::unique_ptr<char[]> out(UrlDecode(input.constData(), input.size()));
    QCOMPARE(QByteArray(out.get()), output);
}

void CodecTest::urlEncodeRoutine_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    // A space becomes %20, not a plus, and hex digits are lower-case. The decoder leaves a plus
    // alone, so the two fit together.
    QTest::newRow("letters, digits, space and slash") << QByteArray("ab 12/Z") << QByteArray("ab%2012%2fZ");
    QTest::newRow("unreserved marks are encoded too") << QByteArray("-_.~") << QByteArray("%2d%5f%2e%7e");
    // The literal is split before the b because b is a hex digit and would otherwise be read as
    // part of the escape.
    QTest::newRow("bytes from 0x80 are dropped") << QByteArray("a\xe4\xb8\xad" "b") << QByteArray("ab");
    QTest::newRow("control bytes") << QByteArray("\n\t") << QByteArray("%0a%09");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
}

void CodecTest::urlEncodeRoutine()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    // No length is passed, so the input has to end in a zero byte, which QByteArray provides.
    std::unique_ptr<char[]> out(UrlEncode(input.constData()));
    QCOMPARE(QByteArray(out.get()), output);
}

void CodecTest::pageFunctions_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::newRow("encode") << "base64Encode" << "hello" << "aGVsbG8=";
    // With the pinned code page the character is the three bytes E4 B8 AD, which make exactly four
    // base64 characters and no padding.
    QTest::newRow("encode non-ASCII in the local code page") << "base64Encode" << QString::fromUtf8("中") << "5Lit";
    QTest::newRow("decode") << "base64Decode" << "aGVsbG8=" << "hello";
    // The page function decodes twice: base64 gives x%41y, and then %41 becomes A.
    QTest::newRow("decode then percent-decode") << "base64Decode" << "eCU0MXk=" /* x%41y */ << "xAy";
    QTest::newRow("decode invalid") << "base64Decode" << "aGVsb" << "";
    QTest::newRow("decode with a line break") << "base64Decode" << "aGVs\nbG8=" << "";
    QTest::newRow("decode = in the middle") << "base64Decode" << "aG==bG8=" << "";
    // The text decodes to the single byte FF, which cannot occur in UTF-8, so the page gets one
    // replacement character and not an empty string.
    QTest::newRow("decode bytes that are not UTF-8") << "base64Decode" << "/w==" << QString(QChar::ReplacementCharacter);
    QTest::newRow("url encode") << "urlEncode" << "a b/c" << "a%20b%2fc";
    QTest::newRow("url encode drops non-ASCII") << "urlEncode" << QString::fromUtf8("a中b") << "ab";
    QTest::newRow("url decode") << "urlDecode" << "a%20b%2Fc+d" << "a b/c+d";
    QTest::newRow("url decode to UTF-8") << "urlDecode" << "%E4%B8%AD" << QString::fromUtf8("中");
    QTest::newRow("unknown function") << "other" << "x" << "<no function>";
}

void CodecTest::pageFunctions()
{
    QFETCH(QString, function);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(call(function, {CefV8Value::CreateString(input)}), output);
}

void CodecTest::roundTrips_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << "plain text 123";
    QTest::newRow("chinese") << QString::fromUtf8("医保结算");
    QTest::newRow("emoji") << QString::fromUtf8("\xf0\x9f\x98\x80 ok");
    QTest::newRow("one byte") << "a";
    QTest::newRow("two bytes") << "ab";
}

// base64Decode also decodes percent sequences, so the texts must not contain any, or they would
// come back changed.
void CodecTest::roundTrips()
{
    QFETCH(QString, text);
    const QString b64 = call("base64Encode", {CefV8Value::CreateString(text)});
    QCOMPARE(call("base64Decode", {CefV8Value::CreateString(b64)}), text);
    // Percent text of ASCII round-trips; the encoder drops what is not ASCII.
    const QString url = call("urlEncode", {CefV8Value::CreateString(text)});
    // Works out what the percent encoder keeps. Both halves of the emoji's surrogate pair are
    // above 0x7F, so that row leaves only " ok".
    QString ascii;
    for (QChar c : text)
        if (c.unicode() < 0x80)
            ascii += c;
    QCOMPARE(call("urlDecode", {CefV8Value::CreateString(url)}), ascii);
}

void CodecTest::badArgumentsAnswerEmpty()
{
    for (const char *fn : {"base64Decode", "base64Encode", "urlDecode", "urlEncode"}) {
        QCOMPARE(call(fn, {}), QString());
        // A number is not converted to "5" and encoded; like a missing or an extra argument, it
        // gives an empty string without an exception.
        QCOMPARE(call(fn, {CefV8Value::CreateInt(5)}), QString());
        QCOMPARE(call(fn, {CefV8Value::CreateString("a"), CefV8Value::CreateString("b")}), QString());
        QCOMPARE(call(fn, {CefV8Value::CreateString("")}), QString());
    }
}

QTEST_GUILESS_MAIN(CodecTest)
#include "tst_codec.moc"
