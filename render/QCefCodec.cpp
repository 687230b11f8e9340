/*
 * Converts a page's text to and from Base64 and percent encoding. One handler serves all four
 * functions: Execute passes the called name to Dispatch, which reduces the single string argument
 * to bytes, picks the byte routine by that name and answers a string. A wrong argument or invalid
 * Base64 gives an empty string, and no exception is set. The byte routines know nothing of the
 * page, so buffer sizes and freeing are up to their caller.
 */
#include "QCefCodec.h"

#include "common/paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Gives the 6-bit value of a Base64 character, or -1. "=" counts as invalid here, so padding
// anywhere but at the very end makes the decode fail.
int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Ends the text at its first zero byte: urlDecode of "a%00b" answers "a".
QString utf8UpToZero(const char *bytes)
{
    return QString::fromUtf8(bytes, int(std::strlen(bytes)));
}

} // namespace

int Base64Decode(unsigned char *dest, const char *src, int len)
{
    if (len == 0)
        return 0;
    if (!src || len < 4 || len % 4 != 0)
        return -1;
    // Padding only shortens the last group: two characters left there give one byte, three give
    // two. "TWE=" has the values 19, 22 and 4 and yields 77 and 97, which is "Ma".
    int n = len;
    if (src[n - 1] == '=') {
        --n;
        if (src[n - 1] == '=')
            --n;
    }
    int out = 0;
    for (int i = 0; i < n; i += 4) {
        const int group = std::min(4, n - i);
        int v[4] = {0, 0, 0, 0};
        for (int k = 0; k < group; ++k) {
            v[k] = base64Value(static_cast<unsigned char>(src[i + k]));
            if (v[k] < 0)
                return -1;
        }
        if (group == 1)
            return -1;
        dest[out++] = static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4));
        if (group >= 3)
            dest[out++] = static_cast<unsigned char>(((v[1] & 0x0F) << 4) | (v[2] >> 2));
        if (group == 4)
            dest[out++] = static_cast<unsigned char>(((v[2] & 0x03) << 6) | v[3]);
    }
    return out;
}

char *UrlDecode(const char *src, int len)
{
    int n = 0;
    while (src && n < len && src[n] != '\0')
        ++n;
    // No step below writes more bytes than it reads, so n bytes and the closing zero are enough. A
    // null src gives an empty string.
    char *out = new char[size_t(n) + 1];
    int o = 0;
    for (int i = 0; i < n; ++i) {
        if (src[i] != '%') {
            out[o++] = src[i];
            continue;
        }
        // The two characters after "%", read as a number in base 16 the way strtol reads them.
        char hex[3] = {0, 0, 0};
        // Takes two characters, or fewer at the end of the text, and skips them even if they are
        // not hex digits. "%41" gives 65, a final "%4" gives 4, and "%zz" gives a zero byte.
        int take = 0;
        while (take < 2 && i + 1 + take < n) {
            hex[take] = src[i + 1 + take];
            ++take;
        }
        out[o++] = static_cast<char>(std::strtol(hex, nullptr, 16) & 0xFF);
        i += take;
    }
    out[o] = '\0';
    return out;
}

char *UrlEncode(const char *src)
{
    const size_t len = src ? std::strlen(src) : 0;
    char *out = new char[len * 3 + 1];
    size_t o = 0;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out[o++] = char(c);
        } else if (c < 0x80) {
            // The size 4 covers "%", two digits and the zero that snprintf adds. As o moves by 3,
            // the next byte overwrites that zero.
            std::snprintf(out + o, 4, "%%%02x", c);
            o += 3;
        }
    }
    out[o] = '\0';
    return out;
}

QCefCodec::QCefCodec(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Value> object)
    : BaseClient(browser, frame, object)
{
    handler_ = new V8Handler(browser, frame);
    for (const char *name : {"base64Decode", "base64Encode", "urlDecode", "urlEncode"})
        object_->SetValue(name, CefV8Value::CreateFunction(name, handler_), V8_PROPERTY_ATTRIBUTE_READONLY);
}

bool QCefCodec::V8Handler::Execute(const CefString &name, CefRefPtr<CefV8Value>, const CefV8ValueList &arguments,
                                   CefRefPtr<CefV8Value> &retval, CefString &)
{
    Dispatch(name, arguments, retval);
    return true;
}

void QCefCodec::V8Handler::Dispatch(const CefString &name, const CefV8ValueList &arguments,
                                    CefRefPtr<CefV8Value> &retval)
{
    const QString input = arguments.size() == 1 && arguments[0]->IsString() ? arguments[0]->GetStringValue().toQString()
                                                                              : QString();
    if (input.isEmpty()) {
        retval = CefV8Value::CreateString(CefString());
        return;
    }
    // UrlEncode measures its input up to a zero byte while the others take a length; cutting here
    // gives them all the same input.
    QByteArray bytes = input.toLocal8Bit();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);

    if (name == "base64Decode") {
        std::unique_ptr<unsigned char[]> decoded(new unsigned char[size_t(bytes.size()) / 4 * 3 + 2]);
        const int n = Base64Decode(decoded.get(), bytes.constData(), bytes.size());
        if (n < 0) {
            retval = CefV8Value::CreateString(CefString());
            return;
        }
        // The Base64 content is percent-decoded as well: "JTQx" gives "%41" and then "A". The
        // decoded bytes have no closing zero, so n bounds the read.
        std::unique_ptr<char[]> text(UrlDecode(reinterpret_cast<const char *>(decoded.get()), n));
        retval = CefV8Value::CreateString(utf8UpToZero(text.get()));
    } else if (name == "base64Encode") {
        // Four characters for every three bytes begun, plus the closing zero: 4 bytes need 8 + 1.
        std::unique_ptr<char[]> encoded(new char[(size_t(bytes.size()) + 2) / 3 * 4 + 1]);
        Base64Encode(encoded.get(), bytes.constData(), unsigned(bytes.size()));
        retval = CefV8Value::CreateString(QString::fromLatin1(encoded.get()));
    } else if (name == "urlDecode") {
        std::unique_ptr<char[]> text(UrlDecode(bytes.constData(), bytes.size()));
        retval = CefV8Value::CreateString(utf8UpToZero(text.get()));
    } else if (name == "urlEncode") {
        std::unique_ptr<char[]> text(UrlEncode(bytes.constData()));
        retval = CefV8Value::CreateString(utf8UpToZero(text.get()));
    }
}
