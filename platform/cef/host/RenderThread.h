#pragma once
// The one thread on which page code's render-process handler runs, as it would in a render
// process: every handler call, context and script value of every page lives here. A handler
// that blocks holds up page scripts only; the browser's main thread goes on.

#include <functional>

class QObject;
class QThread;

namespace renderthread {
// Runs |fn| on the render thread, in posting order. Starts the thread on first use.
void post(std::function<void()> fn);
// Runs |fn| on the thread that owns |target| (queued), unless |target| is gone by then.
void postTo(QObject *target, std::function<void()> fn);
bool isRenderThread();
QThread *thread();
// Ends the thread after the work already posted (called when the application quits).
void shutdown();
} // namespace renderthread
