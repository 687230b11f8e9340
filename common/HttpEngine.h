#pragma once
// The product's HTTP client: REST calls, form and JSON posts, multipart uploads and downloads to a
// file. Every call is synchronous and waits in a nested event loop; PostAsync and UploadFilesAsync
// hand a synchronous call to a pooled worker thread and drop its result.
//
// Threads: the static calls may run on any thread that can run an event loop; each builds all it
// uses. An engine, its manager and its pool belong to the thread that created the engine, and
// DownloadFile, PostAsync and UploadFilesAsync must be called there.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;
class DownloadProgress;
class HttpEngineThread;

class HttpEngine : public QObject {
    Q_OBJECT
public:
    // How the last synchronous call on this thread ended. Failures still return an empty array,
    // as callers expect; this tells a time-out or an error apart from an empty answer.
    struct Outcome {
        bool ok = false;        // the call finished without an error
        bool timedOut = false;  // the time-out ended the call
        int networkError = 0;   // QNetworkReply::NetworkError
        int httpStatus = 0;     // 0 when no status line arrived
    };

    HttpEngine();
    ~HttpEngine() override;

    // GET url (+ "?" + query when query is not empty), 10 s time-out. The body, or an empty (null)
    // array on an error, an HTTP error status or the time-out.
    static QByteArray Get(const QString& url, const QByteArray& query, const bool& allowUserInput);
    // POST body with contentType as Content-Type; no time-out unless timeoutMs > 0. The body, or an
    // empty (null) array.
    static QByteArray Post(const QString& url, const QByteArray& body, const QString& contentType,
                           const bool& allowUserInput, int timeoutMs = 0);
    // Multipart POST: a "BaseCollect" part holding data, then one "files" part per file. data also
    // travels as the URL's query. uploadReceiver, when given, gets uploadProgress(qint64, qint64).
    // Fails (empty array, nothing sent) when a file cannot be read or its name cannot be sent.
    static QByteArray UploadFiles(const QString& url, const QStringList& files, const QByteArray& data,
                                  QObject* uploadReceiver);

    // Downloads into filePath through receiver, up to three attempts. True once an attempt ended
    // with the file in place; false otherwise (also without a receiver).
    bool DownloadFile(const QString& url, const QByteArray& query, const QString& filePath,
                      DownloadProgress* receiver);

    // Fire and forget, on a pooled worker thread.
    void PostAsync(const QString& url, const QByteArray& body);
    void UploadFilesAsync(const QString& url, const QStringList& files, const QByteArray& data);

    // A pooled thread that has finished its last run, else a new one added to the pool.
    HttpEngineThread* GetIdleThread();
    const QList<HttpEngineThread*>& workerThreads() const { return workers; }

    static Outcome LastOutcome();

    // Test hook: shortens the GET and asynchronous POST time-outs (0 restores the defaults).
    static void setTimeoutsForTesting(int getTimeoutMs, int postAsyncTimeoutMs);

    static const char* const kFormContentType;
    static constexpr int kGetTimeoutMs = 10000;
    static constexpr int kPostAsyncTimeoutMs = 7000;
    static constexpr int kDownloadAttempts = 3;

private:
    QNetworkAccessManager* manager = nullptr;
    QList<HttpEngineThread*> workers;
};
