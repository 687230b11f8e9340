#include "FtpRetrCommand.h"

#include <QFile>
#include <QSocketNotifier>
#include <QSslSocket>

#include <cerrno>
#include <csignal>
#include <ctime>

#include <pthread.h>
#include <sys/sendfile.h>

namespace {
constexpr qint64 kQueuedBytes = 1024 * 1024;
// What one wake-up sends at most before the thread's other connections get their turn.
constexpr qint64 kSliceBytes = 8 * 1024 * 1024;

// sendfile has no MSG_NOSIGNAL: writing to a peer that has gone raises SIGPIPE, which would end the
// process. The signal is held back on this thread for the call and taken off again if it came.
ssize_t sendfileWithoutSigpipe(int out, int in, off_t* offset, size_t count)
{
    sigset_t pipeSet;
    sigset_t old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const ssize_t sent = ::sendfile(out, in, offset, count);
    const int error = errno;
    if (!sigismember(&old, SIGPIPE)) {
        if (sent < 0 && error == EPIPE) {
            const timespec now{0, 0};
            sigtimedwait(&pipeSet, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    errno = error;
    return sent;
}
} // namespace

FtpRetrCommand::FtpRetrCommand(QObject* parent, const QString& fileName, qint64 seekTo)
    : FtpCommand(parent)
    , fileName(fileName)
    , seekTo(seekTo)
{
}

FtpRetrCommand::~FtpRetrCommand()
{
    if (started) {
        if (complete && !readFailed && !socketFailed)
            emit reply(QStringLiteral("226 Closing data connection."));
        else
            emit reply(QStringLiteral("550 Requested action not taken; file unavailable."));
    }
}

void FtpRetrCommand::startImplementation()
{
    file = new QFile(fileName, this);
    if (fileName.isEmpty() || !file->open(QIODevice::ReadOnly)) {
        deleteLater();
        return;
    }
    emit reply(QStringLiteral("150 File status okay; about to open data connection."));
    fileOffset = seekTo;

    whenSocketReady([this]() {
        if (socket->mode() != QSslSocket::UnencryptedMode) {
            startBufferedSend();
            return;
        }
        // Nothing goes through the socket's own write buffer, so its write notifier stays off and
        // this one is the only one on the descriptor.
        writable = new QSocketNotifier(socket->socketDescriptor(), QSocketNotifier::Write, this);
        connect(writable, &QSocketNotifier::activated, this, &FtpRetrCommand::sendFromFile);
        // The socket closes its descriptor before it says so: the notifier goes with it.
        connect(socket, &QAbstractSocket::disconnected, this, &FtpRetrCommand::dropNotifier);
        // The first block goes from the event loop, after the "150" reply has gone out: the
        // client reads nothing before it.
    });
}

void FtpRetrCommand::startBufferedSend()
{
    if (fileOffset && !file->seek(fileOffset)) {
        readFailed = true;
        socket->disconnectFromHost();
        return;
    }
    if (socket->isEncrypted())
        connect(socket, &QSslSocket::encryptedBytesWritten, this, &FtpRetrCommand::refillSocketBuffer);
    else
        connect(socket, &QIODevice::bytesWritten, this, &FtpRetrCommand::refillSocketBuffer);
    refillSocketBuffer(kQueuedBytes);
}

void FtpRetrCommand::dropNotifier()
{
    if (writable) {
        writable->setEnabled(false);
        writable->deleteLater();
        writable = nullptr;
    }
}

void FtpRetrCommand::finish()
{
    dropNotifier();
    if (socket)
        socket->disconnectFromHost();
}

void FtpRetrCommand::sendFromFile()
{
    if (!socket || !writable)
        return;
    // One call a wake-up: a short count means the socket's buffer is full, and calling again at once
    // would only contend with the reader for the socket; the notifier comes back once it has room.
    ssize_t sent;
    do {
        off_t offset = off_t(fileOffset);
        sent = sendfileWithoutSigpipe(int(socket->socketDescriptor()), file->handle(), &offset, size_t(kSliceBytes));
    } while (sent < 0 && errno == EINTR);
    if (sent > 0) {
        fileOffset += sent;
        return;
    }
    if (sent == 0) {
        complete = true;
        finish();
        return;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return;
    const int error = errno;
    dropNotifier();
    if (error == EINVAL || error == ENOSYS) {
        // A file the kernel cannot copy this way (some special file systems): read and write it.
        startBufferedSend();
        return;
    }
    // The peer reset or closed the connection: the download is cut short.
    socketFailed = true;
    socket->abort();
}

void FtpRetrCommand::refillSocketBuffer(qint64 bytes)
{
    if (!socket || readFailed)
        return;
    if (file->atEnd()) {
        complete = true;
        socket->disconnectFromHost();
        return;
    }
    const QByteArray block = file->read(bytes);
    if (block.isEmpty()) {
        // A read error before the end: the download is cut short and reported as such.
        readFailed = !file->atEnd();
        complete = !readFailed;
        socket->disconnectFromHost();
        return;
    }
    socket->write(block);
}
