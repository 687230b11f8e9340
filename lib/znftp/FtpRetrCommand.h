#pragma once

// FtpRetrCommand: RETR. On a plain data connection the kernel copies the file straight into the
// socket (sendfile) as fast as the socket takes it; on a TLS one about 1 MiB stays queued on the
// socket and is refilled by what was written.

#include "FtpCommand.h"

class QFile;
class QSocketNotifier;

class FtpRetrCommand : public FtpCommand
{
    Q_OBJECT
public:
    FtpRetrCommand(QObject* parent, const QString& fileName, qint64 seekTo = 0);
    ~FtpRetrCommand() override;

private slots:
    void refillSocketBuffer(qint64 bytes);
    void sendFromFile();
    void dropNotifier();

private:
    void startImplementation() override;
    void startBufferedSend();
    void finish();

    QString fileName;
    qint64 seekTo;
    QFile* file = nullptr;
    QSocketNotifier* writable = nullptr;
    qint64 fileOffset = 0;
    bool readFailed = false;
    bool complete = false;
};
