/*
 * Pairs a name, by which the receiver picks its action, with a list of arguments that the sender
 * fills in after creation.
 */
#pragma once
// A named message with an argument list, sent between the browser side and the render side.

#include "cef_values.h"

class CefProcessMessage : public CefBaseRefCounted {
public:
    static CefRefPtr<CefProcessMessage> Create(const CefString &name)
    {
        CefRefPtr<CefProcessMessage> m = new CefProcessMessage;
        m->name_ = name;
        m->args_ = CefListValue::Create();
        return m;
    }
    bool IsValid() const { return true; }
    bool IsReadOnly() const { return false; }
    // The argument list is copied too, so that filling one message does not change the other.
    CefRefPtr<CefProcessMessage> Copy() const
    {
        CefRefPtr<CefProcessMessage> m = Create(name_);
        m->args_ = args_->Copy();
        return m;
    }
    CefString GetName() const { return name_; }
    // Hands out the message's own list, so writes to it change the message.
    CefRefPtr<CefListValue> GetArgumentList() const { return args_; }

private:
    CefString name_;
    CefRefPtr<CefListValue> args_;
    IMPLEMENT_REFCOUNTING(CefProcessMessage);
};
