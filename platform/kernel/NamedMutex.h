#pragma once

#include <QString>

// A named mutex between processes of one user: a lock on a file in the runtime folder (an
// open-file-description lock, which behaves like flock(2) and can be looked at without taking it).
//
// The kernel drops the lock when the holding process ends in any way (kill -9 included), so a dead
// holder never leaves a mutex that blocks the next start. The holder writes its pid into the file
// (holderPid). Two NamedMutex objects exclude each other also inside one process.
// An object belongs to the thread that uses it; the static functions are thread-safe.
// Descriptors are close-on-exec: a started child never inherits a held lock.
class NamedMutex
{
public:
    explicit NamedMutex(const QString &systemName);
    ~NamedMutex();   // unlocks

    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    // Takes the mutex: timeoutMs < 0 waits without limit, 0 tries once. False on time-out or error.
    bool lock(int timeoutMs = -1);
    bool tryLock() { return lock(0); }
    void unlock();
    bool isLocked() const { return m_locked; }

    QString name() const { return m_name; }
    QString errorString() const { return m_error; }

    // True while any live process (this one included) holds the mutex.
    static bool isHeld(const QString &systemName);
    // The pid the live holder wrote, 0 when nobody holds the mutex.
    static qint64 holderPid(const QString &systemName);

private:
    QString m_name;
    QString m_error;
    int m_fd = -1;
    bool m_locked = false;
};
