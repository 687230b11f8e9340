#pragma once

#include <string>

// Numbered service operations. Only the name travels on the wire; the browser turns a code into
// its name, the service turns a received name back into its code.
enum ProcessMessageType : unsigned {
    kProcessMessageTypeNone = 0x8000,
    kBrowserRequest = 0x8001,
    kCloseWindow = 0x8002,
    kDevicePluginShowManager = 0x8003,
    kPluginManagerGetPlugins = 0x8004,
    kPluginManagerStatusChanged = 0x8005,
    kPluginShutdownApplication = 0x8006,
    kPluginHiddenApplication = 0x8007,
    kPluginBrowserWindowReturnValue = 0x8008,
};

// The call name of a code; "unkown-module" for any code without a name.
std::string ProcessMessageTypeName(unsigned code);
// A leading decimal number from 0x8001 to 0xFFFE is taken as it is; otherwise the exact name of
// the table; otherwise 0x8000.
unsigned ProcessMessageTypeFromName(const std::string& name);
bool IsProcessMessageType(unsigned code);
