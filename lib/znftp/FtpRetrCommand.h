#pragma once

// FtpRetrCommand: RETR. On a plain data connection a thread of the command's own has the kernel copy
// the file straight into the socket (sendfile), waiting in the kernel for room as the client reads;
// on a TLS one about 1 MiB stays queued on the socket and is refilled by what was written.

#include "FtpCommand.h"

#include <thread>

class QFile;

class FtpRetrCommand : public FtpCommand
{
    Q_OBJECT
public:
    FtpRetrCommand(QObject* parent, const QString& fileName, qint64 seekTo = 0);
    ~FtpRetrCommand() override;

private slots:
    void refillSocketBuffer(qint64 bytes);

private:
    enum class SendResult { Complete, Unsupported, Failed, Stopped };

    void startImplementation() override;
    void startBufferedSend();
    bool startSendfile();
    void sendfileEnded(SendResult result);
    void stopSendfile();

    QString fileName;
    qint64 seekTo;
    QFile* file = nullptr;
    qint64 fileOffset = 0;
    bool readFailed = false;
    bool complete = false;
    // The sending thread works on copies of the descriptors, so nothing it uses is closed under it.
    std::thread sender;
    int senderSocket = -1;
    int senderFile = -1;
    int stopEvent = -1;
};
