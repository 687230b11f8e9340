#include "FTPHandler.h"

#include "ftplib.h"

#include <QDebug>
#include <QFileInfo>

FTPHandler::FTPHandler(const UploadParameters& parameters, QObject* parent)
    : QObject(parent), ftp_(std::make_unique<ftplib>()), parameters_(parameters)
{
    // The call's time-out bounds every wait on the server; after one, the session is over and the
    // rest of the call (the transfer's reply, QUIT) does not wait again.
    ftp_->SetTimeout((parameters.timeout > 0 ? parameters.timeout : 30) * 1000);
}

FTPHandler::~FTPHandler() = default;

bool FTPHandler::connectServer()
{
    const QString address = QStringLiteral("%1:%2").arg(parameters_.host).arg(parameters_.port);
    // A failed connect shows as a failed login.
    if (ftp_->Connect(address.toLatin1().constData())) {
        // The login and the files go encrypted whenever the server offers TLS. A server that
        // offers it with a certificate the system does not trust for this host is refused (the
        // connection ends there); only a server without TLS is spoken to in clear.
        if (ftp_->NegotiateEncryption() == 1) {
            if (ftp_->SetDataEncryption(ftplib::secure) != 1)
                qWarning() << "FTPHandler: data stays in clear:" << lastResponse().trimmed();
        } else if (lastResponse().startsWith(QLatin1String("certificate refused"))
                   || lastResponse().startsWith(QLatin1String("TLS"))) {
            qWarning() << "FTPHandler: TLS with" << parameters_.host << "failed:" << lastResponse().trimmed();
        }
    }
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
