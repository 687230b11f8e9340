#pragma once

#include <QString>

// Internal helpers of the kernel layer: open-file-description locks on lock files.
//
// Unlike process-wide record locks they belong to one open file (two opens in one process exclude each
// other), the kernel drops them when the last descriptor of that open file goes (a dead process
// included), a shared lock turns into an exclusive one atomically, and a look at a lock takes none.
namespace lockfile {

enum Kind { Shared, Exclusive };

// Opens (creating 0600, never following a link, close-on-exec); -1 and *error on failure.
int open(const QString &path, bool create, QString *error);
// wait: block until taken. Otherwise one try; false with errno EAGAIN when another holds a conflicting lock.
bool lock(int fd, Kind kind, bool wait);
// Polls with back-off until timeoutMs has passed (< 0: blocks without limit, 0: one try).
bool lockFor(int fd, Kind kind, int timeoutMs);
void unlock(int fd);
// True when another open file holds a lock that would conflict with kind. Takes nothing.
bool conflicts(int fd, Kind kind);

} // namespace lockfile
