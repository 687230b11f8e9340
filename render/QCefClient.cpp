/*
 * Gives a web page its native bridge: an object whose read-only functions all lead to
 * V8Handler::Execute, which picks the work by function name. Calls that need no reply are packed
 * into a process message and sent to the browser process through the frame. Calls that need one go
 * through the CallFunction given to the constructor, and its text reply becomes the page's return
 * value. Listeners and the objects made by require live in a State that the client holds strongly
 * and the handler only weakly, so handler code must lock it and allow for its being gone.
 */
#include "QCefClient.h"

#include "DomVisit.h"
#include "QCefCodec.h"
#include "QCefFileSystem.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

// Shared by invoke, syncInvoke and the QSignature request, so the receiver has to tell them apart
// by the function name in argument 0.
const char kInvokeMessage[] = "QCefClient#InvokeMethodNotify";
const int kVersionCode = 1514;
const int kReplyArrayLength = 512;

CefString stringValue(const CefRefPtr<CefV8Value> &v)
{
    // A null handle or a value of another type gives an empty string, so callers can compare the
    // result without checking first.
    return v && v->IsString() ? v->GetStringValue() : CefString();
}

// Conversion of synchronous calls: plain values pass, everything else becomes null.
void convertForSyncCall(const CefV8ValueList &arguments, CefRefPtr<CefListValue> list, size_t index)
{
    // Each argument keeps its position here, unlike in invoke: (1, {}, "a") is stored as 1, null,
    // "a".
    for (const auto &v : arguments) {
        if (v->IsBool())
            list->SetBool(index, v->GetBoolValue());
        else if (v->IsInt())
            list->SetInt(index, v->GetIntValue());
        else if (v->IsDouble())
            list->SetDouble(index, v->GetDoubleValue());
        else if (v->IsString())
            list->SetString(index, v->GetStringValue());
        else
            list->SetNull(index);
        ++index;
    }
}

} // namespace

// The constructor binds exactly these names to the page's object. A new function needs its name
// here and a branch in Execute, and MayWait must be checked for it too.
const std::vector<const char *> &QCefClient::functionNames()
{
    static const std::vector<const char *> names{
        "invokeMethod", "syncInvokeMethod", "exec", "versionCode", "require", "openUrl", "setWindowRect",
        "addEventListener", "removeEventListener", "notification", "focus", "print", "getPrinterNames",
        "KTPNSSubscribe", "KTPNSPublish", "KTPNSUnsubcribe", "KTPNSGetClientId", "KTPNSUserLogin", "KTPNSClearMsg"};
    return names;
}

QCefClient::QCefClient(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CallFunction call)
    : browser_(browser), frame_(frame), state_(std::make_shared<State>()), call_(std::move(call))
{
    // V8 values can be created only while a V8 context is entered, so the client must be
    // constructed inside one.
    object_ = CefV8Value::CreateObject(nullptr, nullptr);
    // The page may keep a function, and with it the handler, longer than this client lives. The
    // handler therefore takes the state as a weak pointer.
    handler_ = new V8Handler(browser_, frame_, state_, call_);
    // One handler serves every function. The name given to CreateFunction is the one Execute
    // receives when the page calls it.
    for (const char *name : functionNames())
        object_->SetValue(name, CefV8Value::CreateFunction(name, handler_.get()), V8_PROPERTY_ATTRIBUTE_READONLY);
}

QCefClient::~QCefClient() = default;

// Returns a copy, so a caller can walk through it while the stored list changes. An event without
// listeners gives an empty vector.
std::vector<QCefClient::ListenerEntry> QCefClient::listeners(const CefString &eventName) const
{
    auto it = state_->listeners.find(eventName);
    return it == state_->listeners.end() ? std::vector<ListenerEntry>() : it->second;
}

// Sets each JSON member as a read-only property of target. Members with a null value or an empty
// key are left out, so {"a":1,"b":null} gives only a, and the page reads b as undefined.
void QCefClient::JsonObjectToV8(const QJsonObject &json, CefRefPtr<CefV8Value> target)
{
    if (json.isEmpty() || !target)
        return;
    const auto readOnly = V8_PROPERTY_ATTRIBUTE_READONLY;
    for (const QString &key : json.keys()) {
        const QJsonValue v = json.value(key);
        if (key.isEmpty() || v.isNull() || v.isUndefined())
            continue;
        switch (v.type()) {
        case QJsonValue::Bool:
            target->SetValue(key, CefV8Value::CreateBool(v.toBool()), readOnly);
            break;
        case QJsonValue::Double:
            target->SetValue(key, CefV8Value::CreateDouble(v.toDouble()), readOnly);
            break;
        case QJsonValue::String:
            target->SetValue(key, CefV8Value::CreateString(v.toString()), readOnly);
            break;
        case QJsonValue::Array: {
            // Pages rely on the fixed length; only plain elements are stored, without gaps.
            CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(kReplyArrayLength);
            // The index moves only when an element is stored: [1, null, "x"] fills places 0 and 1,
            // and the length stays 512.
            int index = 0;
            for (const QJsonValue &e : v.toArray()) {
                if (e.isBool())
                    array->SetValue(index++, CefV8Value::CreateBool(e.toBool()));
                else if (e.isDouble())
                    array->SetValue(index++, CefV8Value::CreateDouble(e.toDouble()));
                else if (e.isString())
                    array->SetValue(index++, CefV8Value::CreateString(e.toString()));
            }
            target->SetValue(key, array, readOnly);
            break;
        }
        case QJsonValue::Object: {
            // A nested object reaches the page as its indented JSON text.
            QByteArray text = QJsonDocument(v.toObject()).toJson(QJsonDocument::Indented);
            // toJson ends indented text with a line break, which is not wanted in the page's
            // string.
            if (text.endsWith('\n'))
                text.chop(1);
            target->SetValue(key, CefV8Value::CreateString(QString::fromUtf8(text)), readOnly);
            break;
        }
        default:
            break;
        }
    }
}

QCefClient::V8Handler::V8Handler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, std::weak_ptr<State> state,
                                 CallFunction call)
    : browser_(browser), frame_(frame), state_(std::move(state)), call_(std::move(call))
{
}

// True means the name was recognised, not that the work succeeded. A branch may leave retval
// unset, and the page then gets undefined.
bool QCefClient::V8Handler::Execute(const CefString &name, CefRefPtr<CefV8Value>, const CefV8ValueList &arguments,
                                    CefRefPtr<CefV8Value> &retval, CefString &exception)
{
    if (name == "syncInvokeMethod") {
        syncInvoke(arguments, retval);
    } else if (name == "invokeMethod" || name == "exec") {
        invoke(name, arguments, retval, exception, 1);
    } else if (name == "versionCode") {
        retval = CefV8Value::CreateInt(kVersionCode);
    } else if (name == "addEventListener") {
        addEventListener(arguments, retval, exception);
    } else if (name == "removeEventListener") {
        removeEventListener(arguments, retval, exception);
    } else if (name == "require") {
        require(arguments, retval);
    } else if (name == "openUrl" || name == "setWindowRect") {
        invoke(name, arguments, retval, exception, 1);
    } else if (name == "QSignature") {
        syncText("QSignature", kInvokeMessage, arguments, retval);
    } else if (name == "notification") {
        invoke(name, arguments, retval, exception, 1);
    } else if (name == "showModalDialog") {
        if (browser_ && frame_) {
            CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create("showModalDialog");
            msg->GetArgumentList()->SetString(0, arguments.empty() ? CefString() : stringValue(arguments[0]));
            frame_->SendProcessMessage(PID_BROWSER, msg);
        }
        // True is returned even when there was no browser or frame to send through, whereas invoke
        // answers false in that case.
        retval = CefV8Value::CreateBool(true);
    } else if (name == "focus") {
        if (browser_ && frame_)
            frame_->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("focus"));
        retval = CefV8Value::CreateBool(true);
    } else if (name == "print") {
        print(arguments, retval, exception);
    } else if (name == "getPrinterNames") {
        // An empty list is passed on purpose of the signature alone: whatever arguments the page
        // gave are dropped.
        syncText("getPrinterNames", "getPrinterNames", CefV8ValueList(), retval);
    } else if (name.toQString().startsWith(QLatin1String("KTPNS"))) {
        // Matches by prefix, so every name starting with KTPNS is forwarded. These calls pass 0
        // for once where the other invoke calls pass 1.
        invoke(name, arguments, retval, exception, 0);
    } else {
        return false;
    }
    return true;
}

// Tells whether a call may have to wait for a reply. Names not listed count as waiting, unknown
// ones included: syncInvokeMethod gives true, while focus and KTPNSPublish give false. Keep the
// list in step with Execute.
bool QCefClient::V8Handler::MayWait(const CefString &name)
{
    static const std::vector<std::string> handOn{"invokeMethod", "exec", "versionCode", "addEventListener",
                                                 "removeEventListener", "openUrl", "setWindowRect", "notification",
                                                 "focus", "print"};
    const std::string n = name.ToString();
    return n.compare(0, 5, "KTPNS") != 0 && std::find(handOn.begin(), handOn.end(), n) == handOn.end();
}

// Sends the function name in slot 0 and the page's arguments from slot 1 on, without waiting for a
// result. exec(5, {}, "a") is sent as "exec", 5, "a".
void QCefClient::V8Handler::invoke(const CefString &name, const CefV8ValueList &arguments,
                                   CefRefPtr<CefV8Value> &retval, CefString &exception, int once)
{
    CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create(kInvokeMessage);
    CefRefPtr<CefListValue> list = msg->GetArgumentList();
    list->SetString(0, name);
    size_t index = 1;
    for (const auto &v : arguments) {
        if (v->IsBool()) {
            list->SetBool(index++, v->GetBoolValue());
        } else if (v->IsInt()) {
            list->SetInt(index++, v->GetIntValue());
        } else if (v->IsDouble()) {
            list->SetDouble(index++, v->GetDoubleValue());
        } else if (v->IsString()) {
            list->SetString(index++, v->GetStringValue());
        } else if (v->IsFunction()) {
            // A function cannot cross the process boundary, so an id stands in for it. This test
            // must come before IsObject, since a JavaScript function is an object too and would be
            // dropped.
            list->SetString(index++, MakeCallbackId(v, retval, exception, once));
        } else if (v->IsObject()) {
            // Arrays and plain objects are not carried; they leave no gap.
        } else {
            // Null and undefined do keep a slot, so the arguments after them are not shifted.
            list->SetNull(index++);
        }
    }

    if (!browser_ || !frame_) {
        retval = CefV8Value::CreateBool(false);
        return;
    }
    if (!arguments.empty() && stringValue(arguments[0]) == "savePassword.clickedUsernameAndPasswordInput") {
        // In the render process the visit is over when VisitDOM returns, so the rectangle can be
        // read at once. It follows the page's arguments: with the event name alone in slot 1, the
        // rectangle takes slots 2 to 5 and the frame address slot 6.
        CefRefPtr<DomVisit> visit = new DomVisit(browser_, DomVisit::FocusedElementRect);
        frame_->VisitDOM(visit.get());
        const CefRect r = visit->GetElementRect();
        list->SetInt(index++, r.x);
        list->SetInt(index++, r.y);
        list->SetInt(index++, r.width);
        list->SetInt(index++, r.height);
    }
    // The password events name the calling frame by its own address, always last, so that what a
    // page passes cannot stand for another frame's.
    if ((name == "invokeMethod" || name == "exec") && !arguments.empty() &&
        stringValue(arguments[0]).toQString().startsWith(QLatin1String("savePassword")))
        list->SetString(index++, frame_->GetURL());
    frame_->SendProcessMessage(PID_BROWSER, msg);
    // True says only that the message was handed to the frame. Any result has to reach the page
    // through a callback.
    retval = CefV8Value::CreateBool(true);
}

// Without a call function the reply is empty, the same as an empty answer from the browser side.
QString QCefClient::V8Handler::call(CefRefPtr<CefProcessMessage> message)
{
    return call_ ? call_(message) : QString();
}

void QCefClient::V8Handler::syncInvoke(const CefV8ValueList &arguments, CefRefPtr<CefV8Value> &retval)
{
    CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create(kInvokeMessage);
    msg->GetArgumentList()->SetString(0, "syncInvokeMethod");
    convertForSyncCall(arguments, msg->GetArgumentList(), 1);
    const QString reply = call(msg);
    if (reply.isEmpty()) {
        retval = CefV8Value::CreateString(CefString());
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8(), &error);
    // Only a non-empty JSON object is unpacked into properties. Other replies, such as [1], 12 or
    // {}, reach the page as their unchanged text.
    if (error.error == QJsonParseError::NoError && doc.isObject() && !doc.object().isEmpty()) {
        retval = CefV8Value::CreateObject(nullptr, nullptr);
        JsonObjectToV8(doc.object(), retval);
    } else {
        retval = CefV8Value::CreateString(reply);
    }
}

// Asks for a text and returns it to the page unparsed. Only QSignature carries an argument, in
// slot 1, which is empty text when the page passed no string.
void QCefClient::V8Handler::syncText(const CefString &request, const CefString &messageName,
                                     const CefV8ValueList &arguments, CefRefPtr<CefV8Value> &retval)
{
    CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create(messageName);
    msg->GetArgumentList()->SetString(0, request);
    if (request == "QSignature")
        msg->GetArgumentList()->SetString(1, arguments.empty() ? CefString() : stringValue(arguments[0]));
    retval = CefV8Value::CreateString(call(msg));
}

void QCefClient::V8Handler::require(const CefV8ValueList &arguments, CefRefPtr<CefV8Value> &retval)
{
    // With no argument or more than one, retval stays unset and the page gets undefined.
    if (arguments.size() != 1)
        return;
    const CefString name = stringValue(arguments[0]);
    if (name != "fs" && name != "codec") {
        // This is the text "undefined", not the JavaScript value, so a page has to compare it as a
        // string.
        retval = CefV8Value::CreateString("undefined");
        return;
    }
    // The lock keeps the state alive until this call ends. It fails once the client is gone, and
    // the page then gets undefined.
    std::shared_ptr<State> state = state_.lock();
    if (!state)
        return;
    // Each module is made once per state, so a second require("fs") returns the very same object,
    // with anything the page has added to it.
    auto it = state->objects.find(name);
    if (it != state->objects.end()) {
        retval = it->second->GetObject();
        return;
    }
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
    CefRefPtr<BaseClient> client;
    if (name == "fs")
        client = new QCefFileSystem(browser_, frame_, call_, object);
    else
        client = new QCefCodec(browser_, frame_, object);
    // The state's reference keeps the client alive for later calls.
    state->objects[name] = client;
    retval = object;
}

void QCefClient::V8Handler::print(const CefV8ValueList &arguments, CefRefPtr<CefV8Value> &retval,
                                  CefString &exception)
{
    if (!browser_ || !frame_)
        return;
    CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create("print");
    // The slots are fixed, not packed as in invoke: print(null, fn) sends empty text in slot 0 and
    // the callback id in slot 1.
    if (!arguments.empty())
        msg->GetArgumentList()->SetString(0, stringValue(arguments[0]));
    if (arguments.size() >= 2 && arguments[1]->IsFunction())
        msg->GetArgumentList()->SetString(1, MakeCallbackId(arguments[1], retval, exception, 1));
    frame_->SendProcessMessage(PID_BROWSER, msg);
}
