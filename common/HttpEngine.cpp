/*
 * Sends HTTP requests and, except for the two Async calls, blocks the caller in a nested event
 * loop until the reply ends. Get, Post and UploadFiles share one path: prepareRequest,
 * waitForReply, then takeResult, which returns the body and records an outcome for the calling
 * thread. DownloadFile instead connects the reply to a DownloadProgress that writes the file, and
 * repeats failed attempts. The Async calls hand their work to reusable worker threads owned by the
 * engine, and their results are not returned. As other events run during a wait, code on the same
 * thread can be re-entered.
 */
#include "HttpEngine.h"

#include "BugReport.h"
#include "DownloadProgress.h"
#include "HttpEngineThread.h"

#include <QAuthenticator>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>
#include <vector>

const char* const HttpEngine::kFormContentType = "application/x-www-form-urlencoded; charset=utf-8";

namespace {

// Atomic because worker threads read the time-outs while another thread may set them.
std::atomic<int> g_getTimeoutMs{HttpEngine::kGetTimeoutMs};
std::atomic<int> g_postAsyncTimeoutMs{HttpEngine::kPostAsyncTimeoutMs};
// One outcome for each thread, so a request on a worker does not overwrite what the caller's
// thread reads through LastOutcome.
thread_local HttpEngine::Outcome t_lastOutcome;

// Downloads are copied to disk as they arrive; this bounds what may wait in memory meanwhile.
constexpr qint64 kDownloadReadBuffer = 1024 * 1024;

QEventLoop::ProcessEventsFlags loopFlags(bool allowUserInput)
{
    // Excluding user input holds back clicks and keys during the wait; timers, network and queued
    // calls are still handled.
    return allowUserInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
}

// Queries may carry keys or patient data: logs show addresses without them.
QString loggableUrl(const QUrl& url)
{
    return LoggableUrl(url);
}

QString loggableError(const QNetworkReply* reply)
{
    QString text = reply->errorString();
    const QUrl url = reply->url();
    // Qt's error text can quote the address in different spellings, so the plain, the encoded and
    // the display form are each replaced. An empty form is skipped because replacing an empty
    // string would insert text between all characters.
    for (const QString& form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()}) {
        if (!form.isEmpty())
            text.replace(form, loggableUrl(url));
    }
    return text;
}

void prepareRequest(QNetworkRequest& request, const QByteArray& contentType)
{
    // An empty type leaves the header unset; for a multipart body Qt then fills it in itself, with
    // the boundary that separates the parts.
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Follow redirects, but never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
}

// Waits in a nested loop until reply has finished, or timeoutMs (when > 0) has passed, or the
// thread is asked to quit. An unfinished reply is aborted, so it always ends with an error.
// Returns true when the time-out ended the wait.
bool waitForReply(QNetworkReply* reply, int timeoutMs, QEventLoop::ProcessEventsFlags flags)
{
    bool timedOut = false;
    // A reply that has already finished may not signal again, and the loop would then have nothing
    // to end it.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // With 0 or less no timer starts, and only the reply or the thread's quit() ends the wait.
        if (timeoutMs > 0) {
            QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
                timedOut = true;
                loop.quit();
            });
            timer.start(timeoutMs);
        }
        loop.exec(flags);
        timer.stop();
    }
    // Reached unfinished after a time-out or a quit() of the thread. Only the time-out sets
    // timedOut; a quit shows up as the error of the aborted reply.
    if (!reply->isFinished())
        reply->abort();
    return timedOut;
}

// Qt ends a reply without an error when the connection closes mid-body; a body shorter than
// its Content-Length is a failure all the same.
bool isIncomplete(const QNetworkReply* reply, qint64 received)
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    // With a length of 500 and 320 bytes received this is true. Without a length, as in a chunked
    // answer, nothing can be compared and the body counts as complete. A compressed body is not
    // compared either, since its length refers to the packed bytes.
    return length.isValid() && (encoding.isEmpty() || encoding == "identity") && length.toLongLong() != received;
}

void logReplyError(const QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qDebug() << "request protobufHttp handle errors here";
    qDebug("request protobufHttp found error ....code: %d %d\n", status, int(reply->error()));
    qDebug().noquote() << loggableError(reply);
}

// Turns a finished reply into the call's result and records the outcome.
QByteArray takeResult(QNetworkReply* reply, bool timedOut, const char* operation, int timeoutMs)
{
    HttpEngine::Outcome outcome;
    outcome.timedOut = timedOut;
    outcome.networkError = int(reply->error());
    outcome.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray result;
    // Tested before the error, because a reply aborted by the time-out carries an error as well
    // and would be logged as an ordinary network failure.
    if (timedOut) {
        qWarning().noquote() << operation << "time-out after" << timeoutMs << "ms:" << loggableUrl(reply->url());
    } else if (reply->error() != QNetworkReply::NoError) {
        logReplyError(reply);
    } else {
        result = reply->readAll();
        if (isIncomplete(reply, result.size())) {
            qDebug().noquote() << operation << "connection closed after" << result.size() << "of"
                               << reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()
                               << "bytes:" << loggableUrl(reply->url());
            // The reply itself reports no error here, so the outcome is given one. The partial
            // body is dropped and the caller gets a null array, as for other failures.
            outcome.networkError = int(QNetworkReply::RemoteHostClosedError);
            result = QByteArray();
        } else {
            outcome.ok = true;
            if (result.isNull())
                result = QByteArray(""); // an empty answer is not a failure: keep it non-null
        }
    }
    t_lastOutcome = outcome;
    reply->deleteLater();
    return result;
}

QByteArray failWithoutRequest()
{
    // Replaces the outcome of the previous call, so that LastOutcome does not describe an older
    // request after a refusal.
    t_lastOutcome = HttpEngine::Outcome();
    return QByteArray();
}

} // namespace

// This manager serves DownloadFile only; the other calls create their own on the thread where they
// run. It belongs to the thread that creates the engine, so DownloadFile must be called there.
HttpEngine::HttpEngine() : QObject(nullptr), manager(new QNetworkAccessManager(this)) {}

HttpEngine::~HttpEngine()
{
    for (HttpEngineThread* worker : qAsConst(workers)) {
        // Ends the nested wait of a request still under way, which is then aborted instead of
        // running until its time-out.
        worker->quit();
        delete worker; // waits for its task to end
    }
    workers.clear();
}

QByteArray HttpEngine::Get(const QString& url, const QByteArray& query, const bool& allowUserInput)
{
    // The query is joined as it stands and must already be encoded: "id=7" becomes "?id=7" after
    // the address. An empty query adds no question mark.
    const QString text = query.isEmpty() ? url : url + QLatin1Char('?') + QString::fromLatin1(query);
    // Local to the call: the reply is its child and goes with it on return, so takeResult must
    // copy the body out first.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(text, QUrl::TolerantMode));
    prepareRequest(request, kFormContentType);
    QNetworkReply* reply = network.get(request);
    const int timeoutMs = g_getTimeoutMs.load();
    const bool timedOut = waitForReply(reply, timeoutMs, loopFlags(allowUserInput));
    return takeResult(reply, timedOut, "HttpEngine::Get", timeoutMs);
}

QByteArray HttpEngine::Post(const QString& url, const QByteArray& body, const QString& contentType,
                            const bool& allowUserInput, int timeoutMs)
{
    const QUrl target(url, QUrl::TolerantMode);
    qInfo().noquote() << "HttpEngine::Post" << loggableUrl(target);
    QNetworkAccessManager network;
    QNetworkRequest request(target);
    prepareRequest(request, contentType.toUtf8());
    QNetworkReply* reply = network.post(request, body);
    // The caller sets the limit; 0 or less waits without one.
    const bool timedOut = waitForReply(reply, timeoutMs, loopFlags(allowUserInput));
    const bool ok = !timedOut && reply->error() == QNetworkReply::NoError;
    QByteArray result = takeResult(reply, timedOut, "HttpEngine::Post", timeoutMs);
    if (ok)
        qDebug() << "request protobufHttp NoError";
    return result;
}

QByteArray HttpEngine::UploadFiles(const QString& url, const QStringList& files, const QByteArray& data,
                                   QObject* uploadReceiver)
{
    // Open and check every file before anything is sent: a part that cannot be read would go
    // out empty, and a name with a line break would end the part's header.
    std::vector<std::unique_ptr<QFile>> opened;
    QList<QByteArray> names;
    for (const QString& path : files) {
        QString name = QFileInfo(path).fileName();
        // The names are checked and opened in one pass, so a refusal at the third file closes the
        // first two through their unique_ptr and nothing has been sent.
        if (name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n'))) {
            qWarning().noquote() << "HttpEngine::UploadFiles refused a file name with a line break:" << path.toUtf8().toPercentEncoding("/");
            return failWithoutRequest();
        }
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "HttpEngine::UploadFiles cannot read" << path << ":" << file->errorString();
            return failWithoutRequest();
        }
        // A quote would end the quoted file name in the part header: a"b.txt is sent as a%22b.txt.
        name.replace(QLatin1Char('"'), QStringLiteral("%22"));
        names.append(name.toUtf8());
        opened.push_back(std::move(file));
    }

    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart dataPart;
    dataPart.setRawHeader("Content-Disposition", "form-data; name=\"BaseCollect\"");
    dataPart.setBody(data);
    multiPart->append(dataPart);
    for (size_t i = 0; i < opened.size(); ++i) {
        QHttpPart filePart;
        filePart.setRawHeader("Content-Disposition",
                              "form-data; name=\"files\"; filename=\"" + names.at(int(i)) + "\"");
        // The file is read while the request is being sent, so it must outlive this loop.
        // Ownership passes from the unique_ptr to the multipart body and, further down, with that
        // body to the reply.
        QFile* file = opened[i].release();
        file->setParent(multiPart);
        filePart.setBodyDevice(file);
        multiPart->append(filePart);
    }

    // The data travels twice: as the BaseCollect part of the body and as the query of the address.
    const QString text = data.isEmpty() ? url : url + QLatin1Char('?') + QString::fromUtf8(data);
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(text, QUrl::TolerantMode));
    prepareRequest(request, QByteArray());
    QNetworkReply* reply = network.post(request, multiPart);
    multiPart->setParent(reply);
    // Connected by name because the receiver is a plain QObject. It needs a slot
    // uploadProgress(qint64, qint64); without one Qt only prints a warning at run time.
    if (uploadReceiver)
        QObject::connect(reply, SIGNAL(uploadProgress(qint64, qint64)), uploadReceiver, SLOT(uploadProgress(qint64, qint64)));
    // No time limit, as the duration depends on the size of the files.
    const bool timedOut = waitForReply(reply, 0, QEventLoop::ExcludeUserInputEvents);
    return takeResult(reply, timedOut, "HttpEngine::UploadFiles", 0);
}

bool HttpEngine::DownloadFile(const QString& url, const QByteArray& query, const QString& filePath,
                              DownloadProgress* receiver)
{
    if (!receiver) {
        qWarning() << "HttpEngine::DownloadFile called without a receiver: nothing would be stored";
        return false;
    }
    const QString text = query.isEmpty() ? url : url + QLatin1Char('?') + QString::fromLatin1(query);
    const QUrl target = QUrl::fromUserInput(text);
    const QString scheme = target.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        // A local path or file URL would copy a local file to the target.
        qWarning().noquote() << "HttpEngine::DownloadFile refused a non-HTTP address:" << loggableUrl(target);
        return false;
    }
    // The manager outlives the call, so a second download with the same receiver would connect
    // again; UniqueConnection keeps the slot from running twice per request.
    connect(manager, &QNetworkAccessManager::authenticationRequired, receiver,
            &DownloadProgress::provideAuthenication, Qt::UniqueConnection);

    for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
        if (QThread::currentThread()->isInterruptionRequested())
            return false;
        QNetworkRequest request(target);
        prepareRequest(request, kFormContentType);
        QNetworkReply* reply = manager->get(request);
        // When the buffer is full Qt stops reading from the socket, so a slow disk slows the
        // transfer down instead of filling memory.
        reply->setReadBufferSize(kDownloadReadBuffer);
        receiver->setReply(reply);
        // Starts again with an empty temporary file: a retry fetches the whole body and does not
        // resume.
        receiver->setFilePath(filePath);
        // Sender and receiver share this thread, so downloadFinished runs inside the finished
        // signal. The rename and its verdict are therefore settled before the loop below returns.
        connect(reply, &QNetworkReply::finished, receiver, &DownloadProgress::downloadFinished);
        connect(reply, &QNetworkReply::downloadProgress, receiver, &DownloadProgress::downloadProgress);
        connect(reply, &QNetworkReply::readyRead, receiver, &DownloadProgress::downloadRead);
        connect(reply, &QNetworkReply::errorOccurred, receiver, &DownloadProgress::downloadError);

        if (!reply->isFinished()) {
            QEventLoop loop;
            connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::AllEvents);
        }
        if (!reply->isFinished()) {
            // The thread is being stopped: leave without a report, the receiver keeps its file.
            disconnect(reply, nullptr, receiver, nullptr);
            // abort() emits errorOccurred and finished; the disconnect has to come first, or the
            // receiver would report a failure and remove its temporary file.
            reply->abort();
            reply->deleteLater();
            return false;
        }
        // Both sides must agree: a full disk leaves the reply without an error while the receiver
        // has failed. File failures are retried like network failures.
        if (reply->error() == QNetworkReply::NoError && receiver->lastAttemptSucceeded()) {
            reply->deleteLater();
            return true;
        }
        qDebug().noquote() << "download file:"
                           << (reply->error() != QNetworkReply::NoError ? loggableError(reply)
                                                                        : receiver->lastFailure());
        reply->deleteLater();
    }
    return false;
}

void HttpEngine::PostAsync(const QString& url, const QByteArray& body)
{
    HttpEngineThread* worker = GetIdleThread();
    // The task outlives this call, so it captures copies. The manager is created inside it because
    // a network manager may be used only on the thread it belongs to. Failures are only logged,
    // and no outcome is recorded.
    worker->setTask([url, body] {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
        prepareRequest(request, kFormContentType);
        QNetworkReply* reply = network.post(request, body);
        const int timeoutMs = g_postAsyncTimeoutMs.load();
        if (waitForReply(reply, timeoutMs, QEventLoop::ExcludeUserInputEvents))
            qDebug().noquote() << "HttpEngine::PostAsync time-out after" << timeoutMs << "ms:" << loggableUrl(reply->url());
        else if (reply->error() != QNetworkReply::NoError)
            logReplyError(reply);
    });
    worker->start();
}

void HttpEngine::UploadFilesAsync(const QString& url, const QStringList& files, const QByteArray& data)
{
    HttpEngineThread* worker = GetIdleThread();
    // UploadFiles blocks the worker, not the caller. Its result is dropped, and its outcome is
    // stored for the worker's thread, where the caller's LastOutcome does not see it.
    worker->setTask([url, files, data] { UploadFiles(url, files, data, nullptr); });
    worker->start();
}

HttpEngineThread* HttpEngine::GetIdleThread()
{
    HttpEngineThread* idle = nullptr;
    for (HttpEngineThread* worker : qAsConst(workers)) {
        // A worker is reused only after its run has ended. While all are busy a new one is added,
        // so the list grows to the largest number of tasks that overlapped. The list has no lock:
        // calls must not come from several threads at once.
        if (worker->isFinished())
            idle = worker;
    }
    if (!idle) {
        idle = new HttpEngineThread();
        workers.append(idle);
    }
    return idle;
}

HttpEngine::Outcome HttpEngine::LastOutcome()
{
    // Describes the latest recorded call on the calling thread; read it before that thread makes
    // another request.
    return t_lastOutcome;
}

void HttpEngine::setTimeoutsForTesting(int getTimeoutMs, int postAsyncTimeoutMs)
{
    // 0 or less restores the default: (200, 0) gives Get 200 ms and PostAsync its usual limit. A
    // request already waiting keeps the value it loaded.
    g_getTimeoutMs = getTimeoutMs > 0 ? getTimeoutMs : kGetTimeoutMs;
    g_postAsyncTimeoutMs = postAsyncTimeoutMs > 0 ? postAsyncTimeoutMs : kPostAsyncTimeoutMs;
}
