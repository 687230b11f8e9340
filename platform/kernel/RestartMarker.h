#pragma once

#include "NamedMutex.h"

// "A restart is in progress": what the restart tool holds and the browser's start-up check looks at.
//
// Two named mutexes stand for the guard "restart_app_semaphore" and the marker "restart_korvanta".
// The tool calls begin() (takes the guard, then the marker), releaseGuard() once the cache is cleared,
// end() before it starts the browser again. The browser calls RestartMarker::inProgress() at start and
// exits with -1 when it is true. Both are kernel locks, so a tool that crashed leaves nothing that
// blocks the next start. One object belongs to one thread; inProgress() is thread-safe.
class RestartMarker
{
public:
    static const char *const kGuardName;    // "restart_app_semaphore"
    static const char *const kMarkerName;   // "restart_korvanta"

    RestartMarker();
    ~RestartMarker();   // end()

    // Tool side. begin() waits up to timeoutMs (< 0: without limit) for the guard, which a browser holds
    // only for the moment of its check or another tool for its whole clearing; false when not taken.
    bool begin(int timeoutMs = -1);
    void releaseGuard();
    void end();
    bool isHeld() const { return m_marker.isLocked(); }

    // Browser side: under the guard, whether a live tool holds the marker. When the guard stays taken
    // for timeoutMs (< 0: wait without limit), a live tool is at work: true.
    static bool inProgress(int timeoutMs = -1);

private:
    NamedMutex m_guard;
    NamedMutex m_marker;
};
