#pragma once
// A small HTTP/1.1 server for tests and benchmarks, listening on 127.0.0.1 at a port the system
// chooses. It answers from a table of routes (fixed answers or handlers), can misbehave on purpose
// (drop or cut a connection, stall, answer slowly, demand Basic authentication) and records every
// request it receives, body included, so a test can look at what a client really sent.
//
// Threads: the server runs on a thread of its own, so a client may block the test's thread (a
// nested event loop, a waiting QProcess) while it is served. The public functions may be called
// from any thread; route handlers run on the server's thread.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QThread;

namespace kvtest {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the server received it.
struct HttpRequest {
    QByteArray method;
    QByteArray path;     // without the query
    QByteArray query;    // the text after "?", undecoded; empty when there is none
    QByteArray target;   // path and query as sent
    HeaderList headers;
    QByteArray body;
    int connection = 0;  // serial number of the connection it came on (1 for the first)

    // Value of the first header of that name (case-insensitive), empty when absent.
    QByteArray header(const QByteArray& name) const;
};

// One part of a multipart/form-data body.
struct MultipartPart {
    HeaderList headers;
    QByteArray contentDisposition; // the raw header value
    QByteArray name;               // the name parameter, unquoted
    QByteArray fileName;           // the filename parameter, unquoted; empty when absent
    bool hasFileName = false;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
};

// Splits a multipart body by the boundary of the request's Content-Type. Returns an empty list
// when the request is not multipart or the body is malformed.
QList<MultipartPart> parseMultipart(const HttpRequest& request);

// The byte at offset of the generated bodies (a repeating pattern that is not periodic in small
// blocks, so a lost or repeated block shows), and a run of them.
char patternByte(qint64 offset);
QByteArray patternBytes(qint64 offset, qint64 length);

// What the server does with a request.
struct HttpResponse {
    enum class Action {
        Answer,   // send status, headers and body
        Stall,    // read the request and never answer (the connection stays open)
        Drop,     // close the connection without answering (Qt's client resends a request on
                  // its own once or twice when that happens before any answer)
        Truncate, // announce the full body, send truncateAfter bytes of it, then close: the
                  // client sees the connection cut mid-body
    };

    Action action = Action::Answer;
    int status = 200;
    HeaderList headers;       // extra headers; Content-Length is always set by the server
    QByteArray body;          // used unless filePath or generatedSize is set
    QString filePath;         // stream this file as the body
    qint64 generatedSize = -1;// stream this many pattern bytes as the body
    qint64 truncateAfter = 0; // for Truncate
    int delayMs = 0;          // wait this long before the status line
    int chunkBytes = 0;       // with chunkIntervalMs: send the body in pieces of this size ...
    int chunkIntervalMs = 0;  // ... one piece every this many milliseconds

    static HttpResponse text(const QByteArray& body, int status = 200,
                             const QByteArray& contentType = "text/plain; charset=utf-8");
    static HttpResponse json(const QByteArray& body, int status = 200);
    static HttpResponse file(const QString& path, const QByteArray& contentType = "application/octet-stream");
    static HttpResponse generated(qint64 size);
    static HttpResponse redirect(const QByteArray& location, int status = 302);
    static HttpResponse error(int status); // a short text body with the reason phrase
    static HttpResponse stall();
    static HttpResponse drop();
    static HttpResponse truncated(qint64 size, qint64 sendBytes);
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class TestHttpServerCore;

class TestHttpServer : public QObject {
public:
    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Starts listening on 127.0.0.1 (port 0 lets the system choose). False when it cannot listen.
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const;
    // "http://127.0.0.1:<port>" + path (path may carry a query).
    QString url(const QString& path) const;

    // Answers for a path (without query). A later call for the same path replaces the earlier one.
    void route(const QByteArray& path, const HttpResponse& response);
    void route(const QByteArray& path, const HttpHandler& handler);
    // The first count requests to path get failure instead of the route's answer.
    void failFirst(const QByteArray& path, int count, const HttpResponse& failure = HttpResponse::drop());
    // Requests to path without these Basic credentials get 401 with a Basic challenge.
    void requireBasicAuth(const QByteArray& path, const QByteArray& user, const QByteArray& password);
    // Answer for paths without a route (404 by default).
    void setFallback(const HttpResponse& response);

    QList<HttpRequest> requests() const;
    int requestCount(const QByteArray& path = QByteArray()) const; // all paths when empty
    HttpRequest lastRequest(const QByteArray& path = QByteArray()) const;
    int connectionCount() const;
    void clearRequests();

private:
    std::unique_ptr<TestHttpServerCore> core_;
    QThread* thread_ = nullptr;
    QObject* context_ = nullptr;
    quint16 port_ = 0;
};

} // namespace kvtest
