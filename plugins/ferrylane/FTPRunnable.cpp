/*
 * Runs one upload session on a pool thread: connect, send the files in order, quit, then report
 * through onFtpUpload. The pool deletes the job after run(), and the destructor closes a session
 * that run() left open.
 */
#include "FTPRunnable.h"

#include "FTPHandler.h"

#include <QDebug>

FTPRunnable::FTPRunnable(const UploadParameters& parameters, const QString& action, const QStringList& files)
    : parameters_(parameters), action_(action), files_(files)
{
    setAutoDelete(true);
}

FTPRunnable::~FTPRunnable()
{
    if (handler_) {
        // A session whose login failed is still closed.
        if (open_)
            handler_->disconnectServer();
        delete handler_;
    }
}

void FTPRunnable::run()
{
    if (!handler_)
        handler_ = new FTPHandler(parameters_);
    qInfo() << "Now connecting...";
    bool result = false;
    // Set before the attempt, so that after a failed login the destructor still sends the quit
    // that run() skips.
    open_ = true;
    if (!handler_->connectServer()) {
        qWarning() << "FTPRunnable::run login failed:" << handler_->lastResponse().trimmed();
        emit onFtpUpload(false);
        return;
    }
    qInfo() << "Now updating...,files count:" << files_.size();
    if (action_.toLower() == QLatin1String("uploadfile") && !files_.isEmpty()) {
        for (const QString& path : files_) {
            qInfo() << "Upload File" << path;
            result = handler_->uploadFile(path, parameters_.remoteDir);
            if (result)
                qInfo() << "File upload successed!" << parameters_.remoteDir;
            else
                qWarning() << "File upload faild!" << handler_->lastResponse().trimmed();
        }
    }
    // An action other than uploadfile, or an empty list, still logs in and ends here with result
    // false.
    handler_->disconnectServer();
    open_ = false;
    emit onFtpUpload(result);
}
