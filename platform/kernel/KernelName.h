#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Maps the system's object names ("lockAsk_", "restart_korvanta") to operating-system names.
//
// Every named object of this layer is private to one user and one session: the OS name carries the
// uid and a short digest of the runtime folder, so two users (or two private test homes) never meet.
// The runtime folder is $XDG_RUNTIME_DIR when it is a 0700 folder owned by the user, otherwise a
// private 0700 folder under the temporary folder. All functions are thread-safe.
class KernelName
{
public:
    // "kv.<name>.<uid>.<scope>": characters other than [A-Za-z0-9_-] are written as %XX, so distinct
    // system names stay distinct; very long names are cut and end in a digest of the whole name.
    // The result has no slash and is at most 200 bytes.
    static QByteArray osName(const QString &systemName, uid_t uid);
    static QByteArray osName(const QString &systemName);

    // The per-user folder that holds the lock files; created on first use. Empty when it cannot be
    // made safe (then every object of the layer fails to open, with a logged warning).
    static QString runtimeDir();

    // Path of a lock file for a system name and a kind suffix ("lock", "seg", "owner").
    static QString lockFilePath(const QString &systemName, const char *kind);
};
