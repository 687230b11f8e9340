#pragma once
// Receiver of one download: writes the body into "<target>_tmp" beside the target, and when the
// download has ended without error renames it over the target in one step, so an existing file
// stays whole until its replacement is complete. Reports progress, status texts and the end as
// signals and to an optional listener.
//
// Threads: lives on the thread of the HTTP engine that drives it and is used only there.

#include <QNetworkReply>
#include <QObject>
#include <QString>

class QAuthenticator;
class QFile;

class DownloadProgress : public QObject {
    Q_OBJECT
public:
    // Listener interface, for owners that show their own download windows.
    class DownloadProgressDelegate {
    public:
        virtual void OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) = 0;
        virtual void OnDownloadFinished(const QString& filePath, bool succeeded) = 0;
        virtual void OnDownloadStatus(const QString& status) = 0;
        virtual ~DownloadProgressDelegate() = default;
    };

    explicit DownloadProgress(QObject* parent = nullptr);
    ~DownloadProgress() override;

    void setAuthentication(const QString& user, const QString& password);
    // Not owned: the listener must outlive every call the receiver can make.
    void setDelegate(DownloadProgressDelegate* delegate);
    void setReply(QNetworkReply* reply);
    // Prepares a fresh attempt: an empty temporary file beside filePath (the folder is created,
    // one level). When it cannot be opened the attempt will be reported as failed.
    void setFilePath(const QString& filePath);

    // Whether the current (or last) attempt is still good / ended with the file in place.
    bool lastAttemptSucceeded() const { return !failed; }
    // Why the last attempt failed locally (the file side), empty otherwise.
    QString lastFailure() const { return failure; }

signals:
    void OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void OnDownloadFinished(const QString& filePath, bool succeeded);
    void OnDownloadStatus(QString status);

public slots:
    void provideAuthenication(QNetworkReply* reply, QAuthenticator* authenticator);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void downloadRead();
    void downloadFinished();
    void downloadStatus(QString status);
    void downloadError(QNetworkReply::NetworkError errorCode);

private:
    void failLocally(const QString& why);
    void dropTempFile(bool removeFromDisk);

    QString filePath;
    QString tempPath;
    QNetworkReply* reply = nullptr;
    QFile* tempFile = nullptr;
    bool failed = false;
    DownloadProgressDelegate* delegate = nullptr;
    QString user;
    QString password;
    QString failure;
    qint64 written = 0; // bytes of the current attempt stored in the temporary file
    static constexpr int kChunkBytes = 256 * 1024;
    QByteArray chunk;   // what downloadRead() moves from the reply to the file, one piece at a time
};
