#pragma once
// Parameters of a new root window, one page to open in an existing window, and the OpenUrl flags.

#include "cef_base.h"

#include <string>
#include <vector>

class CefBaseRefCounted;

struct RootWindowConfig {
    bool always_on_top = false;
    bool hosts_extension = false;
    bool with_controls = true;
    CefRect source_bounds;
    std::string url;
    int32_t browser_kernel = 0;  // 0 Chromium, 1 IE
    bool inprivate = false;
    bool separate_window = false;
    std::vector<std::string> start_urls;
    std::string extra_first;
    std::string extra_second;
    // The window's initialisation stores here the address of its id (written back through a
    // const reference, hence mutable).
    mutable int32_t *window_id_out = nullptr;
};

struct PageOpenRequest {
    std::string url;
    std::string content;
    CefRefPtr<CefBaseRefCounted> reference;
    int32_t browser_kernel = 0;
    bool inprivate = false;
    std::string extra_first;
    std::string extra_second;
    int32_t extra_value = 0;
};

// The open_flags of OpenUrl requests.
enum OpenUrlFlag {
    kOpenAsPageWindow = 0x1,
    kOpenNoEffect = 0x2,
    kOpenInActiveWindow = 0x8,
    kOpenReloadSame = 0x20,
    kOpenWithoutControls = 0x100,
    kOpenInprivate = 0x200,
    kOpenAlwaysOnTop = 0x400,
};

// Window kinds of a root window.
enum RootWindowKind { kKindNone = 0, kKindMainWindow = 1, kKindPageWindow = 2, kKindPopup = 3 };
