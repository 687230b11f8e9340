/*
 * Creates, attaches and drops a POSIX shared-memory segment whose life is tied to a lock file.
 * create() and attach() both begin with openHolderLock(), use that lock to tell a live segment
 * from a left-over, and map the object through mapSegment(). Their failures go through fail(),
 * which also gives the holder descriptor back. The mapping is one header page followed by the
 * caller's bytes. lock() and unlock() use the mutex in that page and so work between processes,
 * while the holder lock only shows who is attached until detach().
 */
#include "SharedSegment.h"

#include "KernelName.h"
#include "LockFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// The first page of the mapping; the caller's bytes follow it.
struct SharedSegment::Header
{
    // Set last by create(); attach() refuses a mapping where this or the version differs.
    std::uint32_t magic;
    std::uint32_t version;
    // The size the caller asked for, header page not counted.
    std::uint64_t dataSize;
    std::atomic<std::uint32_t> generation;
    std::atomic<std::int64_t> ownerPid;
    pthread_mutex_t mutex;
};

namespace {

constexpr std::uint32_t kMagic = 0x4B565347;   // "KVSG"
// Raise this with any change to Header or kHeaderSize: attach() has only the magic and this number
// to tell whether the layout is the one it was built for.
constexpr std::uint32_t kVersion = 1;
constexpr qint64 kHeaderSize = 4096;
static_assert(sizeof(SharedSegment::Header) <= kHeaderSize, "header must fit its page");
// An atomic that is not lock-free would use a lock in each process's own memory, which keeps no
// other process out.
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "shared atomics must be lock-free");

// Reads errno, so it must run before any other call that could change it.
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

SharedSegment::SharedSegment(const QString &systemName)
    : m_name(systemName)
{
}

SharedSegment::~SharedSegment()
{
    detach();
}

void SharedSegment::setName(const QString &systemName)
{
    detach();
    // The OS name is not derived here but in openHolderLock(), at the next create() or attach().
    m_name = systemName;
}

// Closing the holder descriptor here matters as much as the error text: a lock left behind after a
// failed create() or attach() would make the segment look alive to others.
bool SharedSegment::fail(Error code, const QString &text)
{
    m_errorCode = code;
    m_error = QStringLiteral("%1: %2").arg(m_name, text);
    if (m_holderFd >= 0) {
        lockfile::unlock(m_holderFd);
        ::close(m_holderFd);
        m_holderFd = -1;
    }
    return false;
}

// The holder lock belongs to the OS name: a segment under a new name key has holders of its own.
bool SharedSegment::openHolderLock(bool create)
{
    QString error;
    m_osName = KernelName::osName(m_name);
    m_holderFd = lockfile::open(KernelName::objectFilePath(m_osName, "seg"), create, &error);
    if (m_holderFd < 0) {
        // Only attach() may read ENOENT as "no such segment". create() makes the lock file itself,
        // so there ENOENT is a real error, such as a missing directory.
        const bool missing = !create && errno == ENOENT;
        return fail(missing ? NotFound : UnknownError, missing ? QStringLiteral("not found") : error);
    }
    return true;
}

bool SharedSegment::mapSegment(int fd, qint64 mapSize)
{
    // The mapping outlives the descriptor, so both callers close fd right after this, whether it
    // worked or not.
    void *base = ::mmap(nullptr, size_t(mapSize), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED)
        return fail(UnknownError, QStringLiteral("mmap: ") + errnoText());
    m_base = base;
    m_mapSize = mapSize;
    return true;
}

bool SharedSegment::create(qint64 size)
{
    // An object holds one segment at a time, so the old one is let go even if the new size is then
    // refused.
    detach();
    m_errorCode = NoError;
    m_error.clear();
    if (size <= 0)
        return fail(InvalidSize, QStringLiteral("invalid size %1").arg(size));
    if (!openHolderLock(true))
        return false;
    // Exclusive holder lock: nobody else holds the segment, so whatever exists under the name is stale.
    if (!lockfile::lock(m_holderFd, lockfile::Exclusive, false)) {
        // EAGAIN means a live holder has the lock; other errors concern the lock file itself.
        if (errno == EAGAIN)
            return fail(AlreadyExists, QStringLiteral("already exists"));
        return fail(LockError, errnoText());
    }
    const QByteArray name = '/' + m_osName;
    ::shm_unlink(name.constData());
    // O_EXCL makes sure the object is a new one, never one that somebody put there after the
    // unlink.
    const int fd = ::shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        // What we could not remove is someone else's.
        if (errno == EEXIST || KernelName::takenByOther("/dev/shm" + name))
            return fail(NameTaken, QStringLiteral("the name is taken by another user"));
        return fail(errno == EACCES ? PermissionDenied : UnknownError, QStringLiteral("shm_open: ") + errnoText());
    }
    // For size 100 the object becomes 4196 bytes, the header page and then the data. Bytes added
    // by ftruncate read as zero, which is what makes the new segment zero-filled.
    const qint64 mapSize = kHeaderSize + size;
    if (::ftruncate(fd, mapSize) != 0) {
        // The text is taken before close and shm_unlink, which may overwrite errno.
        const QString text = QStringLiteral("ftruncate: ") + errnoText();
        ::close(fd);
        ::shm_unlink(name.constData());
        return fail(InvalidSize, text);
    }
    const bool mapped = mapSegment(fd, mapSize);
    ::close(fd);
    if (!mapped) {
        ::shm_unlink(name.constData());
        return false;
    }

    auto *h = static_cast<Header *>(m_base);
    h->version = kVersion;
    h->dataSize = std::uint64_t(size);
    h->generation.store(0);
    h->ownerPid.store(0);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    // Robust makes a lock attempt return EOWNERDEAD when the holder has died, where a plain mutex
    // would block for good.
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&h->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    h->magic = kMagic;

    // Attachers wait on the holder lock while we hold it exclusively, so they never see a half-made
    // header. The change to shared is atomic: no other creator can slip in between.
    lockfile::lock(m_holderFd, lockfile::Shared, false);
    return true;
}

bool SharedSegment::attach()
{
    // Nothing is checked again here, and the last error stays as it was.
    if (isAttached())
        return true;
    m_errorCode = NoError;
    m_error.clear();
    if (!openHolderLock(false))
        return false;
    if (!lockfile::lock(m_holderFd, lockfile::Shared, true))
        return fail(LockError, errnoText());

    const QByteArray name = '/' + m_osName;
    // The only holder now: nobody alive has the segment, so it is a dead creator's left-over.
    if (lockfile::lock(m_holderFd, lockfile::Exclusive, false)) {
        ::shm_unlink(name.constData());
        return fail(NotFound, QStringLiteral("not found (stale segment removed)"));
    }

    const int fd = ::shm_open(name.constData(), O_RDWR, 0600);
    if (fd < 0)
        return fail(errno == ENOENT ? NotFound
                    : KernelName::takenByOther("/dev/shm" + name) ? NameTaken
                    : errno == EACCES ? PermissionDenied : UnknownError,
                    QStringLiteral("shm_open: ") + errnoText());
    struct stat st;
    // The check is made on the opened descriptor, so it applies to the very object that gets
    // mapped. Mode 0600 & 077 is 0 and passes; 0640 & 077 leaves 040 and is refused.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return fail(NameTaken, QStringLiteral("belongs to another user or is open to others"));
    }
    // create() takes no size below 1, so 4097 bytes is the smallest valid object.
    if (st.st_size < kHeaderSize + 1) {
        ::close(fd);
        return fail(InvalidSize, QStringLiteral("too small"));
    }
    const bool mapped = mapSegment(fd, st.st_size);
    ::close(fd);
    if (!mapped)
        return false;
    const auto *h = static_cast<const Header *>(m_base);
    if (h->magic != kMagic || h->version != kVersion || qint64(h->dataSize) > m_mapSize - kHeaderSize) {
        // This unmaps the header, so h must not be used after it. It also closes the holder
        // descriptor, which leaves fail() only the error to record.
        detach();
        return fail(UnknownError, QStringLiteral("not a segment of this layer"));
    }
    return true;
}

// Can be called in any state: each half is skipped when there is nothing to release.
void SharedSegment::detach()
{
    if (m_base) {
        ::munmap(m_base, size_t(m_mapSize));
        m_base = nullptr;
        m_mapSize = 0;
    }
    if (m_holderFd >= 0) {
        // The last holder takes the name with it, as a segment vanishes with its last handle.
        if (lockfile::lock(m_holderFd, lockfile::Exclusive, false))
            ::shm_unlink(('/' + m_osName).constData());
        lockfile::unlock(m_holderFd);
        ::close(m_holderFd);
        m_holderFd = -1;
    }
}

void *SharedSegment::data() const
{
    return m_base ? static_cast<char *>(m_base) + kHeaderSize : nullptr;
}

qint64 SharedSegment::size() const
{
    return m_base ? qint64(static_cast<const Header *>(m_base)->dataSize) : 0;
}

bool SharedSegment::lock(int timeoutMs)
{
    // Cleared first, so the flag speaks of the latest call even when that call fails.
    m_recovered = false;
    if (!m_base)
        return false;
    pthread_mutex_t *mutex = &static_cast<Header *>(m_base)->mutex;
    int rc;
    if (timeoutMs < 0) {
        rc = pthread_mutex_lock(mutex);
    } else {
        struct timespec deadline;
        ::clock_gettime(CLOCK_MONOTONIC, &deadline);
        // With the clock at 10.7 s and a timeout of 2500 ms, seconds become 12 and nanoseconds
        // 1200000000; the carry turns that into 13 s and 200000000 ns. Both parts are below one
        // second before the sum, so one carry is enough.
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        // The deadline is absolute and on the monotonic clock, so setting the system time does not
        // stretch or cut the wait. A timeout of 0 takes a free mutex and otherwise times out at
        // once.
        rc = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
    }
    // The caller owns the mutex in this case too. Unlocking it without marking it consistent would
    // make it unusable for every process.
    if (rc == EOWNERDEAD) {
        // Its holder died inside the lock: the bytes may be half written, the lock itself is good again.
        pthread_mutex_consistent(mutex);
        m_recovered = true;
        qWarning("SharedSegment::lock: %s was held by a process that died; lock recovered", qPrintable(m_name));
        return true;
    }
    if (rc != 0) {
        // Does not go through fail(): that would close the holder descriptor while the segment is
        // still mapped and in use.
        m_errorCode = LockError;
        m_error = QStringLiteral("%1: lock: %2").arg(m_name, QString::fromLocal8Bit(std::strerror(rc)));
        return false;
    }
    return true;
}

bool SharedSegment::unlock()
{
    if (!m_base)
        return false;
    // A robust mutex checks its owner, so a thread that does not hold it gets false here.
    return pthread_mutex_unlock(&static_cast<Header *>(m_base)->mutex) == 0;
}

std::uint32_t SharedSegment::generation() const
{
    // Pairs with the release store in setGeneration(): whoever reads the new number also sees what
    // the writer stored before setting it.
    return m_base ? static_cast<const Header *>(m_base)->generation.load(std::memory_order_acquire) : 0;
}

void SharedSegment::setGeneration(std::uint32_t generation)
{
    if (m_base)
        static_cast<Header *>(m_base)->generation.store(generation, std::memory_order_release);
}

qint64 SharedSegment::ownerPid() const
{
    // 0 means either that nothing is attached or that no owner was set since create().
    return m_base ? static_cast<const Header *>(m_base)->ownerPid.load() : 0;
}

void SharedSegment::setOwnerPid(qint64 pid)
{
    if (m_base)
        static_cast<Header *>(m_base)->ownerPid.store(pid);
}
