#pragma once
// What a device's business library exports for the devices plugin, and how each export is called.
// Libraries are shared objects with C names; the plugin resolves the exports by name.
//
// Arguments: argc values; argv[j] points to value j and sizes[j] is its byte size: a 4-byte int,
// an 8-byte double, a 1-byte bool (0 or 1) or a NUL-terminated text in the locale's 8-bit encoding
// (its size counts the bytes before the NUL). The page's call-back name is the last value. Both
// arrays are null when argc is 0. The plugin allocates and frees all of them after the call: a
// library keeps and frees none.
//
// Results: out and err point to pointers that are null on entry. A library may set either to a
// NUL-terminated text from malloc; the plugin frees it. out is the call's output; err, when set,
// replaces the call-back name in the answer. The return value is the answer's code, 0 for success.
//
// Windows a library shows in the helper service should carry an X11 class name (WM_CLASS) that
// begins with "saomaframe", "tfrmreadcard", "tfrmeditpwd" or "FNWNS390": the plugin raises them
// after a call starts and closes them when the call outlives its time-out.

#include <functional>
#include <string>

// One answer of a keep-alive export. Shared as a C++ type, so keep-alive libraries are built with
// the plugin's compiler and standard library.
struct DeviceCallbackEvent {
    int code = 0;
    std::string msg;
    std::string funcName;
    std::string response; // UTF-8
};

using DeviceCallback = std::function<void(const DeviceCallbackEvent&)>;

// Any device function: int name(argc, argv, &out, &err, sizes).
typedef int (*DeviceInvokeFunction)(int argc, void** argv, char** out, char** err, int* sizes);
// "callbackKeepalive": may call (*callback)(event) any number of times before it returns, on the
// calling thread; the callback object is gone after the return. The return value is only logged.
typedef int (*DeviceKeepaliveFunction)(int argc, void** argv, DeviceCallback* callback, int* sizes);
// "request": text in Latin-1; the answer is malloc'd UTF-8 (null for none), freed by the plugin.
typedef const char* (*DeviceRequestFunction)(const char* text);
// "FreeLibrarys": called once before the plugin unloads the library.
typedef void (*DeviceFreeFunction)();

#define DEVICE_LIBRARY_EXPORT extern "C" __attribute__((visibility("default")))
