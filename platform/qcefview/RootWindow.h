#pragma once
// The window layer's interfaces. The browser implements them; a root window is released on the
// main thread through loop::DeleteOnMainThread, whose Destruct the browser defines.

#include "cef_base.h"

class RootWindow;

namespace loop {
struct DeleteOnMainThread {
    static void Destruct(const RootWindow *window);
};
} // namespace loop

class RootWindow : public base::RefCountedThreadSafe<RootWindow, loop::DeleteOnMainThread> {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
    };
    virtual ~RootWindow() = default;
};

class RootWindowManager {
public:
    virtual ~RootWindowManager() = default;
};

class ImageCache : public base::RefCountedThreadSafe<ImageCache> {
public:
    virtual ~ImageCache() = default;
};
