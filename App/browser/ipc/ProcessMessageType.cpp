#include "ProcessMessageType.h"

#include <cstdio>
#include <stdexcept>

namespace {
struct NamedType {
    unsigned code;
    const char* name;
};

constexpr NamedType kNames[] = {
    {kBrowserRequest, "browser-request"},
    {kCloseWindow, "close-window"},
    {kDevicePluginShowManager, "device-plugin-show-manager"},
    {kPluginManagerGetPlugins, "plugin-manager-get-plugins"},
    {kPluginManagerStatusChanged, "plugin-manager-status-changed"},
    {kPluginShutdownApplication, "plugin-shutdown-application"},
    {kPluginHiddenApplication, "plugin-hidden-application"},
    {kPluginBrowserWindowReturnValue, "plugin-browser-window-return_value"},
};
}  // namespace

std::string ProcessMessageTypeName(unsigned code)
{
    for (const NamedType& t : kNames) {
        if (t.code == code)
            return t.name;
    }
    return "unkown-module";
}

bool IsProcessMessageType(unsigned code)
{
    return code >= 0x8001 && code <= 0xFFFE;
}

unsigned ProcessMessageTypeFromName(const std::string& name)
{
    try {
        const int value = std::stoi(name);
        if (value >= 0x8001 && value <= 0xFFFE)
            return unsigned(value);
    } catch (const std::invalid_argument&) {
        std::fputs("Invalid argument\r\n", stdout);
    } catch (const std::out_of_range&) {
        std::fputs("Out of range\r\n", stdout);
    } catch (...) {
        std::fputs("Something else\r\n", stdout);
    }
    for (const NamedType& t : kNames) {
        if (name == t.name)
            return t.code;
    }
    return kProcessMessageTypeNone;
}
