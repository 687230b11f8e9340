#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

// A named shared-memory segment between processes of one user (shm_open + mmap, mode 0600), with a
// lock that survives the death of its holder.
//
// Holders: the creator and every attached object hold a shared lock on the segment's lock file for as
// long as they are attached. A segment nobody holds is stale (its creator died and nobody attached):
// create() removes it and makes a fresh one, attach() treats it as missing (NotFound). So a crashed
// process never leaves a segment that looks alive.
// lock()/unlock() take a robust process-shared mutex in the segment's header: when a holder dies
// inside the lock, the next lock() succeeds (and lockRecovered() tells so).
// The header also carries a generation word and an owner pid for protocols that need to tell a new
// server from the one that died (see CallChannel).
// An object belongs to the thread that creates or attaches it; lock()/unlock() and data() may be
// used from any thread while it stays attached, unlock() on the thread that locked.
class SharedSegment
{
public:
    // NameTaken: another user created the OS name first (see KernelName::renewNameKey).
    enum Error { NoError, NotFound, AlreadyExists, InvalidSize, PermissionDenied, LockError, UnknownError, NameTaken };

    explicit SharedSegment(const QString &systemName = QString());
    ~SharedSegment();   // detaches

    SharedSegment(const SharedSegment &) = delete;
    SharedSegment &operator=(const SharedSegment &) = delete;

    void setName(const QString &systemName);   // detaches first
    QString name() const { return m_name; }
    // The OS name the segment was created or attached under (empty when not attached).
    QByteArray osName() const { return m_osName; }

    // Creates a zero-filled segment of size bytes and attaches it. AlreadyExists when a live holder has
    // one of that name (then attach() it).
    bool create(qint64 size);
    // Attaches an existing segment that some live process holds. NotFound when it is missing or stale.
    bool attach();
    void detach();
    bool isAttached() const { return m_base != nullptr; }

    void *data() const;          // the caller's bytes, page aligned; null when not attached
    qint64 size() const;         // the caller's size, 0 when not attached

    // timeoutMs < 0 waits without limit. False on time-out or when not attached.
    bool lock(int timeoutMs = -1);
    bool unlock();
    bool lockRecovered() const { return m_recovered; }   // the last lock() took it from a dead holder

    // Generation and owner pid, shared by all holders (see CallChannel).
    std::uint32_t generation() const;
    void setGeneration(std::uint32_t generation);
    qint64 ownerPid() const;
    void setOwnerPid(qint64 pid);

    Error error() const { return m_errorCode; }
    QString errorString() const { return m_error; }

    struct Header;

private:
    bool fail(Error code, const QString &text);
    bool openHolderLock(bool create);
    bool mapSegment(int fd, qint64 mapSize);

    QString m_name;
    QByteArray m_osName;
    QString m_error;
    Error m_errorCode = NoError;
    int m_holderFd = -1;
    void *m_base = nullptr;
    qint64 m_mapSize = 0;
    bool m_recovered = false;
};
