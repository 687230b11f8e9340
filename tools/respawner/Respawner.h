// respawner: restarts the browser. Waits for the running browser to end (or ends it), clears its
// cache folder except the entries named to keep, and starts the browser again.
//
// Everything here runs on the tool's one thread. The waiting and the ending are reached through
// Hooks so tests can drive them with their own clock and processes.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class RestartMarker;

namespace respawner {

// How the wait for the browser ended.
enum class WaitResult {
    NoWait,        // no mutex name given
    Ended,         // the mutex vanished
    Killed,        // the browser was ended by force and is gone
    StillRunning,  // the browser is still there: not ours to end, or it did not die
};

struct Hooks {
    std::function<bool(const QString &mutexName)> isHeld;
    std::function<qint64(const QString &mutexName)> holderPid;
    std::function<void(int ms)> sleep;
    // Waits up to ms for the mutex to be let go; true as soon as it is. Unset: a plain sleep.
    std::function<bool(const QString &mutexName, int ms)> waitReleased;
    std::function<bool(qint64 pid, const QString &programPath)> kill;
    int checks = 5;
    int pollIntervalMs = 1000;      // environment RESPAWNER_POLL_INTERVAL_MS replaces it
    int deathWaitMs = 10000;        // after a forced end, how long the browser may take to be gone
    int deathPollMs = 20;

    // The real mutexes, processes and clock.
    static Hooks system();
};

// Checks up to hooks.checks times, pollIntervalMs apart, whether the named mutex is still held; a
// mutex let go between two checks ends the wait at once.
// Still held at the last check: ends its holder when that process runs programPath (by process id,
// see endProcess), then waits until the mutex is free.
WaitResult waitForBrowser(const QString &mutexName, const QString &programPath, const Hooks &hooks);

// Ends process `pid` with SIGKILL, but only when it belongs to this user and runs exactly the
// program at programPath. True when the signal was sent.
bool endProcess(qint64 pid, const QString &programPath);

// Empties cachePath. An empty pick-out text removes the folder itself with everything in it;
// otherwise every entry directly inside whose name is one of the ","-separated names stays.
// Links are removed as links and never followed; a cache path that is itself a link, or relative,
// is refused (false). An empty cache path does nothing (true).
bool clearCache(const QString &cachePath, const QString &pickOutText);

// The whole restart: wait, clear (unless the browser is still running), release the guard, end the
// marker and start programPath detached without arguments. A relative programPath names a file of the
// working folder when there is one there. False when programPath was given and could not be started.
bool performRestart(const QString &cachePath, const QString &pickOutText, const QString &programPath,
                    const QString &mutexName, RestartMarker *marker, const Hooks &hooks);

} // namespace respawner
