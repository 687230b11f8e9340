#pragma once
// The object behind window.QClient in one script context: its 19 functions (and the window
// functions QSignature and showModalDialog, bound to the same handler), the page's event
// listeners and call-back ids, and the objects that require hands out. Calls leave either as
// process messages to the browser or as synchronous calls through the call function. One per
// context, made and dropped by the render delegate; render thread only.

#include "BaseClient.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QCefClient : public CefBaseRefCounted {
public:
    // The synchronous call into the helper service; may be empty.
    typedef std::function<QString(CefRefPtr<CefProcessMessage>)> CallFunction;

    struct ListenerEntry {
        CefRefPtr<CefV8Value> function;
        CefRefPtr<CefV8Context> context;
        bool fromCall = false;  // registered by a call's function argument, not addEventListener
    };
    typedef std::map<CefString, std::vector<ListenerEntry>> ListenerMap;
    typedef std::map<CefString, CefRefPtr<BaseClient>> ObjectCache;

    // What the client and its handler share. The client owns it; the handler only looks at it
    // while the client lives, so a late call after the context went finds nothing.
    struct State {
        ListenerMap listeners;
        ObjectCache objects;
    };

    class V8Handler : public CefV8Handler {
    public:
        V8Handler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, std::weak_ptr<State> state,
                  CallFunction call);

        bool Execute(const CefString &name, CefRefPtr<CefV8Value> object, const CefV8ValueList &arguments,
                     CefRefPtr<CefV8Value> &retval, CefString &exception) override;
        // The calls that only hand a message to the browser or keep a listener never wait.
        bool MayWait(const CefString &name) override;

        // Registers |function| under its call-back id and returns the id ("" for a non-function).
        std::string MakeCallbackId(CefRefPtr<CefV8Value> function, CefRefPtr<CefV8Value> &retval,
                                   CefString &exception, int once);

    private:
        void invoke(const CefString &name, const CefV8ValueList &arguments, CefRefPtr<CefV8Value> &retval,
                    CefString &exception, int once);
        void syncInvoke(const CefV8ValueList &arguments, CefRefPtr<CefV8Value> &retval);
        void syncText(const CefString &request, const CefString &messageName, const CefV8ValueList &arguments,
                      CefRefPtr<CefV8Value> &retval);
        void addEventListener(const CefV8ValueList &arguments, CefRefPtr<CefV8Value> &retval, CefString &exception);
        void removeEventListener(const CefV8ValueList &arguments, CefRefPtr<CefV8Value> &retval,
                                 CefString &exception);
        void addListener(const CefString &name, CefRefPtr<CefV8Value> function, bool fromCall = false);
        void require(const CefV8ValueList &arguments, CefRefPtr<CefV8Value> &retval);
        void print(const CefV8ValueList &arguments, CefRefPtr<CefV8Value> &retval, CefString &exception);
        QString call(CefRefPtr<CefProcessMessage> message);

        CefRefPtr<CefBrowser> browser_;
        CefRefPtr<CefFrame> frame_;
        std::weak_ptr<State> state_;
        CallFunction call_;
        IMPLEMENT_REFCOUNTING(V8Handler);
    };

    QCefClient(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CallFunction call);
    ~QCefClient() override;

    CefRefPtr<CefV8Value> GetObject() const { return object_; }
    CefRefPtr<V8Handler> GetHandler() const { return handler_; }

    // Runs the listeners of |eventName| with an object made of |data|'s plain members.
    void TriggerEvent(const CefString &eventName, CefRefPtr<CefDictionaryValue> data);

    // Whether a listener of |eventName| is a function that may wait when TriggerEvent runs it.
    bool ListenersMayWait(const CefString &eventName) const;

    // The listeners registered under |eventName| (for inspection).
    std::vector<ListenerEntry> listeners(const CefString &eventName) const;

    // The names of QClient's functions, in the order they are set on the object.
    static const std::vector<const char *> &functionNames();

    // Conversion of a synchronous call's JSON reply into page values (read-only properties).
    static void JsonObjectToV8(const QJsonObject &json, CefRefPtr<CefV8Value> target);

private:
    CefRefPtr<CefV8Value> object_;
    CefRefPtr<V8Handler> handler_;
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefFrame> frame_;
    std::shared_ptr<State> state_;
    CallFunction call_;
    IMPLEMENT_REFCOUNTING(QCefClient);
};
