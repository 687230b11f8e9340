#include "FtpRetrCommand.h"

#include <QFile>
#include <QSslSocket>

namespace {
constexpr qint64 kQueuedBytes = 1024 * 1024;
}

FtpRetrCommand::FtpRetrCommand(QObject* parent, const QString& fileName, qint64 seekTo)
    : FtpCommand(parent)
    , fileName(fileName)
    , seekTo(seekTo)
{
}

FtpRetrCommand::~FtpRetrCommand()
{
    if (started) {
        if (file && file->isOpen() && file->atEnd() && !readFailed && !socketFailed)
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
    if (seekTo)
        file->seek(seekTo);

    whenSocketReady([this]() {
        if (socket->isEncrypted())
            connect(socket, &QSslSocket::encryptedBytesWritten, this, &FtpRetrCommand::refillSocketBuffer);
        else
            connect(socket, &QIODevice::bytesWritten, this, &FtpRetrCommand::refillSocketBuffer);

        if (file->atEnd()) {
            socket->disconnectFromHost();
            return;
        }
        refillSocketBuffer(kQueuedBytes);
    });
}

void FtpRetrCommand::refillSocketBuffer(qint64 bytes)
{
    if (!socket || readFailed)
        return;
    if (file->atEnd()) {
        socket->disconnectFromHost();
        return;
    }
    const QByteArray block = file->read(bytes);
    if (block.isEmpty()) {
        // A read error before the end: the download is cut short and reported as such.
        readFailed = !file->atEnd();
        socket->disconnectFromHost();
        return;
    }
    socket->write(block);
}
