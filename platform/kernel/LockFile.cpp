/*
 * Turns fcntl's F_OFD_* commands into whole-file locks on a descriptor from open(). lockFor() only
 * repeats non-blocking lock() calls, and conflicts() asks about the same range without locking.
 * Nothing is kept between calls: the descriptor belongs to the caller, and errno carries the
 * reason of a failed lock, so read it before any other system call.
 */
#include "LockFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lockfile {

namespace {

struct flock whole(short type)
{
    struct flock fl;
    // Clearing matters for l_pid too: the kernel refuses the F_OFD_* commands with EINVAL unless
    // it is 0.
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;   // the whole file, whatever its length
    return fl;
}

} // namespace

int open(const QString &path, bool create, QString *error)
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no private runtime folder");
        errno = ENOENT;
        return -1;
    }
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0600);
    if (fd < 0 && error)
        *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return fd;
}

bool lock(int fd, Kind kind, bool wait)
{
    struct flock fl = whole(kind == Exclusive ? F_WRLCK : F_RDLCK);
    int rc;
    do {
        rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    // POSIX allows either code for a conflict; with one left, lockFor() can tell "held" from a
    // real error.
    if (rc != 0 && errno == EACCES)
        errno = EAGAIN;
    return rc == 0;
}

bool lockFor(int fd, Kind kind, int timeoutMs)
{
    if (timeoutMs < 0)
        return lock(fd, kind, true);
    // There is no timed wait for these locks: poll, starting fine and backing off, so that a short
    // hold costs little and a long one costs no CPU.
    QElapsedTimer timer;
    timer.start();
    int pauseMs = 1;
    for (;;) {
        if (lock(fd, kind, false))
            return true;
        if (errno != EAGAIN)
            return false;
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0) {
            errno = EAGAIN;
            return false;
        }
        // Never sleeps past the deadline. With timeoutMs 10 the pauses are about 1, 2, 4 and then
        // 3 instead of 8, followed by one last try.
        QThread::msleep(ulong(qMin<qint64>(pauseMs, left)));
        pauseMs = qMin(pauseMs * 2, 20);
    }
}

void unlock(int fd)
{
    struct flock fl = whole(F_UNLCK);
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
    }
}

bool conflicts(int fd, Kind kind)
{
    struct flock fl = whole(kind == Exclusive ? F_WRLCK : F_RDLCK);
    // The kernel overwrites fl with a conflicting lock, or sets l_type to F_UNLCK when there is
    // none. Locks taken through fd itself never count.
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

} // namespace lockfile
