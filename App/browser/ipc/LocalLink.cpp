/*
 * Holds the socket side of the link: it works out the server's path, asks the kernel who sits at
 * the other end of a connection, and writes bytes with as few event-loop wake-ups as it can. The
 * peer functions all rest on one credentials query and answer -1 when it fails.
 */
#include "LocalLink.h"

#include "KernelName.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace LocalLink {

const QByteArray kWriteSocket("write_socket");
const QByteArray kWriteCallback("write_callback");
const QString kDefaultServerName(QStringLiteral("LocalProcessServer"));
const char kHeartbeatCall[] = "link-heartbeat";

namespace {
// The folder every program of the user agrees on (single instance and the mutexes use it too).
QString RuntimeFolder()
{
    const QString dir = KernelName::runtimeDir();
    return dir.isEmpty() ? QDir::homePath() : dir;
}

bool PeerCredentials(const QLocalSocket* socket, struct ucred* out)
{
    if (!socket)
        return false;
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return false;
    socklen_t len = sizeof(*out);
    return ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, out, &len) == 0;
}
}  // namespace

QString ServerPath(const QString& serverName)
{
    const QString name = serverName.isEmpty() ? kDefaultServerName : serverName;
    if (name.startsWith(QLatin1Char('/')))
        return name;
    return RuntimeFolder() + QLatin1Char('/') + name;
}

qint64 PeerUserId(const QLocalSocket* socket)
{
    struct ucred cred {};
    return PeerCredentials(socket, &cred) ? qint64(cred.uid) : -1;
}

qint64 PeerProcessId(const QLocalSocket* socket)
{
    struct ucred cred {};
    return PeerCredentials(socket, &cred) ? qint64(cred.pid) : -1;
}

bool IsSameUserPeer(const QLocalSocket* socket)
{
    // An unknown peer gives -1, which no user id widened to 64 bits can equal, so a failed query
    // counts as a stranger.
    return PeerUserId(socket) == qint64(geteuid());
}

void EnlargeBuffers(const QLocalSocket* socket)
{
    const qintptr fd = socket ? socket->socketDescriptor() : -1;
    if (fd < 0)
        return;
    // The system caps both at its own maximum; what it grants is good enough.
    const int bytes = kSocketBufferBytes;
    ::setsockopt(int(fd), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    ::setsockopt(int(fd), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool WriteNow(QLocalSocket* socket, const char* data, qint64 size)
{
    if (!socket || !socket->isValid() || !socket->isOpen())
        return false;
    if (!data || size <= 0)
        return true;
    qint64 done = 0;
    const qintptr fd = socket->socketDescriptor();
    // Bytes still waiting in the socket's buffer must leave first; a direct send now would
    // overtake them and mix up the frames.
    if (fd >= 0 && socket->bytesToWrite() == 0) {
        while (done < size) {
            // A vanished peer yields an error here instead of SIGPIPE, and a full kernel buffer
            // returns at once instead of blocking the thread.
            const ssize_t n = ::send(int(fd), data + done, size_t(size - done), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                done += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
    }
    if (done < size) {
        // Only the rest is queued: of 10 bytes with 6 taken by the kernel, the last 4 go this way.
        socket->write(data + done, size - done);
        socket->flush();
    }
    return true;
}

bool WriteNow(QLocalSocket* socket, const QByteArray& bytes)
{
    return WriteNow(socket, bytes.constData(), bytes.size());
}

}  // namespace LocalLink
