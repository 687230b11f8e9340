#pragma once

// FtpRetrCommand: RETR. Keeps about 128 KiB queued on the socket and refills it by what was written.

#include "FtpCommand.h"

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
    void startImplementation() override;

    QString fileName;
    qint64 seekTo;
    QFile* file = nullptr;
    bool readFailed = false;
};
