#pragma once
// The "codec" page object: Base64 and percent (URL) encoding, each way. Holds no state; render
// thread. The byte routines below are also used by the fs object.

#include "BaseClient.h"

// Strict standard Base64 ("=" padding, no white space). Writes the bytes to |dest|, which must
// hold len / 4 * 3 + 2 bytes; returns their count, or -1 when |src| is not valid Base64.
int Base64Decode(unsigned char *dest, const char *src, int len);
// Percent-decodes up to |len| bytes of |src| (stopping at a zero byte) into a new zero-terminated
// buffer that the caller frees with delete[].
char *UrlDecode(const char *src, int len);
// Percent-encodes the zero-terminated |src| into a new zero-terminated buffer that the caller
// frees with delete[]. Letters and digits stay, bytes of 0x80 and above are dropped, every other
// byte becomes "%xx" (lower-case hex).
char *UrlEncode(const char *src);

class QCefCodec : public BaseClient {
public:
    class V8Handler : public CefV8Handler {
    public:
        V8Handler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) : browser_(browser), frame_(frame) {}
        bool Execute(const CefString &name, CefRefPtr<CefV8Value> object, const CefV8ValueList &arguments,
                     CefRefPtr<CefV8Value> &retval, CefString &exception) override;
        void Dispatch(const CefString &name, const CefV8ValueList &arguments, CefRefPtr<CefV8Value> &retval);

    private:
        CefRefPtr<CefBrowser> browser_;
        CefRefPtr<CefFrame> frame_;
        IMPLEMENT_REFCOUNTING(V8Handler);
    };

    QCefCodec(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Value> object);

private:
    IMPLEMENT_REFCOUNTING(QCefCodec);
};
