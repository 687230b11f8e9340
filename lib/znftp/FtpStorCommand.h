#pragma once

// FtpStorCommand: STOR and APPE. Writes whatever arrives on the socket to the file.

#include "FtpCommand.h"

class QFile;

class FtpStorCommand : public FtpCommand
{
    Q_OBJECT
public:
    FtpStorCommand(QObject* parent, const QString& fileName, bool appendMode = false, qint64 seekTo = 0);
    ~FtpStorCommand() override;

private slots:
    void acceptNextBlock();

private:
    void startImplementation() override;

    QString fileName;
    bool appendMode;
    qint64 seekTo;
    QFile* file = nullptr;
    bool fileOpened = false;
    bool writeFailed = false;
};
