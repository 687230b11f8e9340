#include "QtSingleApplication.h"

#include "KernelName.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Frame: 4-byte big-endian length, then the UTF-8 message. The receiver answers one byte.
constexpr char kAck = '\x06';
constexpr quint32 kMaxMessage = 1024 * 1024;

bool peerIsSameUser(QLocalSocket *socket)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

// How long a starting holder may take from creating its lock file to taking the file's flock.
constexpr qint64 kCreatingGraceMs = 200;

// A lock file that names no process (empty or garbage: what a start that died between creating
// and writing it leaves) is never stale for QLockFile, whatever the stale time. Every live holder
// keeps the file's flock for its whole life, so such a file is taken over (removed) when nobody
// holds its flock and, after the moment a starting holder needs to write it, it still names no
// process. True when it was removed and the lock can be tried again.
bool removeUnreadableLock(const QString &path)
{
    QLockFile reader(path);
    qint64 pid = 0;
    QString host, app;
    if (reader.getLockInfo(&pid, &host, &app))
        return false;  // it names a process: QLockFile's own rules decide
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    bool removed = false;
    struct stat held {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0) {
        const qint64 age = QFileInfo(path).lastModified().msecsTo(QDateTime::currentDateTime());
        if (age >= 0 && age < kCreatingGraceMs)
            QThread::msleep(quint64(kCreatingGraceMs - age));
        struct stat now {};
        // Still the same file (not one a faster start made since), and still naming nobody.
        if (!reader.getLockInfo(&pid, &host, &app) && ::stat(name.constData(), &now) == 0
            && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
            removed = ::unlink(name.constData()) == 0;
            if (removed)
                qWarning() << "QtSingleApplication: took over a lock file that named no process:" << path;
        }
    }
    ::close(fd);
    return removed;
}

} // namespace

QString QtSingleApplication::instanceKey(const QString &appIdOrProgram)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(appIdOrProgram.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString QtSingleApplication::lockPath(const QString &key)
{
    return KernelName::runtimeDir() + QLatin1String("/kvsi-") + key + QLatin1String(".lock");
}

QString QtSingleApplication::serverPath(const QString &key)
{
    return KernelName::runtimeDir() + QLatin1String("/kvsi-") + key + QLatin1String(".sock");
}

QtSingleApplication::QtSingleApplication(int &argc, char **argv, bool guiEnabled, const QString &appId)
    : QApplication(argc, argv, guiEnabled)
{
    QString source = appId;
    if (source.isEmpty())
        source = QFileInfo(applicationFilePath()).canonicalFilePath();
    key_ = instanceKey(source);

    if (KernelName::runtimeDir().isEmpty()) {
        qWarning() << "QtSingleApplication: no private runtime folder; running as the only instance";
        primary_ = true;
        return;
    }
    lock_ = new QLockFile(lockPath(key_));
    lock_->setStaleLockTime(0);  // a lock whose holder died is taken over at once
    primary_ = lock_->tryLock(0);
    if (!primary_ && lock_->error() == QLockFile::LockFailedError && removeUnreadableLock(lockPath(key_)))
        primary_ = lock_->tryLock(0);
    if (!primary_)
        return;

    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(serverPath(key_));  // a socket file left by a process that died
    if (!server_->listen(serverPath(key_)))
        qWarning() << "QtSingleApplication: cannot listen:" << server_->errorString();
    connect(server_, &QLocalServer::newConnection, this, &QtSingleApplication::onNewConnection);
}

QtSingleApplication::~QtSingleApplication()
{
    if (server_)
        server_->close();
    if (lock_)
        lock_->unlock();
    delete lock_;
}

void QtSingleApplication::onNewConnection()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            qWarning() << "QtSingleApplication: refused a peer of another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto buffer = QSharedPointer<QByteArray>::create();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer]() {
            buffer->append(socket->readAll());
            if (buffer->size() < 4)
                return;
            const quint32 len = (quint32(uchar(buffer->at(0))) << 24) | (quint32(uchar(buffer->at(1))) << 16)
                                | (quint32(uchar(buffer->at(2))) << 8) | quint32(uchar(buffer->at(3)));
            if (len > kMaxMessage) {
                qWarning() << "QtSingleApplication: message too long:" << len;
                socket->abort();
                return;
            }
            if (quint32(buffer->size()) < 4 + len)
                return;
            const QString message = QString::fromUtf8(buffer->mid(4, int(len)));
            buffer->clear();
            socket->write(&kAck, 1);
            socket->flush();
            // Delivered first, handled afterwards: opening windows may take longer than the sender waits.
            QMetaObject::invokeMethod(this, [this, message]() { emit messageReceived(message); }, Qt::QueuedConnection);
        });
    }
}

bool QtSingleApplication::sendMessage(const QString &message, int timeoutMs)
{
    if (primary_)
        return false;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running process may not listen yet right after its start.
    for (;;) {
        socket.connectToServer(serverPath(key_));
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
        if (deadline.hasExpired())
            return false;
    }
    const QByteArray body = message.toUtf8();
    QByteArray frame(4, '\0');
    const quint32 len = quint32(body.size());
    frame[0] = char(len >> 24);
    frame[1] = char(len >> 16);
    frame[2] = char(len >> 8);
    frame[3] = char(len);
    frame += body;
    socket.write(frame);
    if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    char ack = 0;
    socket.read(&ack, 1);
    socket.disconnectFromServer();
    return ack == kAck;
}
