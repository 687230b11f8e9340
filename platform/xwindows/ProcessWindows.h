#pragma once
// The top-level windows that one process shows on the X display, found by the process id the
// windows carry (_NET_WM_PID), never by a program name: close them (WM_DELETE_WINDOW), keep them
// above others (_NET_WM_STATE_ABOVE), activate (_NET_ACTIVE_WINDOW, with a raise and input focus
// for displays without a window manager) and click them.
//
// Threads: any; each call opens and closes its own connection to the display named by DISPLAY,
// so nothing is shared. Without a display every call finds nothing and does nothing.

#include <cstdint>
#include <string>
#include <vector>

namespace xwindows {

struct TopLevelWindow {
    uint32_t id = 0;
    std::string className; // WM_CLASS's class part, as the window set it
    std::string instanceName; // WM_CLASS's instance part
};

// The client windows (children of the root, or managed by the window manager) whose _NET_WM_PID
// is pid, each once; root children come in stacking order (bottom first), managed windows after.
std::vector<TopLevelWindow> listTopLevel(int64_t pid);
// Asks the window to close as its close button would (WM_DELETE_WINDOW); false when it does
// not take that protocol or the display is gone.
bool close(uint32_t window);
// Adds or removes the "above" state.
bool setTopMost(uint32_t window, bool topMost);
// Raises the window and gives it the input focus.
bool activate(uint32_t window);
// Sends a left-button press and release at the window's top-left corner.
bool click(uint32_t window);

} // namespace xwindows
