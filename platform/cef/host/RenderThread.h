#pragma once
// A thread on which render-process handler code runs, as it would in a render process: every
// handler call, context and script value of the pages it serves lives there. A handler that
// blocks holds up those pages' scripts only; the browser's main thread and other render threads
// go on.

#include <functional>
#include <memory>

class QObject;
class QThread;

class RenderThread {
public:
    // The one thread that pages sharing one application object use. Starts on first use.
    static std::shared_ptr<RenderThread> shared();
    // A thread of its own (one page, one application object).
    static std::shared_ptr<RenderThread> create();
    // Ends every render thread after the work already posted (when the application quits).
    static void shutdownAll();

    ~RenderThread();
    // Runs |fn| on this thread, in posting order.
    void post(std::function<void()> fn);
    // Runs |fn| on the calling thread at once, in this thread's place, when nothing posted is
    // waiting or running here; this thread starts nothing meanwhile. |fn| returns false when it
    // did nothing and declines. True when it ran and did not decline. For work that never waits.
    bool runHereIfIdle(const std::function<bool()> &fn);
    bool isCurrent() const;
    QThread *thread() const { return thread_; }
    // Lets the thread end once the work already posted is done, without waiting for it.
    void finish();

private:
    struct Turn;
    RenderThread();
    QThread *thread_ = nullptr;
    QObject *target_ = nullptr;
    // Who runs the thread's work now; kept by the work posted, which may outlive this object.
    std::shared_ptr<Turn> turn_;
};
