// QClient's listener registry: addEventListener/removeEventListener, call-back ids for function
// arguments, and the delivery of browser events to listeners.

#include "QCefClient.h"

#include <QRandomGenerator>

#include <cstdio>

namespace {

bool checkListenerArguments(const CefV8ValueList &arguments, CefRefPtr<CefV8Value> &retval, CefString &exception)
{
    const char *error = nullptr;
    if (arguments.size() != 2)
        error = "Invalid parameters; expecting 2 parameters";
    else if (!arguments[0]->IsString())
        error = "Invalid parameters; parameter 1 is expecting a string";
    else if (!arguments[1]->IsFunction())
        error = "Invalid parameters; parameter 2 is expecting a function";
    if (!error)
        return true;
    exception = error;
    retval = CefV8Value::CreateBool(false);
    return false;
}

} // namespace

void QCefClient::V8Handler::addListener(const CefString &name, CefRefPtr<CefV8Value> function, bool fromCall)
{
    std::shared_ptr<State> state = state_.lock();
    if (!state)
        return;
    std::vector<ListenerEntry> &list = state->listeners[name];
    // A call's named function stands in for the ones earlier calls left under that name: one
    // answer runs one function, however many calls named theirs alike.
    if (fromCall)
        for (auto e = list.begin(); e != list.end();)
            e = e->fromCall && !e->function->IsSame(function) ? list.erase(e) : e + 1;
    for (const auto &entry : list)
        if (entry.function->IsSame(function))
            return;
    list.push_back(ListenerEntry{function, CefV8Context::GetCurrentContext(), fromCall});
}

void QCefClient::V8Handler::addEventListener(const CefV8ValueList &arguments, CefRefPtr<CefV8Value> &retval,
                                             CefString &exception)
{
    if (!checkListenerArguments(arguments, retval, exception))
        return;
    addListener(arguments[0]->GetStringValue(), arguments[1]);
    retval = CefV8Value::CreateBool(true);
}

void QCefClient::V8Handler::removeEventListener(const CefV8ValueList &arguments, CefRefPtr<CefV8Value> &retval,
                                                CefString &exception)
{
    if (!checkListenerArguments(arguments, retval, exception))
        return;
    if (std::shared_ptr<State> state = state_.lock()) {
        auto it = state->listeners.find(arguments[0]->GetStringValue());
        if (it != state->listeners.end()) {
            std::vector<ListenerEntry> &list = it->second;
            for (auto e = list.begin(); e != list.end();)
                e = e->function->IsSame(arguments[1]) ? list.erase(e) : e + 1;
        }
    }
    // Pages rely on false here, also after a removal.
    retval = CefV8Value::CreateBool(false);
}

std::string QCefClient::V8Handler::MakeCallbackId(CefRefPtr<CefV8Value> function, CefRefPtr<CefV8Value> &retval,
                                                  CefString &, int once)
{
    if (!function || !function->IsFunction())
        return std::string();
    std::string id = function->GetFunctionName().ToString();
    if (id.empty()) {
        // Not to be guessed: nothing else in the page can listen for this call's answer.
        quint64 r[2];
        QRandomGenerator::system()->fillRange(r);
        char buffer[256];
        std::snprintf(buffer, sizeof(buffer), "%d_%s_%d_%lld_%016llx%016llx", once, "onLambda",
                      browser_ ? browser_->GetIdentifier() : 0,
                      static_cast<long long>(frame_ ? frame_->GetIdentifier() : 0),
                      static_cast<unsigned long long>(r[0]), static_cast<unsigned long long>(r[1]));
        id = buffer;
    }
    addListener(id, function, true);
    retval = CefV8Value::CreateBool(true);
    return id;
}

bool QCefClient::ListenersMayWait(const CefString &eventName) const
{
    auto it = state_->listeners.find(eventName);
    if (it == state_->listeners.end())
        return false;
    // A page function runs later in the page; a function of the page objects runs in TriggerEvent.
    for (const auto &entry : it->second) {
        CefRefPtr<CefV8Handler> handler = entry.function ? entry.function->GetFunctionHandler() : nullptr;
        if (handler && handler->MayWait(entry.function->GetFunctionName()))
            return true;
    }
    return false;
}

void QCefClient::TriggerEvent(const CefString &eventName, CefRefPtr<CefDictionaryValue> data)
{
    auto it = state_->listeners.find(eventName);
    if (it == state_->listeners.end())
        return;
    // A listener may change the list while it runs: deliver to the entries as they were.
    const std::vector<ListenerEntry> entries = it->second;
    for (const auto &entry : entries) {
        const bool entered = entry.context && entry.context->Enter();
        CefRefPtr<CefV8Value> event = CefV8Value::CreateObject(nullptr, nullptr);
        if (data) {
            for (const auto &member : data->entries()) {
                const CefValueSlot &slot = member.second;
                CefRefPtr<CefV8Value> value;
                switch (slot.type) {
                case VTYPE_BOOL: value = CefV8Value::CreateBool(slot.b); break;
                case VTYPE_INT: value = CefV8Value::CreateInt(slot.i); break;
                case VTYPE_DOUBLE: value = CefV8Value::CreateDouble(slot.d); break;
                case VTYPE_STRING: value = CefV8Value::CreateString(slot.s); break;
                default: break;
                }
                if (value)
                    event->SetValue(member.first, value, V8_PROPERTY_ATTRIBUTE_READONLY);
            }
        }
        // A listener that throws does not stop the others.
        entry.function->ExecuteFunctionWithContext(entry.context, object_, {event});
        if (entered)
            entry.context->Exit();
    }
    const QString name = eventName.toQString();
    if (name.contains(QLatin1String("onLambda")) && name.startsWith(QLatin1Char('1')))
        state_->listeners.erase(eventName);
}
