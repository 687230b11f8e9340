#include "LocalLink.h"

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

namespace {
QString RuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        QFileInfo info(QString::fromLocal8Bit(runtime));
        if (info.isDir() && !info.isSymLink() && info.isWritable())
            return info.absoluteFilePath();
    }
    // No runtime folder: a private one of our own, refused when it is a link or not ours.
    const QString dir = QDir::tempPath() + QStringLiteral("/korvanta-runtime-%1").arg(uint(geteuid()));
    const QByteArray path = QFile::encodeName(dir);
    ::mkdir(path.constData(), 0700);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()) {
        ::chmod(path.constData(), 0700);
        return dir;
    }
    return QDir::homePath();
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
    return PeerUserId(socket) == qint64(geteuid());
}

bool WriteNow(QLocalSocket* socket, const char* data, qint64 size)
{
    if (!socket || !socket->isValid() || !socket->isOpen())
        return false;
    if (!data || size <= 0)
        return true;
    qint64 done = 0;
    const qintptr fd = socket->socketDescriptor();
    if (fd >= 0 && socket->bytesToWrite() == 0) {
        while (done < size) {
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
