#pragma once
// Script values, contexts and handlers. A value made in C++ is recorded here and mirrored into
// the page when it is set on the page's window or returned to a page call; a page value handed
// to C++ arrives as a copy, and a page function as a reference to the page's function table.
// Values of one context are used on the render thread only.

#include "cef_browser.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMutex>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class CefV8Value;
class CefV8Context;
class CefV8Handler;

typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

enum cef_v8_propertyattribute_t {
    V8_PROPERTY_ATTRIBUTE_NONE = 0,
    V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
    V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
    V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
};
typedef cef_v8_propertyattribute_t CefV8PropertyAttribute;

enum cef_v8_accesscontrol_t { V8_ACCESS_CONTROL_DEFAULT = 0 };

class CefV8Handler : public CefBaseRefCounted {
public:
    // Returns true when the call was handled; set |exception| to throw in the page.
    virtual bool Execute(const CefString &name, CefRefPtr<CefV8Value> object, const CefV8ValueList &arguments,
                         CefRefPtr<CefV8Value> &retval, CefString &exception) = 0;
    // Ours: false when a call of |name| returns without waiting for anything (another thread, a
    // dialog, a reply); the render host may then run it on the thread the page's request came in
    // on, while the render thread is idle.
    virtual bool MayWait(const CefString & /*name*/) { return true; }
};

class CefV8Accessor : public CefBaseRefCounted {};
class CefV8Interceptor : public CefBaseRefCounted {};

class CefV8ArrayBufferReleaseCallback : public CefBaseRefCounted {
public:
    virtual void ReleaseBuffer(void *buffer) = 0;
};

class CefV8Exception : public CefBaseRefCounted {
public:
    explicit CefV8Exception(const CefString &message) : message_(message) {}
    CefString GetMessage() { return message_; }
    CefString GetSourceLine() { return CefString(); }
    CefString GetScriptResourceName() { return CefString(); }
    int GetLineNumber() { return 0; }
    int GetStartPosition() { return 0; }
    int GetEndPosition() { return 0; }
    int GetStartColumn() { return 0; }
    int GetEndColumn() { return 0; }

private:
    CefString message_;
    IMPLEMENT_REFCOUNTING(CefV8Exception);
};

class CefV8StackTrace : public CefBaseRefCounted {
public:
    int GetFrameCount() { return 0; }

private:
    IMPLEMENT_REFCOUNTING(CefV8StackTrace);
};

class CefBaseRefCountedUserData : public CefBaseRefCounted {};

class CefV8Value : public CefBaseRefCounted {
public:
    enum class Kind { Undefined, Null, Bool, Int, UInt, Double, Date, String, Object, Array, ArrayBuffer, Function };

    static CefRefPtr<CefV8Value> CreateUndefined();
    static CefRefPtr<CefV8Value> CreateNull();
    static CefRefPtr<CefV8Value> CreateBool(bool value);
    static CefRefPtr<CefV8Value> CreateInt(int32_t value);
    static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
    static CefRefPtr<CefV8Value> CreateDouble(double value);
    // Milliseconds since the epoch, as a page Date holds it.
    static CefRefPtr<CefV8Value> CreateDate(double ms_since_epoch);
    static CefRefPtr<CefV8Value> CreateString(const CefString &value);
    static CefRefPtr<CefV8Value> CreateObject(CefRefPtr<CefV8Accessor> accessor,
                                              CefRefPtr<CefV8Interceptor> interceptor = nullptr);
    static CefRefPtr<CefV8Value> CreateArray(int length);
    static CefRefPtr<CefV8Value> CreateArrayBuffer(void *buffer, size_t length,
                                                   CefRefPtr<CefV8ArrayBufferReleaseCallback> release_callback);
    static CefRefPtr<CefV8Value> CreateFunction(const CefString &name, CefRefPtr<CefV8Handler> handler);

    bool IsValid() { return true; }
    bool IsUndefined() { return kind_ == Kind::Undefined; }
    bool IsNull() { return kind_ == Kind::Null; }
    bool IsBool() { return kind_ == Kind::Bool; }
    bool IsInt();
    bool IsUInt();
    bool IsDouble();
    bool IsDate() { return kind_ == Kind::Date; }
    bool IsString() { return kind_ == Kind::String; }
    // Arrays, array buffers, dates and functions are objects too, as in the page.
    bool IsObject();
    bool IsArray() { return kind_ == Kind::Array; }
    bool IsArrayBuffer() { return kind_ == Kind::ArrayBuffer; }
    bool IsFunction() { return kind_ == Kind::Function; }
    bool IsSame(CefRefPtr<CefV8Value> that);

    bool GetBoolValue();
    int32_t GetIntValue();
    uint32_t GetUIntValue();
    double GetDoubleValue();
    double GetDateValue() { return kind_ == Kind::Date ? num_ : 0; }
    CefString GetStringValue();

    bool IsUserCreated() { return pageFunctionId_ == 0; }
    bool HasException() { return false; }
    CefRefPtr<CefV8Exception> GetException() { return nullptr; }
    bool ClearException() { return true; }
    bool WillRethrowExceptions() { return false; }
    bool SetRethrowExceptions(bool) { return true; }

    bool HasValue(const CefString &key);
    bool HasValue(int index);
    bool DeleteValue(const CefString &key);
    bool DeleteValue(int index);
    CefRefPtr<CefV8Value> GetValue(const CefString &key);
    CefRefPtr<CefV8Value> GetValue(int index);
    bool SetValue(const CefString &key, CefRefPtr<CefV8Value> value, CefV8PropertyAttribute attribute);
    bool SetValue(int index, CefRefPtr<CefV8Value> value);
    bool SetValue(const CefString &key, cef_v8_accesscontrol_t, CefV8PropertyAttribute) { (void)key; return false; }
    bool GetKeys(std::vector<CefString> &keys);
    bool SetUserData(CefRefPtr<CefBaseRefCounted> user_data) { userData_ = user_data; return true; }
    CefRefPtr<CefBaseRefCounted> GetUserData() { return userData_; }
    int GetExternallyAllocatedMemory() { return 0; }
    int AdjustExternallyAllocatedMemory(int) { return 0; }

    int GetArrayLength();
    CefRefPtr<CefV8ArrayBufferReleaseCallback> GetArrayBufferReleaseCallback() { return releaseCallback_; }
    bool NeuterArrayBuffer();
    size_t GetArrayBufferByteLength() { return size_t(bytes_.size()); }
    void *GetArrayBufferData() { return bytes_.data(); }

    CefString GetFunctionName() { return str_; }
    CefRefPtr<CefV8Handler> GetFunctionHandler() { return handler_; }
    // A C++ function runs at once. A page function is called down its frame's event channel and
    // runs as soon as the page's script is free: the return value is undefined here.
    CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList &arguments);
    CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                     const CefV8ValueList &arguments);

    // Bridge internals.
    struct Property {
        CefRefPtr<CefV8Value> value;
        int attribute = V8_PROPERTY_ATTRIBUTE_NONE;
    };
    Kind kind() const { return kind_; }
    quint64 mirrorId() const { return mirrorId_; }
    qint64 pageFunctionId() const { return pageFunctionId_; }
    const std::vector<std::pair<QString, Property>> &properties() const { return props_; }
    const std::vector<CefRefPtr<CefV8Value>> &elements() const { return elems_; }
    const QByteArray &arrayBufferBytes() const { return bytes_; }
    static CefRefPtr<CefV8Value> CreatePageFunction(CefRefPtr<CefV8Context> context, qint64 id, const CefString &name);

private:
    CefV8Value() = default;
    ~CefV8Value() override;
    Property *findProperty(const QString &key);

    Kind kind_ = Kind::Undefined;
    bool b_ = false;
    double num_ = 0;
    QString str_;
    std::vector<std::pair<QString, Property>> props_;
    std::vector<CefRefPtr<CefV8Value>> elems_;
    QByteArray bytes_;
    CefRefPtr<CefV8ArrayBufferReleaseCallback> releaseCallback_;
    void *externalBuffer_ = nullptr;
    CefRefPtr<CefV8Handler> handler_;
    CefRefPtr<CefBaseRefCounted> userData_;
    CefRefPtr<CefV8Context> pageContext_;
    qint64 pageFunctionId_ = 0;
    quint64 mirrorId_ = 0;

    IMPLEMENT_REFCOUNTING(CefV8Value);
};

// What a context cannot do by itself: reach the page. The render host implements it; tests
// record what would have gone to the page.
class CefV8PageChannel {
public:
    virtual ~CefV8PageChannel() = default;
    virtual void callPageFunction(qint64 functionId, const QJsonValue &self, const QJsonArray &args) = 0;
    virtual void evaluate(const QString &code) = 0;
    // Nothing here holds the page function any more: |received| is how many times it came over.
    virtual void releasePageFunction(qint64 functionId, int received)
    {
        Q_UNUSED(functionId);
        Q_UNUSED(received);
    }
};

class CefV8Context : public CefBaseRefCounted {
public:
    // A context for one frame's document; |channel| may be null (nothing reaches a page).
    static CefRefPtr<CefV8Context> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          std::shared_ptr<CefV8PageChannel> channel);
    static CefRefPtr<CefV8Context> GetCurrentContext();
    static CefRefPtr<CefV8Context> GetEnteredContext();
    static bool InContext();

    bool IsValid() { return valid_; }
    CefRefPtr<CefBrowser> GetBrowser() { return browser_; }
    CefRefPtr<CefFrame> GetFrame() { return frame_; }
    CefRefPtr<CefV8Value> GetGlobal() { return global_; }
    bool Enter();
    bool Exit();
    bool IsSame(CefRefPtr<CefV8Context> that) { return that.get() == this; }
    // Runs in the page later; no result is available here.
    bool Eval(const CefString &code, const CefString &script_url, int start_line, CefRefPtr<CefV8Value> &retval,
              CefRefPtr<CefV8Exception> &exception);

    // Bridge internals: values mirrored into this context's page, by mirror id.
    void registerMirror(const CefRefPtr<CefV8Value> &v);
    CefRefPtr<CefV8Value> mirror(quint64 id) const;
    bool isMirrored(quint64 id) const { return mirrors_.count(id) != 0; }
    std::shared_ptr<CefV8PageChannel> channel() const { return channel_; }
    // Drops the mirrors and the global (called when the document goes away).
    void invalidate();
    // Page functions held here, counted so the page can let go of them once none is left.
    void pageFunctionHeld(qint64 id);
    void pageFunctionDropped(qint64 id);

private:
    struct Held {
        int live = 0;
        int received = 0;
    };
    QMutex heldMutex_;
    std::map<qint64, Held> held_;
    CefV8Context() = default;
    bool valid_ = true;
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefFrame> frame_;
    CefRefPtr<CefV8Value> global_;
    std::map<quint64, CefRefPtr<CefV8Value>> mirrors_;
    std::shared_ptr<CefV8PageChannel> channel_;
    IMPLEMENT_REFCOUNTING(CefV8Context);
};

// Tagged JSON that values cross the page boundary in. Tags: u undefined, n null, b bool, i int,
// ui uint, d double (numbers that are not finite travel as their text), s string, date (ms),
// a array (n length, v elements, 0 for a hole), ab array buffer (Base64), o object made in C++
// (id, p: name -> [attribute, value]), po page object copy (v: name -> value), f C++ function
// (id, name), pf page function (id, name), r a value the other side already holds (id),
// g the context's global object.
namespace v8wire {
QJsonValue encode(const CefRefPtr<CefV8Value> &value, const CefRefPtr<CefV8Context> &context);
// A value the page sent. Null, with the reason in error, when the request is refused: an array
// that claims more elements than the request carries, or a number outside its field's range.
CefRefPtr<CefV8Value> decode(const QJsonValue &wire, const CefRefPtr<CefV8Context> &context,
                             QString *error = nullptr);
// An object or function id of the wire (a whole number from 1 to 2^53); false for anything else.
bool wireId(const QJsonValue &value, quint64 *id);
QJsonObject encodeProperties(const CefRefPtr<CefV8Value> &object, const CefRefPtr<CefV8Context> &context);
} // namespace v8wire
