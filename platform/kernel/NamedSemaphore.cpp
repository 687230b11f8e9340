/*
 * Wraps one POSIX semaphore handle, opened under the OS name that KernelName builds from the
 * system name and the current name key. open() keeps the handle only after the object's file has
 * passed the ownership check, so a non-null m_sem means usable, and acquire() and release() fail
 * without it. Waiting restarts after signals, so callers see just success, time-out or error. The
 * key is read at each open() and remove(); an open handle stays with its old object when the key
 * changes.
 */
#include "NamedSemaphore.h"

#include "KernelName.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray semName(const QString &systemName)
{
    return '/' + KernelName::osName(systemName);
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

NamedSemaphore::NamedSemaphore(const QString &systemName, unsigned initialCount, OpenMode mode)
{
    open(systemName, initialCount, mode);
}

NamedSemaphore::~NamedSemaphore()
{
    close();
}

bool NamedSemaphore::open(const QString &systemName, unsigned initialCount, OpenMode mode)
{
    // An object can be reopened in place; if this open fails, it is left closed and not on the
    // former semaphore.
    close();
    m_name = systemName;
    m_error.clear();
    m_taken = false;
    const QByteArray name = semName(systemName);
    // O_CREAT without O_EXCL opens an existing semaphore as it is: the count is never reset.
    sem_t *sem = mode == CreateOrOpen ? ::sem_open(name.constData(), O_CREAT, 0600, initialCount)
                                      : ::sem_open(name.constData(), 0);
    // glibc keeps the semaphore "/x" in the file /dev/shm/sem.x, so the leading slash is dropped:
    // "/kv.lockAsk_.1000.<key>" gives "/dev/shm/sem.kv.lockAsk_.1000.<key>".
    const QByteArray file = "/dev/shm/sem." + name.mid(1);
    if (sem == SEM_FAILED) {
        // The text is taken before takenByOther(), whose lstat may overwrite errno.
        m_error = QStringLiteral("sem_open %1: %2").arg(systemName, errnoText());
        m_taken = KernelName::takenByOther(file);
        return false;
    }
    // The name space is shared by all users: refuse a semaphore someone else planted under our name.
    if (KernelName::takenByOther(file)) {
        ::sem_close(sem);
        m_taken = true;
        m_error = QStringLiteral("semaphore %1 belongs to another user or is open to others").arg(systemName);
        qWarning("NamedSemaphore::open: %s", qPrintable(m_error));
        return false;
    }
    m_sem = sem;
    return true;
}

void NamedSemaphore::close()
{
    if (m_sem)
        ::sem_close(m_sem);
    m_sem = nullptr;
}

bool NamedSemaphore::acquire(int timeoutMs)
{
    if (!m_sem) {
        m_error = QStringLiteral("not open");
        return false;
    }
    int rc;
    if (timeoutMs < 0) {
        do {
            rc = ::sem_wait(m_sem);
        } while (rc != 0 && errno == EINTR);
    } else if (timeoutMs == 0) {
        do {
            rc = ::sem_trywait(m_sem);
        } while (rc != 0 && errno == EINTR);
    } else {
        // A monotonic deadline: a change of the wall clock neither shortens nor stretches the wait.
        struct timespec deadline;
        ::clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
        // tv_nsec must stay below one second or the wait fails with EINVAL. 1500 ms from 10 s +
        // 700000000 ns gives 11 s + 1200000000 ns, carried to 12 s + 200000000 ns.
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        // The deadline is absolute, so a retry after a signal does not lengthen the wait.
        do {
            rc = ::sem_clockwait(m_sem, CLOCK_MONOTONIC, &deadline);
        } while (rc != 0 && errno == EINTR);
    }
    if (rc != 0) {
        // sem_trywait reports a zero count as EAGAIN, sem_clockwait an expired deadline as
        // ETIMEDOUT; callers get one text for both.
        m_error = (errno == ETIMEDOUT || errno == EAGAIN) ? QStringLiteral("timed out") : errnoText();
        return false;
    }
    return true;
}

bool NamedSemaphore::release(int n)
{
    if (!m_sem) {
        m_error = QStringLiteral("not open");
        return false;
    }
    // Not atomic: waiters may wake between posts, and if one fails, as when the count would
    // overflow, the earlier ones stay made. With n of 0 or less nothing is posted and the result
    // is true.
    for (int i = 0; i < n; ++i) {
        if (::sem_post(m_sem) != 0) {
            m_error = errnoText();
            return false;
        }
    }
    return true;
}

// A snapshot: other threads or processes may change the count before the caller uses it.
int NamedSemaphore::available() const
{
    int value = -1;
    if (!m_sem || ::sem_getvalue(m_sem, &value) != 0)
        return -1;
    return value;
}

bool NamedSemaphore::remove(const QString &systemName)
{
    // Frees the name at once, so the next CreateOrOpen makes a separate semaphore with its own
    // initial count, while waiters on the old one are not woken.
    return ::sem_unlink(semName(systemName).constData()) == 0;
}
