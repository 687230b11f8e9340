#pragma once
// An FTP upload job for the global thread pool: one session, the files in order, one result.
// Created on the plugin's thread, run on a pool thread; onFtpUpload is emitted there once.

#include "UploadParameters.h"

#include <QObject>
#include <QRunnable>
#include <QStringList>

class FTPHandler;

class FTPRunnable : public QObject, public QRunnable {
    Q_OBJECT
public:
    FTPRunnable(const UploadParameters& parameters, const QString& action, const QStringList& files);
    ~FTPRunnable() override;
    void run() override;

signals:
    void onFtpUpload(bool successed);

private:
    UploadParameters parameters_;
    QString action_;
    QStringList files_;
    FTPHandler* handler_ = nullptr;
    bool open_ = false;
};
