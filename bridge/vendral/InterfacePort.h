// InterfacePort: the medical-insurance component "mv_interfaceport", reached by its ProgID.
//
// Wraps the component object and its four methods; texts go in and come out as UTF-8. A result of
// another type than the method defines reads as 0 or as an empty text. Calls run on the object's
// own thread, each bounded by the component's call time-out (ComObject). Any thread.
#pragma once

#include "KvComAbi.h"

#include <memory>
#include <string>

class ComObject;

class InterfacePort {
public:
    static constexpr const char *kProgId = "Morvik.CHS.Interfaceport";
    static constexpr const char *kInterfaceId = "{A41F6C2D-8E73-4B95-A0D6-57C2E9B31F48}";

    // The component, or null with the creation's result in *result.
    static std::unique_ptr<InterfacePort> create(KvHResult *result);
    ~InterfacePort();

    KvHResult mv_chs_init(int *appcode, std::string *appmsg);
    KvHResult mv_chs_call(const std::string &first, const std::string &second, std::string *result);
    KvHResult mv_chs_destroy();
    KvHResult mv_chs_print(const std::string &text, std::string *result);

private:
    explicit InterfacePort(std::unique_ptr<ComObject> object);
    std::unique_ptr<ComObject> object_;
};
