#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Maps the system's object names ("lockAsk_", "restart_korvanta") to operating-system names.
//
// Every named object of this layer is private to one user. Objects in the shared name space
// (/dev/shm: segments and semaphores) carry the uid and the user's name key: a random part kept in
// the file "names.key" (0600) of the runtime folder, made once and read by every program of the
// user. Other users cannot read it, so they cannot create our names first. When one of our names is
// taken all the same, the server of a channel renews the key (renewNameKey) and the clients pick the
// new one up (reloadNameKey). Lock files live in the private runtime folder and need no key.
//
// The runtime folder is $XDG_RUNTIME_DIR when it is a 0700 folder owned by the user, otherwise
// "korvanta-runtime-<uid>" under the temporary folder, and when another user holds that one, a private
// folder under the user's cache folder. Every program picks it through runtimeDir(), so single
// instance, the local sockets and the mutexes meet in one place. All functions are thread-safe.
class KernelName
{
public:
    // "kv.<name>.<uid>.<key>": characters other than [A-Za-z0-9_-] are written as %XX, so distinct
    // system names stay distinct; very long names are cut and end in a digest of the whole name.
    // The result has no slash and is at most 200 bytes.
    static QByteArray osName(const QString &systemName, uid_t uid);
    static QByteArray osName(const QString &systemName);

    // The per-user folder that holds the lock files, the sockets and the name key; created on first
    // use. Empty when no private folder can be had (then every object of the layer fails to open,
    // with a logged warning).
    static QString runtimeDir();

    // Path of a lock file for a system name and a kind suffix ("lock", "owner"). Independent of the
    // name key, so a mutex stays one mutex while the key changes.
    static QString lockFilePath(const QString &systemName, const char *kind);
    // Path of a file that belongs to one OS name (a segment's holder lock).
    static QString objectFilePath(const QByteArray &osName, const char *kind);

    // The name key in use (16 hex digits).
    static QByteArray nameKey();
    // Reads the key file again; true when the key changed (another program renewed it).
    static bool reloadNameKey();
    // Replaces the key `stale` by a fresh random one, unless another program has already replaced it;
    // either way returns the key now in use.
    static QByteArray renewNameKey(const QByteArray &stale);

    // True when the object file at path (in /dev/shm) exists but is not a private file of this user:
    // another user created the name first.
    static bool takenByOther(const QByteArray &path);
};
