#include "InterfacePort.h"

#include "ComObject.h"

namespace {

std::string textOf(const KvComValue &value)
{
    if (value.type != KV_VT_BSTR || !value.str || value.length <= 0)
        return {};
    return std::string(value.str, static_cast<size_t>(value.length));
}

} // namespace

std::unique_ptr<InterfacePort> InterfacePort::create(KvHResult *result)
{
    std::unique_ptr<ComObject> object =
        ComObject::create(QString::fromLatin1(kProgId), QString::fromLatin1(kInterfaceId), result);
    if (!object)
        return nullptr;
    return std::unique_ptr<InterfacePort>(new InterfacePort(std::move(object)));
}

InterfacePort::InterfacePort(std::unique_ptr<ComObject> object) : object_(std::move(object)) {}

InterfacePort::~InterfacePort() = default;

KvHResult InterfacePort::mv_chs_init(int *appcode, std::string *appmsg)
{
    KvComValue args[2] = {kvComResult(), kvComResult()};
    const KvHResult hr = object_->invoke("mv_chs_init", args, 2);
    if (appcode)
        *appcode = args[0].type == KV_VT_I4 ? args[0].i4 : 0;
    if (appmsg)
        *appmsg = textOf(args[1]);
    kvComClear(&args[0]);
    kvComClear(&args[1]);
    return hr;
}

KvHResult InterfacePort::mv_chs_call(const std::string &first, const std::string &second,
                                     std::string *result)
{
    KvComValue args[3] = {kvComInputString(first), kvComInputString(second), kvComResult()};
    const KvHResult hr = object_->invoke("mv_chs_call", args, 3);
    if (result)
        *result = textOf(args[2]);
    kvComClear(&args[2]);
    return hr;
}

KvHResult InterfacePort::mv_chs_destroy()
{
    return object_->invoke("mv_chs_destroy", nullptr, 0);
}

KvHResult InterfacePort::mv_chs_print(const std::string &text, std::string *result)
{
    KvComValue args[2] = {kvComInputString(text), kvComResult()};
    const KvHResult hr = object_->invoke("mv_chs_print", args, 2);
    if (result)
        *result = textOf(args[1]);
    kvComClear(&args[1]);
    return hr;
}
