#include "ProcessMessageType.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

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
    // A leading number read as std::stoi reads it (white space, sign, digits, the rest ignored),
    // with its texts for the failures, but without throwing: this runs for every call the service
    // receives, and almost every name is a method name that holds no number.
    const int savedErrno = errno;
    errno = 0;
    const char* begin = name.c_str();
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 10);
    const bool outOfRange = errno == ERANGE || value < std::numeric_limits<int>::min()
                            || value > std::numeric_limits<int>::max();
    errno = savedErrno;
    if (end == begin)
        std::fputs("Invalid argument\r\n", stdout);
    else if (outOfRange)
        std::fputs("Out of range\r\n", stdout);
    else if (value >= 0x8001 && value <= 0xFFFE)
        return unsigned(value);
    for (const NamedType& t : kNames) {
        if (name == t.name)
            return t.code;
    }
    return kProcessMessageTypeNone;
}
