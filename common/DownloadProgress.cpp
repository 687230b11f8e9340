/*
 * Stores the body of an HTTP reply in a temporary file and settles at the end whether it may
 * replace the target. Each attempt starts with setReply and setFilePath; after that the reply's
 * signals drive the slots: downloadRead moves data to disk, downloadError marks a network failure,
 * and downloadFinished checks, renames and reports. The failed flag links them: once set, by the
 * network or by the file side, it stays set until the next setFilePath and keeps the target from
 * being replaced.
 */
#include "DownloadProgress.h"

#include "file_utils.h"

#include <QAuthenticator>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>

DownloadProgress::DownloadProgress(QObject* parent) : QObject(parent) {}

DownloadProgress::~DownloadProgress()
{
    qDebug() << "DownloadProgress::~DownloadProgress";
    dropTempFile(false); // an unfinished temporary file stays on disk
}

void DownloadProgress::setAuthentication(const QString& user_, const QString& password_)
{
    user = user_;
    password = password_;
}

void DownloadProgress::setDelegate(DownloadProgressDelegate* delegate_)
{
    delegate = delegate_;
}

void DownloadProgress::setReply(QNetworkReply* reply_)
{
    reply = reply_;
}

void DownloadProgress::setFilePath(const QString& filePath_)
{
    // The existing target is left alone: it is replaced only by a complete download.
    filePath = filePath_;
    tempPath = filePath + QStringLiteral("_tmp");
    if (file_utils::isFileExist(tempPath))
        file_utils::removeFile(tempPath);
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QDir(folder).exists())
        QDir().mkdir(folder);
    dropTempFile(false);
    // The state of the previous attempt is cleared before the file is opened, so that a failure to
    // open it below still counts against the new attempt.
    failed = false;
    failure.clear();
    written = 0;
    qDebug().noquote() << "DownloadProgress::setFilePath" << tempPath;

    tempFile = new QFile(tempPath);
    if (!tempFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString why = QStringLiteral("cannot open %1: %2").arg(tempPath, tempFile->errorString());
        delete tempFile;
        tempFile = nullptr;
        failLocally(why);
    }
}

void DownloadProgress::provideAuthenication(QNetworkReply* /*reply*/, QAuthenticator* authenticator)
{
    qDebug().noquote() << "DownloadProgress::provideAuthenication" << user;
    // The network manager reads the authenticator as soon as this slot returns, so the slot must
    // run directly, not through a queued connection.
    authenticator->setUser(user);
    authenticator->setPassword(password);
}

void DownloadProgress::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    emit OnDownloadProgress(bytesReceived, bytesTotal);
    if (delegate)
        delegate->OnDownloadProgress(bytesReceived, bytesTotal);
}

void DownloadProgress::downloadRead()
{
    if (!reply)
        return;
    // Taken in pieces through one buffer kept for the download: a readAll() would make a new block
    // as large as all that is buffered each time. Also drained when there is no file, so memory
    // stays flat.
    if (chunk.isEmpty())
        chunk.resize(kChunkBytes);
    for (;;) {
        const qint64 got = reply->read(chunk.data(), chunk.size());
        // 0 means nothing more is buffered now, a negative value an error or the end; the next
        // readyRead or downloadFinished carries on.
        if (got <= 0)
            return;
        if (!tempFile)
            continue;
        written += got;
        // A short write, as on a full disk, fails the attempt. The loop goes on without a file and
        // discards the rest of the body.
        if (tempFile->write(chunk.constData(), got) != got) {
            const QString why = QStringLiteral("cannot write %1: %2").arg(tempPath, tempFile->errorString());
            dropTempFile(true);
            failLocally(why);
        }
    }
}

void DownloadProgress::downloadFinished()
{
    qDebug() << "DownloadProgress::downloadFinished";
    if (reply) {
        // Takes what arrived after the last readyRead, so that the count below covers the whole
        // body.
        if (tempFile && reply->bytesAvailable() > 0)
            downloadRead();
        // A connection closed mid-body can end the reply without an error: check the length.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Content-Length counts the bytes sent, while Qt may hand out a compressed body already
        // unpacked; the two compare only without an encoding.
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        // With a length of 1000 and 600 bytes written the attempt fails. An earlier failure is
        // kept, so its reason is not overwritten.
        if (!failed && length.isValid() && (encoding.isEmpty() || encoding == "identity")
            && length.toLongLong() != written)
            failLocally(QStringLiteral("connection closed after %1 of %2 bytes").arg(written).arg(length.toLongLong()));
        reply->deleteLater();
        reply = nullptr;
    }
    if (tempFile) {
        const bool flushed = tempFile->flush();
        // Copied now because dropTempFile deletes the file object that holds the text.
        const QString error = tempFile->errorString();
        dropTempFile(false);
        if (!flushed)
            failLocally(QStringLiteral("cannot write %1: %2").arg(tempPath, error));
    }
    if (!failed && !tempPath.isEmpty()) {
        if (!file_utils::isFileExist(tempPath))
            failLocally(QStringLiteral("%1 is missing").arg(tempPath));
        else if (!file_utils::renameFile(tempPath, filePath))
            failLocally(QStringLiteral("cannot rename %1 to %2").arg(tempPath, filePath));
    }
    // After a successful rename nothing is left here; after a failure this removes the partial
    // file.
    if (!tempPath.isEmpty() && file_utils::isFileExist(tempPath))
        file_utils::removeFile(tempPath);

    const bool succeeded = !failed;
    // Sent once for each finished attempt, so a download that is retried can report failure
    // several times before its last result.
    emit OnDownloadFinished(filePath, succeeded);
    if (delegate)
        delegate->OnDownloadFinished(filePath, succeeded);
}

void DownloadProgress::downloadStatus(QString status)
{
    emit OnDownloadStatus(status);
    if (delegate)
        delegate->OnDownloadStatus(status);
}

void DownloadProgress::downloadError(QNetworkReply::NetworkError errorCode)
{
    qDebug() << "DownloadProgress::downloadError"
             << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(errorCode);
    // Qt emits finished after errorOccurred, so downloadFinished still runs and reports this
    // failure. The reason stays with the reply; failure holds only file-side texts.
    failed = true;
    dropTempFile(true);
}

void DownloadProgress::failLocally(const QString& why)
{
    qWarning().noquote() << "DownloadProgress:" << why;
    failed = true;
    failure = why;
}

void DownloadProgress::dropTempFile(bool removeFromDisk)
{
    if (!tempFile)
        return;
    tempFile->close();
    delete tempFile;
    tempFile = nullptr;
    if (removeFromDisk)
        file_utils::removeFile(tempPath);
}
