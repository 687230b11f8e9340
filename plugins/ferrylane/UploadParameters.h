#pragma once
// Connection settings of one FTP or SFTP upload, copied by value into each worker.

#include <QString>

struct UploadParameters {
    QString host;
    QString userName;
    QString password;
    int timeout = 30;  // seconds
    quint16 port = 22;
    int countValue = 1000;
    int sizeValue = 1024;
    QString remoteDir;
};
