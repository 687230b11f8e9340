#pragma once
// The "fs" page object: files of the page's site in its own sandbox folder (named after the host
// of the main frame's URL, inside the product's private temporary folder). Every path a page
// gives is taken inside that folder and refused when it leads out. All calls are synchronous
// and answer plain values; none throws. Render thread.

#include "BaseClient.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

class QCefFileSystem : public BaseClient {
public:
    typedef std::function<QString(CefRefPtr<CefProcessMessage>)> CallFunction;

    class V8Handler : public CefV8Handler {
    public:
        V8Handler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CallFunction call)
            : browser_(browser), frame_(frame), call_(std::move(call)) {}
        bool Execute(const CefString &name, CefRefPtr<CefV8Value> object, const CefV8ValueList &arguments,
                     CefRefPtr<CefV8Value> &retval, CefString &exception) override;

    private:
        QString pageUrl();
        CefRefPtr<CefBrowser> browser_;
        CefRefPtr<CefFrame> frame_;
        CallFunction call_;
        IMPLEMENT_REFCOUNTING(V8Handler);
    };

    QCefFileSystem(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CallFunction call,
                   CefRefPtr<CefV8Value> object);

    static const std::vector<const char *> &functionNames();

private:
    CallFunction call_;
    IMPLEMENT_REFCOUNTING(QCefFileSystem);
};

// Owns the bytes of one readFileBuffer result until the page drops the buffer.
class FSArrayBufferReleaseCallback : public CefV8ArrayBufferReleaseCallback {
public:
    explicit FSArrayBufferReleaseCallback(const QByteArray &bytes);
    ~FSArrayBufferReleaseCallback() override;
    void *data() const { return data_; }
    size_t size() const { return size_; }
    void ReleaseBuffer(void *buffer) override;

private:
    char *data_ = nullptr;
    size_t size_ = 0;
    IMPLEMENT_REFCOUNTING(FSArrayBufferReleaseCallback);
};
