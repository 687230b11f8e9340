/*
 * Models script values and contexts in C++ and translates them to and from JSON for a page reached
 * through a channel. Values made here hold their own data; functions and some objects are also
 * registered in a context as mirrors, so that the page can name them by id later. Functions that
 * come from the page are held by id and counted, and the page is told when the last holder goes.
 * Calls to page functions and evaluated code go out through the context's channel without a
 * result. After invalidate a context sends nothing more.
 */
#include "cef_v8.h"

#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace {
// Starts at 1 because a mirror id of 0 means that a value has none; atomic so that values made on
// different threads get different ids.
std::atomic<quint64> g_nextMirrorId{1};
// Innermost context last, one stack for each thread. The pointers are raw; Enter takes a reference
// for each entry and Exit gives it back.
thread_local std::vector<CefV8Context *> t_contextStack;

// Negative zero is refused, since an integer would lose its sign. 3.0 passes; 2147483648, 0.5 and
// -0.0 do not.
bool isInt32(double d)
{
    return std::isfinite(d) && d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0
           && !(d == 0 && std::signbit(d));
}
bool isUInt32(double d)
{
    return std::isfinite(d) && d == std::trunc(d) && d >= 0 && d <= 4294967295.0 && !(d == 0 && std::signbit(d));
}
} // namespace

// The caller's buffer goes back only if a release callback was given. A page function reports that
// one holder fewer exists, which may release it in the page.
CefV8Value::~CefV8Value()
{
    if (releaseCallback_ && externalBuffer_)
        releaseCallback_->ReleaseBuffer(externalBuffer_);
    if (pageFunctionId_ && pageContext_)
        pageContext_->pageFunctionDropped(pageFunctionId_);
}

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return new CefV8Value; }
CefRefPtr<CefV8Value> CefV8Value::CreateNull()
{
    CefRefPtr<CefV8Value> v = new CefV8Value;
    v->kind_ = Kind::Null;
    return v;
}
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value)
{
    CefRefPtr<CefV8Value> v = new CefV8Value;
    v->kind_ = Kind::Bool;
    v->b_ = value;
    return v;
}
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value)
{
    CefRefPtr<CefV8Value> v = new CefV8Value;
    v->kind_ = Kind::Int;
    v->num_ = value;
    return v;
}
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value)
{
    CefRefPtr<CefV8Value> v = new CefV8Value;
    v->kind_ = Kind::UInt;
    v->num_ = value;
    return v;
}
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value)
{
    CefRefPtr<CefV8Value> v = new CefV8Value;
    v->kind_ = Kind::Double;
    v->num_ = value;
    return v;
}
CefRefPtr<CefV8Value> CefV8Value::CreateDate(double ms)
{
    CefRefPtr<CefV8Value> v = new CefV8Value;
    v->kind_ = Kind::Date;
    v->num_ = ms;
    return v;
}
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString &value)
{
    CefRefPtr<CefV8Value> v = new CefV8Value;
    v->kind_ = Kind::String;
    v->str_ = value.toQString();
    return v;
}
// The accessor and interceptor are not used; properties are plain stored values.
CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor>, CefRefPtr<CefV8Interceptor>)
{
    CefRefPtr<CefV8Value> v = new CefV8Value;
    v->kind_ = Kind::Object;
    v->mirrorId_ = g_nextMirrorId++;
    return v;
}
// A negative length gives an empty array. The elements start as null, which stands for a hole:
// HasValue is false for it and GetValue gives undefined.
CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length)
{
    CefRefPtr<CefV8Value> v = new CefV8Value;
    v->kind_ = Kind::Array;
    v->elems_.resize(size_t(std::max(0, length)));
    return v;
}
// A null buffer or a length of 0 leaves the value without bytes, but the buffer pointer is still
// kept for the release callback.
CefRefPtr<CefV8Value> CefV8Value::CreateArrayBuffer(void *buffer, size_t length,
                                                    CefRefPtr<CefV8ArrayBufferReleaseCallback> release_callback)
{
    CefRefPtr<CefV8Value> v = new CefV8Value;
    v->kind_ = Kind::ArrayBuffer;
    if (buffer && length)
        v->bytes_ = QByteArray(static_cast<const char *>(buffer), int(length));
    // The bytes are copied for the page; the caller's buffer is handed back when the value goes.
    v->releaseCallback_ = release_callback;
    v->externalBuffer_ = buffer;
    return v;
}
// Gets a mirror id, by which the page can name the function once it has been sent there.
CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString &name, CefRefPtr<CefV8Handler> handler)
{
    CefRefPtr<CefV8Value> v = new CefV8Value;
    v->kind_ = Kind::Function;
    v->str_ = name.toQString();
    v->handler_ = handler;
    v->mirrorId_ = g_nextMirrorId++;
    return v;
}
// Needs no mirror id, as the page's own id identifies it. With a null context nothing is counted,
// and the destructor likewise reports nothing.
CefRefPtr<CefV8Value> CefV8Value::CreatePageFunction(CefRefPtr<CefV8Context> context, qint64 id, const CefString &name)
{
    CefRefPtr<CefV8Value> v = new CefV8Value;
    v->kind_ = Kind::Function;
    v->str_ = name.toQString();
    v->pageContext_ = context;
    v->pageFunctionId_ = id;
    if (context)
        context->pageFunctionHeld(id);
    return v;
}

// live counts the values that exist now, received how often the function came in since the entry
// was made. If it arrives three times and one value is dropped, live is 2 and received is still 3.
void CefV8Context::pageFunctionHeld(qint64 id)
{
    QMutexLocker lock(&heldMutex_);
    Held &h = held_[id];
    ++h.live;
    ++h.received;
}

void CefV8Context::pageFunctionDropped(qint64 id)
{
    int received = 0;
    {
        QMutexLocker lock(&heldMutex_);
        auto it = held_.find(id);
        // live is lowered only when the entry exists, and the last drop goes on to remove it. A
        // function that arrives again later starts a new entry at 1.
        if (it == held_.end() || --it->second.live > 0)
            return;
        received = it->second.received;
        held_.erase(it);
    }
    // Done after the lock is released, because a channel that came back into these methods would
    // block on the same mutex.
    if (valid_ && channel_)
        channel_->releasePageFunction(id, received);
}

// Goes by the number, not by the way it was made: CreateDouble(5) is an int, a uint and a double,
// while CreateInt(-5) is no uint.
bool CefV8Value::IsInt()
{
    return (kind_ == Kind::Int || kind_ == Kind::UInt || kind_ == Kind::Double) && isInt32(num_);
}
bool CefV8Value::IsUInt()
{
    return (kind_ == Kind::Int || kind_ == Kind::UInt || kind_ == Kind::Double) && isUInt32(num_);
}
// True for each numeric kind but not for a date; the getters below use it as their test for a
// number.
bool CefV8Value::IsDouble() { return kind_ == Kind::Int || kind_ == Kind::UInt || kind_ == Kind::Double; }
bool CefV8Value::IsObject()
{
    return kind_ == Kind::Object || kind_ == Kind::Array || kind_ == Kind::ArrayBuffer || kind_ == Kind::Function
           || kind_ == Kind::Date;
}

// A page function that arrives twice makes two values, which still count as the same if id and
// context match. Everything else is compared by identity, so two copies of one page object differ.
bool CefV8Value::IsSame(CefRefPtr<CefV8Value> that)
{
    if (!that)
        return false;
    if (that.get() == this)
        return true;
    if (pageFunctionId_ && that->pageFunctionId_ == pageFunctionId_ && that->pageContext_ == pageContext_)
        return true;
    return false;
}

// Follows script truthiness: 0, NaN and the empty string are false, while the string "false" and
// an empty array are true.
bool CefV8Value::GetBoolValue()
{
    switch (kind_) {
    case Kind::Bool: return b_;
    case Kind::Int: case Kind::UInt: case Kind::Double: return num_ != 0 && !std::isnan(num_);
    case Kind::String: return !str_.isEmpty();
    case Kind::Undefined: case Kind::Null: return false;
    default: return true;
    }
}
// A number as the engine converts it to a 32-bit integer: truncated, modulo 2^32.
static uint32_t wrapToUInt32(double d)
{
    if (!std::isfinite(d))
        return 0;
    // fmod keeps the sign, so a negative rest is moved up by 2^32. For example -1 becomes
    // 4294967295, and 4294967297.5 is cut to 4294967297 and gives 1.
    double m = std::fmod(std::trunc(d), 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    return uint32_t(m);
}
// The upper half of the unsigned range turns negative: 2147483648 gives -2147483648 and 4294967295
// gives -1. Strings, dates and other non-numbers give 0, except booleans.
int32_t CefV8Value::GetIntValue()
{
    if (kind_ == Kind::Bool) return b_ ? 1 : 0;
    if (!IsDouble()) return 0;
    return int32_t(wrapToUInt32(num_));
}
uint32_t CefV8Value::GetUIntValue()
{
    if (kind_ == Kind::Bool) return b_ ? 1 : 0;
    if (!IsDouble()) return 0;
    return wrapToUInt32(num_);
}
// Unlike the integer getters, this also reads a date, as its stored milliseconds.
double CefV8Value::GetDoubleValue()
{
    if (kind_ == Kind::Bool) return b_ ? 1 : 0;
    return IsDouble() || kind_ == Kind::Date ? num_ : 0;
}
// There is no conversion; the number 5 gives an empty string, not "5".
CefString CefV8Value::GetStringValue() { return kind_ == Kind::String ? CefString(str_) : CefString(); }

// Properties keep the order in which they were added and are searched one by one. The pointer
// leads into that list, so it must not be kept across an added or deleted property.
CefV8Value::Property *CefV8Value::findProperty(const QString &key)
{
    for (auto &p : props_)
        if (p.first == key)
            return &p.second;
    return nullptr;
}

bool CefV8Value::HasValue(const CefString &key) { return findProperty(key.toQString()) != nullptr; }
bool CefV8Value::HasValue(int index) { return kind_ == Kind::Array && index >= 0 && size_t(index) < elems_.size() && elems_[size_t(index)]; }
// False means either that the key is missing or that its property may not be deleted.
bool CefV8Value::DeleteValue(const CefString &key)
{
    for (auto it = props_.begin(); it != props_.end(); ++it) {
        if (it->first == key.toQString()) {
            if (it->second.attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)
                return false;
            props_.erase(it);
            return true;
        }
    }
    return false;
}
// Leaves a hole and keeps the length: deleting index 1 of three elements still leaves an array
// length of 3.
bool CefV8Value::DeleteValue(int index)
{
    if (!HasValue(index))
        return false;
    elems_[size_t(index)] = nullptr;
    return true;
}
// Gives an undefined value rather than null for a missing key, so callers can test the type at
// once; HasValue tells a missing key from a stored undefined.
CefRefPtr<CefV8Value> CefV8Value::GetValue(const CefString &key)
{
    Property *p = findProperty(key.toQString());
    return p ? p->value : CefV8Value::CreateUndefined();
}
CefRefPtr<CefV8Value> CefV8Value::GetValue(int index)
{
    if (HasValue(index))
        return elems_[size_t(index)];
    return CefV8Value::CreateUndefined();
}
// Replacing a value also replaces its attributes. A read-only property keeps both, and a null
// value is refused, so that a stored property has something to return.
bool CefV8Value::SetValue(const CefString &key, CefRefPtr<CefV8Value> value, CefV8PropertyAttribute attribute)
{
    if (!value || !IsObject())
        return false;
    Property *p = findProperty(key.toQString());
    if (p) {
        if (p->attribute & V8_PROPERTY_ATTRIBUTE_READONLY)
            return false;
        p->value = value;
        p->attribute = attribute;
        return true;
    }
    Property np;
    np.value = value;
    np.attribute = attribute;
    props_.emplace_back(key.toQString(), np);
    return true;
}
bool CefV8Value::SetValue(int index, CefRefPtr<CefV8Value> value)
{
    if (kind_ != Kind::Array || index < 0 || !value)
        return false;
    // Writing past the end makes the array longer: setting index 5 in an array of 2 gives length
    // 6, with holes at 2 to 4.
    if (size_t(index) >= elems_.size())
        elems_.resize(size_t(index) + 1);
    elems_[size_t(index)] = value;
    return true;
}
// Adds to the caller's list without clearing it, array indexes first and then named properties.
// Holes are skipped, but properties marked as not enumerable are listed as well.
bool CefV8Value::GetKeys(std::vector<CefString> &keys)
{
    if (kind_ == Kind::Array) {
        for (size_t i = 0; i < elems_.size(); ++i)
            if (elems_[i])
                keys.push_back(CefString(QString::number(i)));
    }
    for (const auto &p : props_)
        keys.push_back(CefString(p.first));
    return IsObject();
}
int CefV8Value::GetArrayLength() { return kind_ == Kind::Array ? int(elems_.size()) : 0; }
// Clears only the copied bytes; the caller's buffer is still handed back by the destructor.
bool CefV8Value::NeuterArrayBuffer()
{
    if (kind_ != Kind::ArrayBuffer)
        return false;
    bytes_.clear();
    return true;
}

// Uses the innermost context entered on this thread, which is null outside of any.
CefRefPtr<CefV8Value> CefV8Value::ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList &arguments)
{
    return ExecuteFunctionWithContext(CefV8Context::GetCurrentContext(), object, arguments);
}

// A function made here runs at once and returns its result. A page function is only sent off:
// undefined means that the call went out, and what the function returns or throws does not come
// back. Null means that no call was made or that the handler reported an exception.
CefRefPtr<CefV8Value> CefV8Value::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                             CefRefPtr<CefV8Value> object,
                                                             const CefV8ValueList &arguments)
{
    if (kind_ != Kind::Function)
        return nullptr;
    if (handler_) {
        CefRefPtr<CefV8Value> retval;
        CefString exception;
        // Entered so that the handler finds this context through GetCurrentContext, and left again
        // before the result is examined.
        const bool entered = context && context->Enter();
        handler_->Execute(CefString(str_), object, arguments, retval, exception);
        if (entered)
            context->Exit();
        if (!exception.empty())
            return nullptr;
        return retval ? retval : CefV8Value::CreateUndefined();
    }
    // A page function belongs to the context it came from, so that one wins over the context
    // passed in. Its id has meaning only there.
    CefRefPtr<CefV8Context> target = pageContext_ ? pageContext_ : context;
    if (!target || !target->IsValid() || !target->channel())
        return nullptr;
    QJsonArray args;
    // Encoding can register functions among the arguments as mirrors of the target, which lets the
    // page call them later.
    for (const auto &a : arguments)
        args.append(v8wire::encode(a, target));
    target->channel()->callPageFunction(pageFunctionId_, v8wire::encode(object, target), args);
    return CefV8Value::CreateUndefined();
}

CefRefPtr<CefV8Context> CefV8Context::Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                             std::shared_ptr<CefV8PageChannel> channel)
{
    CefRefPtr<CefV8Context> c = new CefV8Context;
    c->browser_ = browser;
    c->frame_ = frame;
    c->channel_ = std::move(channel);
    c->global_ = CefV8Value::CreateObject(nullptr);
    return c;
}

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext()
{
    return t_contextStack.empty() ? nullptr : t_contextStack.back();
}
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }
bool CefV8Context::InContext() { return !t_contextStack.empty(); }

// The same context can be entered more than once; each entry holds its own reference and needs its
// own Exit.
bool CefV8Context::Enter()
{
    AddRef();
    t_contextStack.push_back(this);
    return true;
}

bool CefV8Context::Exit()
{
    // Searches from the innermost entry, so that nested entries of one context end in reverse
    // order, and another context on top does not prevent the exit. Without a matching entry
    // nothing is released.
    for (auto it = t_contextStack.rbegin(); it != t_contextStack.rend(); ++it) {
        if (*it == this) {
            // The base of a reverse iterator lies one past its element, hence the step. With
            // entries A and B and it at B, next(it).base() points at B.
            t_contextStack.erase(std::next(it).base());
            Release();
            return true;
        }
    }
    return false;
}

// True means only that the code was handed to the channel. retval is a plain undefined, not the
// script's result, and exception stays null.
bool CefV8Context::Eval(const CefString &code, const CefString &, int, CefRefPtr<CefV8Value> &retval,
                        CefRefPtr<CefV8Exception> &exception)
{
    retval = nullptr;
    exception = nullptr;
    if (!valid_ || !channel_)
        return false;
    channel_->evaluate(code.toQString());
    retval = CefV8Value::CreateUndefined();
    return true;
}

// The mirror keeps the value alive until invalidate, since the page may name its id at any time
// before that.
void CefV8Context::registerMirror(const CefRefPtr<CefV8Value> &v)
{
    if (v && v->mirrorId())
        mirrors_[v->mirrorId()] = v;
}

CefRefPtr<CefV8Value> CefV8Context::mirror(quint64 id) const
{
    auto it = mirrors_.find(id);
    return it == mirrors_.end() ? nullptr : it->second;
}

void CefV8Context::invalidate()
{
    // Cleared first, because dropping the mirrors and the global can destroy page functions, whose
    // destructors call pageFunctionDropped; with valid_ false they send nothing.
    valid_ = false;
    mirrors_.clear();
    global_ = nullptr;
    channel_.reset();
}

namespace v8wire {

namespace {

// JSON has no form for NaN and the infinities, so these travel as strings, which toNumber turns
// back.
QJsonValue number(double d)
{
    if (std::isfinite(d))
        return d;
    return std::isnan(d) ? QStringLiteral("NaN") : (d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
}

// Any string other than the two infinities becomes NaN; a wire value that is neither string nor
// number becomes 0.
double toNumber(const QJsonValue &v)
{
    if (v.isString()) {
        const QString s = v.toString();
        if (s == QLatin1String("Infinity")) return std::numeric_limits<double>::infinity();
        if (s == QLatin1String("-Infinity")) return -std::numeric_limits<double>::infinity();
        return std::numeric_limits<double>::quiet_NaN();
    }
    return v.toDouble();
}

QJsonValue encodeImpl(const CefRefPtr<CefV8Value> &v, const CefRefPtr<CefV8Context> &ctx, int depth);

// Whether an object made here has anything the page must call back for (a function) or that
// C++ must find again when the page hands it back (user data); other objects travel as copies.
bool needsMirror(const CefRefPtr<CefV8Value> &v, int depth)
{
    // The depth limit also ends the search in an object that contains itself.
    if (!v || depth > 64)
        return false;
    if (v->IsFunction() || v->GetUserData())
        return true;
    if (v->IsArray()) {
        for (const auto &e : v->elements())
            if (needsMirror(e, depth + 1))
                return true;
        return false;
    }
    if (v->IsObject())
        for (const auto &prop : v->properties())
            if (needsMirror(prop.second.value, depth + 1))
                return true;
    return false;
}

// Each property becomes a pair of attribute and encoded value; a read-only one holding true gives
// [1, {"t":"b","v":true}].
QJsonObject propsOf(const CefRefPtr<CefV8Value> &v, const CefRefPtr<CefV8Context> &ctx, int depth)
{
    QJsonObject p;
    for (const auto &prop : v->properties())
        p.insert(prop.first, QJsonArray{prop.second.attribute, encodeImpl(prop.second.value, ctx, depth + 1)});
    return p;
}

QJsonValue encodeImpl(const CefRefPtr<CefV8Value> &v, const CefRefPtr<CefV8Context> &ctx, int depth)
{
    // Anything nested deeper than 64 levels goes out as undefined, so that a cycle of arrays comes
    // to an end.
    if (!v || depth > 64)
        return QJsonObject{{"t", "u"}};
    using K = CefV8Value::Kind;
    switch (v->kind()) {
    case K::Undefined: return QJsonObject{{"t", "u"}};
    case K::Null: return QJsonObject{{"t", "n"}};
    case K::Bool: return QJsonObject{{"t", "b"}, {"v", v->GetBoolValue()}};
    case K::Int: return QJsonObject{{"t", "i"}, {"v", v->GetIntValue()}};
    // Sent as a double, since a signed int could not hold values above 2147483647.
    case K::UInt: return QJsonObject{{"t", "ui"}, {"v", double(v->GetUIntValue())}};
    case K::Double: return QJsonObject{{"t", "d"}, {"v", number(v->GetDoubleValue())}};
    case K::Date: return QJsonObject{{"t", "date"}, {"v", number(v->GetDateValue())}};
    case K::String: return QJsonObject{{"t", "s"}, {"v", v->GetStringValue().toQString()}};
    case K::ArrayBuffer:
        return QJsonObject{{"t", "ab"}, {"v", QString::fromLatin1(v->arrayBufferBytes().toBase64())}};
    case K::Array: {
        QJsonArray items;
        // A hole is the bare number 0. It cannot be confused with an element, because each encoded
        // value is an object; a real 0 goes as {"t":"i","v":0}.
        for (const auto &e : v->elements())
            items.append(e ? encodeImpl(e, ctx, depth + 1) : QJsonValue(0));
        // Trailing holes travel as the length only.
        while (!items.isEmpty() && items.last().isDouble())
            items.removeLast();
        // n is the full length: an array of 1 and two holes has n 3 but only one item in v.
        return QJsonObject{{"t", "a"}, {"n", int(v->elements().size())}, {"v", items}};
    }
    case K::Function:
        if (v->pageFunctionId())
            return QJsonObject{{"t", "pf"}, {"id", double(v->pageFunctionId())}};
        // Once the context holds the mirror, the id is enough; name and properties are sent only
        // the first time.
        if (ctx && ctx->isMirrored(v->mirrorId()))
            return QJsonObject{{"t", "r"}, {"id", double(v->mirrorId())}};
        if (ctx)
            ctx->registerMirror(v);
        return QJsonObject{{"t", "f"}, {"id", double(v->mirrorId())}, {"name", v->GetFunctionName().toQString()}};
    case K::Object:
        // The global goes as a mark without its properties, and the decoder turns that mark back
        // into the context's own global.
        if (ctx && v.get() == ctx->GetGlobal().get())
            return QJsonObject{{"t", "g"}};
        if (ctx && ctx->isMirrored(v->mirrorId()))
            return QJsonObject{{"t", "r"}, {"id", double(v->mirrorId())}};
        if (!v->mirrorId()) {
            // A copy of a page object: it goes back as a plain object.
            QJsonObject p;
            for (const auto &prop : v->properties())
                p.insert(prop.first, encodeImpl(prop.second.value, ctx, depth + 1));
            return QJsonObject{{"t", "po"}, {"v", p}};
        }
        // A data object (an event, a result) is not kept: each one sent would stay for the
        // document's life on both sides.
        if (!needsMirror(v, depth))
            return QJsonObject{{"t", "oc"}, {"p", propsOf(v, ctx, depth)}};
        // Registered before the properties are encoded, so that an object containing itself
        // appears inside as a reference to its id instead of being unrolled to the depth limit.
        if (ctx)
            ctx->registerMirror(v);
        return QJsonObject{{"t", "o"}, {"id", double(v->mirrorId())}, {"p", propsOf(v, ctx, depth)}};
    }
    return QJsonObject{{"t", "u"}};
}

// Decoding refuses, rather than guesses, what the page script never sends: the reason goes to
// *error and the value is null.
struct Decoder {
    // A reference, so the context pointer passed in must outlive the decoder.
    const CefRefPtr<CefV8Context> &ctx;
    QString error;

    CefRefPtr<CefV8Value> refuse(const QString &why)
    {
        // Keeps the first reason only; the null then passes up through the enclosing arrays and
        // objects, so one refused element refuses the whole value.
        if (error.isEmpty())
            error = why;
        return nullptr;
    }

    // A whole number of the wire within [low, high].
    bool whole(const QJsonValue &v, double low, double high, double *out)
    {
        if (!v.isDouble())
            return false;
        const double d = v.toDouble();
        // Written as a negated range test so that NaN, which fails each comparison, is refused
        // too.
        if (!(d >= low && d <= high) || d != std::trunc(d))
            return false;
        *out = d;
        return true;
    }

    // Null means refused, while a missing or unknown tag gives an undefined value. Callers must
    // keep the two apart.
    CefRefPtr<CefV8Value> value(const QJsonValue &w, int depth)
    {
        const QJsonObject o = w.toObject();
        const QString t = o.value(QLatin1String("t")).toString();
        const QJsonValue v = o.value(QLatin1String("v"));
        if (depth > 64)
            return CefV8Value::CreateUndefined();
        double d = 0;
        if (t == QLatin1String("n")) return CefV8Value::CreateNull();
        if (t == QLatin1String("b")) return CefV8Value::CreateBool(v.toBool());
        if (t == QLatin1String("i")) {
            if (!whole(v, -2147483648.0, 2147483647.0, &d))
                return refuse(QStringLiteral("an int value outside the 32-bit range"));
            return CefV8Value::CreateInt(int32_t(d));
        }
        if (t == QLatin1String("ui")) {
            if (!whole(v, 0, 4294967295.0, &d))
                return refuse(QStringLiteral("a uint value outside the unsigned 32-bit range"));
            return CefV8Value::CreateUInt(uint32_t(d));
        }
        if (t == QLatin1String("d")) return CefV8Value::CreateDouble(toNumber(v));
        if (t == QLatin1String("s")) return CefV8Value::CreateString(v.toString());
        if (t == QLatin1String("date")) return CefV8Value::CreateDate(toNumber(v));
        if (t == QLatin1String("ab")) {
            const QByteArray bytes = QByteArray::fromBase64(v.toString().toLatin1());
            // The bytes are copied by the call, so the temporary array may go afterwards, and no
            // release callback is needed.
            return CefV8Value::CreateArrayBuffer(const_cast<char *>(bytes.constData()), size_t(bytes.size()), nullptr);
        }
        if (t == QLatin1String("a")) {
            // The length is the page's claim; the elements, holes included, are what it sent. An
            // array is never made longer than what the request carries.
            const QJsonArray items = v.toArray();
            const QJsonValue n = o.value(QLatin1String("n"));
            // Without n, d stays 0 and the number of items decides. With two items, n 5 is
            // refused, while n 1 still gives an array of 2.
            if (!n.isUndefined() && !whole(n, 0, 2147483647.0, &d))
                return refuse(QStringLiteral("an array length that is not a whole number"));
            if (d > items.size())
                return refuse(QStringLiteral("an array claims %1 elements but the request carries %2")
                                  .arg(qint64(d)).arg(items.size()));
            CefRefPtr<CefV8Value> a = CefV8Value::CreateArray(items.size());
            for (int i = 0; i < items.size(); ++i) {
                // An item that is not an object marks a hole, as in encoding, and stays null in
                // the new array.
                if (!items.at(i).isObject())
                    continue;
                CefRefPtr<CefV8Value> e = value(items.at(i), depth + 1);
                if (!e)
                    return nullptr;
                a->SetValue(i, e);
            }
            return a;
        }
        if (t == QLatin1String("po") || t == QLatin1String("o")) {
            // A page object arrives as a copy: it has no mirror in the page until it is sent back.
            CefRefPtr<CefV8Value> obj = CefV8Value::CreateObject(nullptr);
            // The two forms differ in place and content: po keeps bare values under v, o keeps its
            // properties under p.
            const QJsonObject p = (t == QLatin1String("po") ? v : o.value(QLatin1String("p"))).toObject();
            for (auto it = p.begin(); it != p.end(); ++it) {
                const QJsonValue pv = it.value();
                // An encoded value is an object even when it stands for an array, so a JSON array
                // here can only be the pair of attribute and value.
                const bool withAttribute = pv.isArray();
                CefRefPtr<CefV8Value> e = value(withAttribute ? pv.toArray().at(1) : pv, depth + 1);
                if (!e)
                    return nullptr;
                // The mask keeps the three attribute bits for read-only, not enumerable and not
                // deletable; 9 becomes 1.
                const int attribute = withAttribute ? pv.toArray().at(0).toInt() & 7 : 0;
                obj->SetValue(it.key(), e, CefV8PropertyAttribute(attribute));
            }
            return obj;
        }
        quint64 id = 0;
        if (t == QLatin1String("pf")) {
            if (!wireId(o.value(QLatin1String("id")), &id))
                return refuse(QStringLiteral("a page function id that is not a whole number"));
            // Each decoded occurrence makes a new value and counts as one more receipt in the
            // context.
            return CefV8Value::CreatePageFunction(ctx, qint64(id), o.value(QLatin1String("name")).toString());
        }
        if (t == QLatin1String("r")) {
            // A bad id, or one that this context does not know, gives undefined instead of a
            // refusal.
            CefRefPtr<CefV8Value> m =
                ctx && wireId(o.value(QLatin1String("id")), &id) ? ctx->mirror(id) : nullptr;
            return m ? m : CefV8Value::CreateUndefined();
        }
        if (t == QLatin1String("g"))
            return ctx && ctx->GetGlobal() ? ctx->GetGlobal() : CefV8Value::CreateUndefined();
        return CefV8Value::CreateUndefined();
    }
};

} // namespace

QJsonValue encode(const CefRefPtr<CefV8Value> &value, const CefRefPtr<CefV8Context> &context)
{
    return encodeImpl(value, context, 0);
}

// error is written only when the result is null; on success the caller's string is left as it was.
CefRefPtr<CefV8Value> decode(const QJsonValue &wire, const CefRefPtr<CefV8Context> &context, QString *error)
{
    Decoder decoder{context, QString()};
    CefRefPtr<CefV8Value> v = decoder.value(wire, 0);
    if (!v && error)
        *error = decoder.error;
    return v;
}

// Accepts 1 to 2^53, the range in which a double holds each whole number exactly. 0 is refused
// because it means no id, and *id is untouched on failure.
bool wireId(const QJsonValue &value, quint64 *id)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (!(d >= 1 && d <= 9007199254740992.0) || d != std::trunc(d))
        return false;
    *id = quint64(d);
    return true;
}

// Gives the properties alone, without tag or id around them, and does not register the object
// itself. Functions among the properties are registered as mirrors of the context.
QJsonObject encodeProperties(const CefRefPtr<CefV8Value> &object, const CefRefPtr<CefV8Context> &context)
{
    if (!object)
        return QJsonObject();
    return propsOf(object, context, 0);
}

} // namespace v8wire

// A frame gives out no context of its own, so callers must be ready for null.
CefRefPtr<CefV8Context> CefFrame::GetV8Context() { return nullptr; }
