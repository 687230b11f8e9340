#pragma once

// FtpListCommand: LIST and NLST. Sends the entries in batches of ten lines per event-loop pass.

#include "FtpCommand.h"

#include <QFileInfoList>

class QTimer;

class FtpListCommand : public FtpCommand
{
    Q_OBJECT
public:
    FtpListCommand(QObject* parent, const QString& listDirectory, bool nameListOnly = false);
    ~FtpListCommand() override;

    // One line of a long listing, ending in CR LF.
    static QString fileListingString(const QFileInfo& fi, int currentYear);

private slots:
    void listNextBatch();

private:
    void startImplementation() override;

    QString listDirectory;
    bool nameListOnly;
    QTimer* timer = nullptr;
    QFileInfoList list;
    int index = 0;
    bool failed = false;
};
