#pragma once
// One FTP session of an upload job: connect and log in, upload files, quit. Used on the thread of
// the job that owns it.

#include "UploadParameters.h"

#include <QObject>
#include <QString>

#include <memory>

class ftplib;

class FTPHandler : public QObject {
    Q_OBJECT
public:
    explicit FTPHandler(const UploadParameters& parameters, QObject* parent = nullptr);
    ~FTPHandler() override;

    bool connectServer();
    bool uploadFile(const QString& localPath, const QString& remoteDir);
    void disconnectServer();
    QString lastResponse() const;

private:
    std::unique_ptr<ftplib> ftp_;
    UploadParameters parameters_;
};
