#pragma once
// The engine's main message loop is the Qt main thread's loop.

#include <functional>

namespace loop {

class CCefMessageLoop {
public:
    static CCefMessageLoop *Get();
    bool IsMainThread() const;
    // Runs |closure| later on the main thread (queued, never at once).
    void PostClosure(std::function<void()> closure);
};

} // namespace loop
