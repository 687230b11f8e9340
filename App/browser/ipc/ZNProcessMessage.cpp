/*
 * Wraps one plain call record in the message interface. Create hands the record to a wrapper that
 * owns it and deletes it when the message goes; each accessor falls back to an empty value when
 * there is no record.
 */
#include "ZNProcessMessage.h"

ZNProcessMessagePtr ZNProcessMessage::Create(const std::string& name, CallbackFunc callback)
{
    auto* record = new _zn_process_message_t;
    record->name = name.empty() ? std::string("unknown") : name;
    record->callback = std::move(callback);
    return ZNProcessMessagePtr(new ZNProcessMessageCToCpp(record));
}

bool ZNProcessMessageCToCpp::IsValid()
{
    return GetStruct() && GetStruct()->valid != 0;
}

bool ZNProcessMessageCToCpp::IsReadOnly()
{
    return GetStruct() && GetStruct()->read_only != 0;
}

std::string ZNProcessMessageCToCpp::GetName()
{
    return GetStruct() ? GetStruct()->name : std::string();
}

QVariantList ZNProcessMessageCToCpp::GetArgumentList()
{
    // A copy is returned: changing it leaves the message alone.
    return GetStruct() ? GetStruct()->arguments : QVariantList();
}

void ZNProcessMessageCToCpp::AddArgument(const QVariant& value)
{
    if (GetStruct())
        GetStruct()->arguments.append(value);
}

CallbackFunc ZNProcessMessageCToCpp::GetCallback()
{
    return GetStruct() ? GetStruct()->callback : CallbackFunc();
}
