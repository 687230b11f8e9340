#include "FTPHandler.h"

#include "ftplib.h"

#include <QDebug>
#include <QFileInfo>

FTPHandler::FTPHandler(const UploadParameters& parameters, QObject* parent)
    : QObject(parent), ftp_(std::make_unique<ftplib>()), parameters_(parameters)
{
}

FTPHandler::~FTPHandler() = default;

bool FTPHandler::connectServer()
{
    const QString address = QStringLiteral("%1:%2").arg(parameters_.host).arg(parameters_.port);
    // A failed connect shows as a failed login.
    ftp_->Connect(address.toLatin1().constData());
    return ftp_->Login(parameters_.userName.toLatin1().constData(), parameters_.password.toLatin1().constData()) == 1;
}

bool FTPHandler::uploadFile(const QString& localPath, const QString& remoteDir)
{
    qInfo() << "FTPHandler::uploadFile" << remoteDir;
    const QFileInfo info(localPath);
    if (!info.exists())
        return false;
    QString remotePath = info.fileName();
    if (!remoteDir.isEmpty()) {
        remotePath = remoteDir + QLatin1Char('/') + info.fileName();
        // The folder may exist already: the answer does not matter.
        ftp_->Mkdir(remoteDir.toUtf8().constData());
        qInfo() << "Mkdir:" << remotePath;
    }
    const QString suffix = info.suffix();
    const bool text = suffix.endsWith(QLatin1String("txt")) || suffix.endsWith(QLatin1String("text"))
        || suffix.endsWith(QLatin1String("ini"));
    return ftp_->Put(localPath.toUtf8().constData(), remotePath.toUtf8().constData(),
                     text ? ftplib::textMode : ftplib::binaryMode, 0) == 1;
}

void FTPHandler::disconnectServer()
{
    qInfo() << "disconnect ftp";
    ftp_->Quit();
}

QString FTPHandler::lastResponse() const
{
    return QString::fromUtf8(ftp_->LastResponse());
}
