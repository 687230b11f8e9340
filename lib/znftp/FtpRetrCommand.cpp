#include "FtpRetrCommand.h"

#include <QFile>
#include <QSslSocket>

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace {
constexpr qint64 kQueuedBytes = 1024 * 1024;
constexpr size_t kSendfileBytes = size_t(1) << 30;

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
    stopSendfile();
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
        if (socket->mode() != QSslSocket::UnencryptedMode || !startSendfile())
            startBufferedSend();
    });
}

bool FtpRetrCommand::startSendfile()
{
    senderSocket = fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    senderFile = fcntl(file->handle(), F_DUPFD_CLOEXEC, 0);
    stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (senderSocket < 0 || senderFile < 0 || stopEvent < 0) {
        stopSendfile();
        return false;
    }
    // The socket stays non-blocking (the copies share that): the thread waits in poll() for room,
    // or for the command to stop it.
    const int out = senderSocket;
    const int in = senderFile;
    const int stop = stopEvent;
    const qint64 start = fileOffset;
    sender = std::thread([this, out, in, stop, start]() {
        off_t offset = off_t(start);
        SendResult result = SendResult::Failed;
        for (;;) {
            const ssize_t sent = sendfileWithoutSigpipe(out, in, &offset, kSendfileBytes);
            if (sent > 0)
                continue;
            if (sent == 0) {
                result = SendResult::Complete;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno == EINVAL || errno == ENOSYS) {
                // A file the kernel cannot copy this way (some special file systems).
                result = SendResult::Unsupported;
                break;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                break; // the peer reset or closed the connection
            pollfd fds[2] = {{out, POLLOUT, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents) {
                result = SendResult::Stopped;
                break;
            }
        }
        const qint64 reached = qint64(offset);
        // Runs on the command's thread; dropped if the command is deleted first (it waits for this
        // thread before it goes).
        QMetaObject::invokeMethod(
            this,
            [this, result, reached]() {
                fileOffset = reached;
                sendfileEnded(result);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void FtpRetrCommand::stopSendfile()
{
    if (sender.joinable()) {
        const quint64 one = 1;
        if (::write(stopEvent, &one, sizeof one) < 0) {
            // Cannot fail on a fresh eventfd; the thread also ends with the connection.
        }
        sender.join();
    }
    for (int* fd : {&senderSocket, &senderFile, &stopEvent}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void FtpRetrCommand::sendfileEnded(SendResult result)
{
    stopSendfile();
    if (!socket || result == SendResult::Stopped)
        return;
    switch (result) {
    case SendResult::Complete:
        complete = true;
        socket->disconnectFromHost();
        break;
    case SendResult::Unsupported:
        startBufferedSend();
        break;
    default:
        socketFailed = true;
        socket->abort();
        break;
    }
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
