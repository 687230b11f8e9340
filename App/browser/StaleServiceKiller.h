#pragma once

#include <QString>

// Ends copies of a program left over from an earlier run: every process of the same user whose
// executable is that file, found by process id through /proc and ended with SIGKILL (never by a
// name pattern through a shell). Waits up to waitMs for them to be gone; returns how many were
// ended. Main thread; blocks for at most waitMs.
class StaleServiceKiller {
public:
    static int KillRunningCopies(const QString& programPath, int waitMs = 3000);
};
