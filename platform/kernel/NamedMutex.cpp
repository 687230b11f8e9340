/*
 * Holds an exclusive lock on a per-name file while the mutex is taken, with the holder's pid as
 * the file's text. The lock alone decides who holds the mutex; the pid is just information.
 * isHeld() and holderPid() go through probe(), which opens the file afresh and so also sees a
 * holder in this process.
 */
#include "NamedMutex.h"

#include "KernelName.h"
#include "LockFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

NamedMutex::NamedMutex(const QString &systemName)
    : m_name(systemName)
{
}

NamedMutex::~NamedMutex()
{
    unlock();
}

bool NamedMutex::lock(int timeoutMs)
{
    // Not counted: a second lock() succeeds at once, and a single unlock() still frees the mutex.
    if (m_locked)
        return true;
    m_error.clear();
    if (m_fd < 0) {
        m_fd = lockfile::open(KernelName::lockFilePath(m_name, "lock"), true, &m_error);
        if (m_fd < 0)
            return false;
    }
    if (!lockfile::lockFor(m_fd, lockfile::Exclusive, timeoutMs)) {
        m_error = errno == EAGAIN ? QStringLiteral("held by another process")
                                  : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_locked = true;

    // Leave our pid for whoever wants to know who holds the mutex (the restart tool does).
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Truncating first matters after a killed holder: writing "99" over its "12345" would
    // otherwise leave old digits behind. A failure here costs only the pid, not the lock.
    if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, pid.constData(), size_t(pid.size()), 0) != pid.size())
        qWarning("NamedMutex::lock: cannot write the holder pid of %s", qPrintable(m_name));
    return true;
}

void NamedMutex::unlock()
{
    // A lock() that timed out leaves the file open but unlocked, so the descriptor is closed below
    // in that case too.
    if (m_fd < 0)
        return;
    if (m_locked) {
        // The file stays: removing a lock file races with a process that has just opened it.
        if (::ftruncate(m_fd, 0) != 0)
            qWarning("NamedMutex::unlock: cannot clear the holder pid of %s", qPrintable(m_name));
        // Only after the pid is cleared: once unlocked, the next holder may write its own pid,
        // which a later truncate would wipe.
        lockfile::unlock(m_fd);
    }
    ::close(m_fd);
    m_fd = -1;
    m_locked = false;
}

namespace {

bool probe(const QString &systemName, qint64 *pid)
{
    const int fd = lockfile::open(KernelName::lockFilePath(systemName, "lock"), false, nullptr);
    if (fd < 0)
        return false;   // never created: nobody holds it
    const bool held = lockfile::conflicts(fd, lockfile::Shared);
    if (held && pid) {
        char buf[32] = {};
        // A holder locks before it writes, so a probe in between finds the mutex held with pid 0.
        const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
        *pid = n > 0 ? QByteArray(buf, int(n)).trimmed().toLongLong() : 0;
    }
    ::close(fd);
    return held;
}

} // namespace

bool NamedMutex::isHeld(const QString &systemName)
{
    return probe(systemName, nullptr);
}

qint64 NamedMutex::holderPid(const QString &systemName)
{
    qint64 pid = 0;
    return probe(systemName, &pid) ? pid : 0;
}
