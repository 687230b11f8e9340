#include "FtpStorCommand.h"

#include <QFile>
#include <QSslSocket>

FtpStorCommand::FtpStorCommand(QObject* parent, const QString& fileName, bool appendMode, qint64 seekTo)
    : FtpCommand(parent)
    , fileName(fileName)
    , appendMode(appendMode)
    , seekTo(seekTo)
{
}

FtpStorCommand::~FtpStorCommand()
{
    if (!started)
        return;
    if (!fileOpened) {
        emit reply(QStringLiteral("451 Requested action aborted: local error in processing."));
        return;
    }
    // What is still buffered when the client closed belongs to the file too.
    acceptNextBlock();
    if (writeFailed)
        return;
    if (socketFailed) {
        file->close();
        emit reply(QStringLiteral("426 Connection closed; transfer aborted."));
        return;
    }
    if (!file->flush()) {
        emit reply(QStringLiteral("451 Requested action aborted. Could not write data to file."));
        return;
    }
    file->close();
    emit reply(QStringLiteral("226 Closing data connection."));
}

void FtpStorCommand::startImplementation()
{
    file = new QFile(fileName, this);
    bool opened = false;
    if (!fileName.isEmpty()) {
        if (appendMode) {
            opened = file->open(QIODevice::Append);
        } else if (seekTo > 0) {
            // A resumed upload keeps what came before the offset and replaces what follows it.
            opened = file->open(QIODevice::ReadWrite) && file->resize(seekTo) && file->seek(seekTo);
        } else {
            opened = file->open(QIODevice::WriteOnly | QIODevice::Truncate);
        }
    }
    if (!opened) {
        deleteLater();
        return;
    }
    fileOpened = true;
    emit reply(QStringLiteral("150 File status okay; about to open data connection."));
    // Take at most this much from the kernel at a time, so a slow disk holds the client back instead
    // of filling memory.
    socket->setReadBufferSize(1024 * 1024);
    connect(socket, &QIODevice::readyRead, this, &FtpStorCommand::acceptNextBlock);
    connect(socket, &QAbstractSocket::disconnected, this, &FtpStorCommand::acceptNextBlock);
    acceptNextBlock();
}

void FtpStorCommand::acceptNextBlock()
{
    if (!socket || writeFailed || !file || !file->isOpen() || socket->bytesAvailable() <= 0)
        return;
    const QByteArray bytes = socket->readAll();
    if (bytes.isEmpty())
        return;
    if (file->write(bytes) != bytes.size()) {
        writeFailed = true;
        emit reply(QStringLiteral("451 Requested action aborted. Could not write data to file."));
        deleteLater();
    }
}
