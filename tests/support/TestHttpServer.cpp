/*
 * Runs a small HTTP server on a thread of its own, with answers scripted by the test. The test
 * thread fills a table of routes; the server thread accepts sockets, buffers a request until it is
 * complete, records it, looks up the answer and sends it in pieces as the socket drains. Routes,
 * records, fallback and connection count are shared by both threads under the core's mutex, while
 * sockets and connections belong to the server thread alone. start() must succeed before url() is
 * of use, and after stop() the server can be started again with its routes kept.
 */
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cstring>

namespace kvtest {

namespace {

void addHeader(HeaderList& headers, const QByteArray& name, const QByteArray& value)
{
    headers.append(qMakePair(name, value));
}

QByteArray headerValue(const HeaderList& headers, const QByteArray& name)
{
    // Names match without regard to case, and of repeated headers the first wins. An absent header
    // gives an empty value, just like one that is present without a value.
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

// The pattern repeats every 65521 bytes: a prime, so no power-of-two block lines up with it.
constexpr int kPatternPeriod = 65521;

const QByteArray& patternTable()
{
    // A function-local static is built once even when two threads arrive together, which matters
    // because the test thread and the server thread can both ask for the pattern.
    static const QByteArray table = [] {
        QByteArray t(kPatternPeriod, Qt::Uninitialized);
        // The xorshift steps below need a start other than zero, since zero maps to itself and
        // would fill the table with zeros. The fixed start gives the same bytes in every run.
        quint32 x = 2463534242u;
        for (int i = 0; i < kPatternPeriod; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            t[i] = char(x >> 24);
        }
        return t;
    }();
    return table;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // An unlisted status still gets a phrase, so the status line keeps its three parts.
    default: return "Status";
    }
}

// Splits "a=1; name=\"x\"; filename=\"y\"" style parameters; quoted values lose their quotes.
QByteArray dispositionParameter(const QByteArray& value, const QByteArray& key, bool* found)
{
    *found = false;
    int i = 0;
    const int n = value.size();
    while (i < n) {
        while (i < n && (value[i] == ' ' || value[i] == ';'))
            ++i;
        int keyStart = i;
        while (i < n && value[i] != '=' && value[i] != ';')
            ++i;
        const QByteArray k = value.mid(keyStart, i - keyStart).trimmed();
        QByteArray v;
        if (i < n && value[i] == '=') {
            ++i;
            // Inside quotes a semicolon is part of the value, so filename="a;b" gives a;b. A
            // backslash makes the next character literal: "a\"b" gives a"b.
            if (i < n && value[i] == '"') {
                ++i;
                while (i < n && value[i] != '"') {
                    if (value[i] == '\\' && i + 1 < n)
                        ++i;
                    v += value[i];
                    ++i;
                }
                ++i; // closing quote
            } else {
                int vs = i;
                while (i < n && value[i] != ';')
                    ++i;
                v = value.mid(vs, i - vs).trimmed();
            }
        }
        // A piece without "=" counts as a key with an empty value. In form-data; name="x" the
        // first round yields form-data and is passed over, the second yields name with the value
        // x.
        if (k.compare(key, Qt::CaseInsensitive) == 0) {
            *found = true;
            return v;
        }
    }
    return QByteArray();
}

// The body is sent in pieces of this size, a few queued at a time.
constexpr qint64 kPiece = 1024 * 1024;

// What one path does. The failure count, the login and the answer are set independently, and
// answerFor() looks at them in that order.
struct RouteEntry {
    bool hasResponse = false;
    HttpResponse response;
    HttpHandler handler;
    int failRemaining = 0;
    HttpResponse failure;
    QByteArray authUser;
    QByteArray authPassword;
    bool needsAuth = false;
};

} // namespace

QByteArray HttpRequest::header(const QByteArray& name) const
{
    return headerValue(headers, name);
}

QByteArray MultipartPart::header(const QByteArray& name) const
{
    return headerValue(headers, name);
}

// Gives the parts in body order. A type that is not multipart, a missing boundary or a body that
// breaks the format gives an empty list, even when earlier parts had been read.
QList<MultipartPart> parseMultipart(const HttpRequest& request)
{
    QList<MultipartPart> parts;
    const QByteArray type = request.header("Content-Type");
    if (!type.toLower().startsWith("multipart/"))
        return parts;
    bool found = false;
    const QByteArray boundary = dispositionParameter(type.mid(type.indexOf(';') + 1), "boundary", &found);
    if (!found || boundary.isEmpty())
        return parts;
    const QByteArray delimiter = "--" + boundary;
    const QByteArray& body = request.body;
    // Text before the first delimiter is skipped, as it belongs to no part.
    int pos = body.indexOf(delimiter);
    if (pos < 0)
        return parts;
    pos += delimiter.size();
    while (true) {
        if (body.mid(pos, 2) == "--")
            return parts; // closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            return QList<MultipartPart>();
        pos += 2;
        const int headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            return QList<MultipartPart>();
        MultipartPart part;
        const QList<QByteArray> lines = body.mid(pos, headerEnd - pos).split('\n');
        for (QByteArray line : lines) {
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            const int colon = line.indexOf(':');
            if (colon <= 0)
                return QList<MultipartPart>();
            addHeader(part.headers, line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        const int next = body.indexOf("\r\n" + delimiter, headerEnd + 4);
        if (next < 0)
            return QList<MultipartPart>();
        // The line break before a delimiter belongs to the delimiter, not to the part. With
        // headerEnd 50 and next 57 the body starts at 54 and is 57 - 50 - 4 = 3 bytes long.
        part.body = body.mid(headerEnd + 4, next - headerEnd - 4);
        part.contentDisposition = part.header("Content-Disposition");
        bool has = false;
        part.name = dispositionParameter(part.contentDisposition, "name", &has);
        // hasFileName tells an upload with an empty file name from a plain form field that has no
        // filename at all.
        part.fileName = dispositionParameter(part.contentDisposition, "filename", &part.hasFileName);
        parts.append(part);
        // Now just behind the delimiter, where the loop expects either "--" for the end or a line
        // break and a further part.
        pos = next + 2 + delimiter.size();
    }
}

char patternByte(qint64 offset)
{
    return patternTable().at(int(offset % kPatternPeriod));
}

// Lets a test work out the expected bytes of any slice of a generated body. The length has to fit
// an int, as it sizes a QByteArray.
QByteArray patternBytes(qint64 offset, qint64 length)
{
    QByteArray out(int(length), Qt::Uninitialized);
    const QByteArray& table = patternTable();
    qint64 done = 0;
    while (done < length) {
        const int start = int((offset + done) % kPatternPeriod);
        // Copies up to the end of the table, then wraps. For offset 65520 and length 10 the first
        // round copies 1 byte from 65520, the second 9 bytes from 0.
        const int n = int(qMin<qint64>(kPatternPeriod - start, length - done));
        std::memcpy(out.data() + done, table.constData() + start, size_t(n));
        done += n;
    }
    return out;
}

HttpResponse HttpResponse::text(const QByteArray& body, int status, const QByteArray& contentType)
{
    HttpResponse r;
    r.status = status;
    r.body = body;
    addHeader(r.headers, "Content-Type", contentType);
    return r;
}

HttpResponse HttpResponse::json(const QByteArray& body, int status)
{
    return text(body, status, "application/json");
}

// The path is only stored here. The file is opened when the answer is sent, so its content at that
// moment counts, and one that cannot be opened becomes a 404.
HttpResponse HttpResponse::file(const QString& path, const QByteArray& contentType)
{
    HttpResponse r;
    r.filePath = path;
    addHeader(r.headers, "Content-Type", contentType);
    return r;
}

HttpResponse HttpResponse::generated(qint64 size)
{
    HttpResponse r;
    // A size of 0 or more selects the generated body. Its bytes are made piece by piece while
    // sending, so a large size costs little memory.
    r.generatedSize = size;
    addHeader(r.headers, "Content-Type", "application/octet-stream");
    return r;
}

HttpResponse HttpResponse::redirect(const QByteArray& location, int status)
{
    HttpResponse r = text("moved", status);
    addHeader(r.headers, "Location", location);
    return r;
}

HttpResponse HttpResponse::error(int status)
{
    return text(reasonPhrase(status), status);
}

HttpResponse HttpResponse::stall()
{
    HttpResponse r;
    r.action = Action::Stall;
    return r;
}

HttpResponse HttpResponse::drop()
{
    HttpResponse r;
    r.action = Action::Drop;
    return r;
}

// Announces more than it sends: truncated(1000, 400) has a Content-Length of 1000, but the
// connection closes after 400 body bytes.
HttpResponse HttpResponse::truncated(qint64 size, qint64 sendBytes)
{
    HttpResponse r = generated(size);
    r.action = Action::Truncate;
    r.truncateAfter = sendBytes;
    return r;
}

// ---------------------------------------------------------------------------------------------
// Server side, all on the server thread.

class TestHttpServerCore;

// Serves one socket, one request at a time. Bytes that arrive during an answer wait in buffer_ and
// are parsed once it has gone out. The objects's callbacks are tied to the socket, and the core
// owns and deletes it.
class Connection {
public:
    Connection(TestHttpServerCore* core, QTcpSocket* socket, int serial);
    ~Connection();

private:
    void onReadyRead();
    void parse();
    void respond(const HttpResponse& response, bool keepAlive, bool headOnly);
    void startBody();
    void pump();
    void finishResponse();
    bool nextChunk(qint64 max, QByteArray* out);

    TestHttpServerCore* core_;
    QTcpSocket* socket_;
    int serial_;
    QByteArray buffer_;
    bool busy_ = false;    // a response is being sent
    // Once set it stays set: no further request is parsed on this connection. It covers a stalled
    // answer, a dropped one and a connection that is closing.
    bool stalled_ = false;
    // "100 Continue" has gone out for the request now being collected. Needed because parse()
    // starts again from the first header whenever more bytes arrive.
    bool continued_ = false;

    // the response being sent
    HttpResponse current_;
    bool keepAlive_ = true;
    // bodySize_ is what Content-Length announces, limit_ what will really be sent, and sent_ how
    // far that has got. The first two differ for HEAD requests and truncated answers.
    qint64 bodySize_ = 0;
    qint64 sent_ = 0;
    qint64 limit_ = 0;
    std::unique_ptr<QFile> file_;
    QTimer* slowTimer_ = nullptr;
    QTimer* delayTimer_ = nullptr; // a reply whose body starts late
};

class TestHttpServerCore {
public:
    TestHttpServerCore() = default;

    quint16 listen(quint16 port)
    {
        // Created here and not in the constructor, because listen() runs on the server thread and
        // the socket has to belong to the thread that handles its events.
        server_ = new QTcpServer();
        QObject::connect(server_, &QTcpServer::newConnection, server_, [this] { acceptAll(); });
        // Listens on the loopback address only. Port 0 lets the system choose a free port, and a
        // return value of 0 means failure.
        if (!server_->listen(QHostAddress::LocalHost, port)) {
            delete server_;
            server_ = nullptr;
            return 0;
        }
        return server_->serverPort();
    }

    void shutdown()
    {
        const auto conns = connections_;
        connections_.clear();
        for (auto it = conns.begin(); it != conns.end(); ++it)
            delete it.value();
        // Comes after the connections: the accepted sockets are children of the server and would
        // be deleted with it, while a connection's destructor still uses its socket.
        delete server_;
        server_ = nullptr;
    }

    void acceptAll()
    {
        while (server_ && server_->hasPendingConnections()) {
            QTcpSocket* socket = server_->nextPendingConnection();
            int serial;
            {
                QMutexLocker lock(&mutex);
                serial = ++connectionSerial;
            }
            auto* conn = new Connection(this, socket, serial);
            connections_.insert(socket, conn);
        }
    }

    void connectionClosed(QTcpSocket* socket)
    {
        Connection* conn = connections_.take(socket);
        delete conn;
    }

    // Records the request and picks the answer.
    HttpResponse answerFor(const HttpRequest& request)
    {
        HttpHandler handler;
        HttpResponse response;
        {
            QMutexLocker lock(&mutex);
            // Recorded before an answer is chosen, so scripted failures and refused logins show up
            // in requestCount() too.
            records.append(request);
            auto it = routes.find(request.path);
            if (it == routes.end())
                return fallback;
            RouteEntry& entry = it.value();
            // Failures come before the login check. With a count of 2 the first two requests get
            // the failure, whatever they carry, and the third goes on below.
            if (entry.failRemaining > 0) {
                --entry.failRemaining;
                return entry.failure;
            }
            if (entry.needsAuth) {
                const QByteArray expected =
                    "Basic " + (entry.authUser + ':' + entry.authPassword).toBase64();
                if (request.header("Authorization") != expected) {
                    HttpResponse challenge = HttpResponse::error(401);
                    addHeader(challenge.headers, "WWW-Authenticate", "Basic realm=\"korvanta-test\"");
                    return challenge;
                }
            }
            if (entry.handler)
                handler = entry.handler;
            else if (entry.hasResponse)
                return entry.response;
            else
                return fallback;
        }
        // Called on the server thread after the lock is released. The handler was copied, so it
        // may itself call route() or requests() without waiting for a mutex its own thread holds.
        return handler(request);
    }

    QMutex mutex;
    QHash<QByteArray, RouteEntry> routes;
    QList<HttpRequest> records;
    HttpResponse fallback = HttpResponse::error(404);
    int connectionSerial = 0;

private:
    QTcpServer* server_ = nullptr;
    QHash<QTcpSocket*, Connection*> connections_;
};

Connection::Connection(TestHttpServerCore* core, QTcpSocket* socket, int serial)
    : core_(core), socket_(socket), serial_(serial)
{
    // Answers go out when written: a kept-alive client would otherwise wait for its own delayed
    // acknowledgement before the last piece of a reply arrived.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { onReadyRead(); });
    QObject::connect(socket_, &QTcpSocket::bytesWritten, socket_, [this] { pump(); });
    QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [this] {
        QTcpSocket* s = socket_;
        // Deleting the connection from inside the socket's own signal is not safe; defer it.
        QTimer::singleShot(0, s, [core = core_, s] { core->connectionClosed(s); });
    });
    // Bytes that came in before the signals were connected have already been announced, so they
    // are fetched here or the request could wait for a signal that does not come.
    if (socket_->bytesAvailable() > 0)
        onReadyRead();
}

Connection::~Connection()
{
    // The timers call back into this connection; the socket (their parent) outlives it until its
    // deferred delete, so they go first.
    delete slowTimer_;
    delete delayTimer_;
    // Cut the signals before aborting, because abort() would emit disconnected and call back into
    // an object that is being destroyed.
    socket_->disconnect();
    socket_->abort();
    socket_->deleteLater();
}

void Connection::onReadyRead()
{
    // Read even while an answer is running; finishResponse() takes up what has gathered in the
    // buffer.
    buffer_ += socket_->readAll();
    if (!busy_ && !stalled_)
        parse();
}

void Connection::parse()
{
    while (!busy_ && !stalled_) {
        // Nothing leaves the buffer until the request is complete. Each return that waits for more
        // bytes therefore leads to a fresh parse from the start of the request.
        const int headerEnd = buffer_.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer_.left(headerEnd).split('\n');
        HttpRequest request;
        request.connection = serial_;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() < 3) {
            socket_->abort();
            return;
        }
        request.method = first[0];
        request.target = first[1];
        const QByteArray version = first[2];
        // For "/a?x=1" the path is "/a", the query "x=1", and target keeps the whole text. Routes
        // are looked up by path alone.
        const int q = request.target.indexOf('?');
        request.path = q < 0 ? request.target : request.target.left(q);
        request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                addHeader(request.headers, line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        const int bodyStart = headerEnd + 4;
        const bool chunked = request.header("Transfer-Encoding").toLower().contains("chunked");
        // Has to be sent before the wait for the body, because a client that asks for this may
        // hold the body back until it sees the reply.
        if (!continued_ && request.header("Expect").toLower() == "100-continue") {
            continued_ = true;
            socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        int consumed = 0;
        if (chunked) {
            int pos = bodyStart;
            QByteArray body;
            while (true) {
                const int lineEnd = buffer_.indexOf("\r\n", pos);
                if (lineEnd < 0)
                    return; // wait for more
                bool ok = false;
                // Chunk sizes are hexadecimal and may carry an extension after a semicolon: "1A;x"
                // means 26 bytes.
                const qint64 size = buffer_.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
                if (!ok) {
                    socket_->abort();
                    return;
                }
                if (size == 0) {
                    const int trailerEnd = buffer_.indexOf("\r\n", lineEnd + 2);
                    if (trailerEnd < 0)
                        return;
                    consumed = trailerEnd + 2;
                    break;
                }
                // A chunk counts only when its data and the line break behind it are there. For
                // "5" at position 0, lineEnd is 1, so 1 + 2 + 5 + 2 = 10 bytes are needed and the
                // next size line starts at 10.
                if (buffer_.size() < lineEnd + 2 + size + 2)
                    return;
                body += buffer_.mid(lineEnd + 2, int(size));
                pos = lineEnd + 2 + int(size) + 2;
            }
            request.body = body;
        } else {
            // A missing Content-Length reads as 0, so the request is complete right after its
            // headers.
            const qint64 length = request.header("Content-Length").toLongLong();
            if (buffer_.size() - bodyStart < length)
                return; // wait for the whole body
            request.body = buffer_.mid(bodyStart, int(length));
            consumed = bodyStart + int(length);
        }
        // Removes this request only. What follows is the start of the next one, sent by a client
        // that did not wait for its answer.
        buffer_.remove(0, consumed);
        continued_ = false;

        // HTTP/1.1 keeps the connection unless told to close it; for other versions it closes
        // unless keep-alive is asked for.
        const bool keepAlive = version == "HTTP/1.1"
            ? request.header("Connection").toLower() != "close"
            : request.header("Connection").toLower() == "keep-alive";
        const HttpResponse response = core_->answerFor(request);
        respond(response, keepAlive, request.method == "HEAD");
    }
}

void Connection::respond(const HttpResponse& response, bool keepAlive, bool headOnly)
{
    switch (response.action) {
    case HttpResponse::Action::Stall:
        // Nothing is written and the socket stays open, so the client waits until its own timeout
        // or until the server stops.
        stalled_ = true;
        return;
    case HttpResponse::Action::Drop:
        stalled_ = true;
        socket_->abort();
        return;
    default:
        break;
    }
    busy_ = true;
    current_ = response;
    // Only a plain answer can keep the connection. After a truncated one the client would take the
    // next reply for the missing body bytes.
    keepAlive_ = keepAlive && response.action == HttpResponse::Action::Answer;
    sent_ = 0;
    file_.reset();
    if (!response.filePath.isEmpty()) {
        file_ = std::make_unique<QFile>(response.filePath);
        if (!file_->open(QIODevice::ReadOnly)) {
            file_.reset();
            current_ = HttpResponse::error(404);
        }
    }
    if (file_)
        bodySize_ = file_->size();
    else if (current_.generatedSize >= 0)
        bodySize_ = current_.generatedSize;
    else
        bodySize_ = current_.body.size();
    // A HEAD answer announces the full length but sends no body.
    limit_ = headOnly ? 0 : bodySize_;
    if (current_.action == HttpResponse::Action::Truncate)
        limit_ = qMin(limit_, current_.truncateAfter);

    // The status line and headers are held back as well, since startBody() writes them. busy_ is
    // already set, so later requests wait their turn.
    if (current_.delayMs > 0) {
        delayTimer_ = new QTimer(socket_);
        delayTimer_->setSingleShot(true);
        QObject::connect(delayTimer_, &QTimer::timeout, socket_, [this] {
            delayTimer_->deleteLater();
            delayTimer_ = nullptr;
            startBody();
        });
        delayTimer_->start(current_.delayMs);
    } else
        startBody();
}

void Connection::startBody()
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(current_.status) + ' ' + reasonPhrase(current_.status) + "\r\n";
    for (const auto& h : current_.headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "Content-Length: " + QByteArray::number(bodySize_) + "\r\n";
    head += keepAlive_ ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    // Slow sending needs both values above 0. The head goes at once, then one piece per tick: 10
    // bytes in pieces of 4 go out as 4, 4 and 2, and the third tick ends the timer.
    if (current_.chunkBytes > 0 && current_.chunkIntervalMs > 0) {
        socket_->write(head);
        slowTimer_ = new QTimer(socket_);
        slowTimer_->setInterval(current_.chunkIntervalMs);
        QObject::connect(slowTimer_, &QTimer::timeout, socket_, [this] {
            QByteArray piece;
            if (nextChunk(current_.chunkBytes, &piece))
                socket_->write(piece);
            if (sent_ >= limit_) {
                slowTimer_->stop();
                slowTimer_->deleteLater();
                slowTimer_ = nullptr;
                // With bytes still queued, the next bytesWritten signal ends the answer through
                // pump(). With none queued no such signal may come, so it ends here.
                if (socket_->bytesToWrite() == 0)
                    finishResponse();
            }
        });
        slowTimer_->start();
        return;
    }
    // The head and the first piece of the body in one write.
    QByteArray piece;
    if (nextChunk(kPiece, &piece))
        head += piece;
    socket_->write(head);
    pump();
}

bool Connection::nextChunk(qint64 max, QByteArray* out)
{
    const qint64 n = qMin(max, limit_ - sent_);
    if (n <= 0)
        return false;
    if (file_)
        *out = file_->read(n);
    else if (current_.generatedSize >= 0)
        *out = patternBytes(sent_, n);
    else
        *out = current_.body.mid(int(sent_), int(n));
    if (out->isEmpty())
        return false;
    // Advances by what was really read, as a file may return fewer bytes than asked for.
    sent_ += out->size();
    return true;
}

void Connection::pump()
{
    // Called for every bytesWritten signal, also after "100 Continue", when no answer is running.
    // During slow sending the timer alone decides when the next piece goes.
    if (!busy_ || slowTimer_)
        return;
    constexpr qint64 kHighWater = 4 * 1024 * 1024;
    // Adds a 1 MiB piece while less than 4 MiB is queued, so the queue stays below 5 MiB however
    // large the body is.
    while (sent_ < limit_ && socket_->bytesToWrite() < kHighWater) {
        QByteArray piece;
        if (!nextChunk(kPiece, &piece)) {
            limit_ = sent_; // a file that shrank: end what we have
            break;
        }
        socket_->write(piece);
    }
    if (sent_ >= limit_ && socket_->bytesToWrite() == 0)
        finishResponse();
}

void Connection::finishResponse()
{
    if (!busy_)
        return;
    busy_ = false;
    file_.reset();
    if (!keepAlive_) {
        stalled_ = true;
        if (current_.action == HttpResponse::Action::Truncate) {
            // Close a moment later, once the client is reading the body: a close that arrives
            // while the client still waits for the answer makes it resend on its own.
            QTimer::singleShot(100, socket_, [s = socket_] { s->disconnectFromHost(); });
        } else {
            socket_->disconnectFromHost();
        }
        return;
    }
    // Posted and not called directly, since parse() may still be further up the call stack when a
    // short answer finishes at once.
    if (!buffer_.isEmpty())
        QTimer::singleShot(0, socket_, [this] { parse(); });
}

// ---------------------------------------------------------------------------------------------

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent), core_(new TestHttpServerCore) {}

TestHttpServer::~TestHttpServer()
{
    stop();
}

bool TestHttpServer::start(quint16 port)
{
    // A start that failed leaves its thread in place, so further calls return false until stop()
    // has been called.
    if (thread_)
        return port_ != 0;
    thread_ = new QThread();
    thread_->setObjectName(QStringLiteral("TestHttpServer"));
    // Calls into the server thread are queued to this object, which lives there.
    context_ = new QObject();
    context_->moveToThread(thread_);
    thread_->start();
    quint16 result = 0;
    TestHttpServerCore* core = core_.get();
    // Waits until the server thread has run the call, so the reference to the local result stays
    // valid and the port is known on return.
    QMetaObject::invokeMethod(context_, [core, port, &result] { result = core->listen(port); },
                              Qt::BlockingQueuedConnection);
    port_ = result;
    return port_ != 0;
}

void TestHttpServer::stop()
{
    // A repeated call does nothing, so the destructor can follow an explicit stop().
    if (!thread_)
        return;
    TestHttpServerCore* core = core_.get();
    QMetaObject::invokeMethod(context_, [core] {
        core->shutdown();
        // Run the deferred socket deletions before the thread ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete context_; // its thread has ended, so no event can reach it any more
    context_ = nullptr;
    delete thread_;
    thread_ = nullptr;
    port_ = 0;
}

quint16 TestHttpServer::port() const
{
    return port_;
}

QString TestHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

void TestHttpServer::route(const QByteArray& path, const HttpResponse& response)
{
    QMutexLocker lock(&core_->mutex);
    // Creates the entry when the path is new, so failFirst() and requireBasicAuth() may come
    // before or after route(). Setting an answer leaves a failure count or login in place.
    RouteEntry& e = core_->routes[path];
    e.hasResponse = true;
    e.response = response;
    e.handler = nullptr;
}

void TestHttpServer::route(const QByteArray& path, const HttpHandler& handler)
{
    QMutexLocker lock(&core_->mutex);
    RouteEntry& e = core_->routes[path];
    e.hasResponse = false;
    e.handler = handler;
}

void TestHttpServer::failFirst(const QByteArray& path, int count, const HttpResponse& failure)
{
    QMutexLocker lock(&core_->mutex);
    RouteEntry& e = core_->routes[path];
    // Replaces what is left of an earlier count; the two are not added up.
    e.failRemaining = count;
    e.failure = failure;
}

void TestHttpServer::requireBasicAuth(const QByteArray& path, const QByteArray& user, const QByteArray& password)
{
    QMutexLocker lock(&core_->mutex);
    RouteEntry& e = core_->routes[path];
    e.needsAuth = true;
    e.authUser = user;
    e.authPassword = password;
}

void TestHttpServer::setFallback(const HttpResponse& response)
{
    QMutexLocker lock(&core_->mutex);
    core_->fallback = response;
}

QList<HttpRequest> TestHttpServer::requests() const
{
    QMutexLocker lock(&core_->mutex);
    return core_->records;
}

int TestHttpServer::requestCount(const QByteArray& path) const
{
    QMutexLocker lock(&core_->mutex);
    if (path.isEmpty())
        return core_->records.size();
    int n = 0;
    for (const auto& r : core_->records)
        n += r.path == path ? 1 : 0;
    return n;
}

HttpRequest TestHttpServer::lastRequest(const QByteArray& path) const
{
    QMutexLocker lock(&core_->mutex);
    // Searches from the newest record back. An empty path matches any request, and no match gives
    // a default-constructed request.
    for (int i = core_->records.size() - 1; i >= 0; --i) {
        if (path.isEmpty() || core_->records[i].path == path)
            return core_->records[i];
    }
    return HttpRequest();
}

int TestHttpServer::connectionCount() const
{
    QMutexLocker lock(&core_->mutex);
    // Counts the connections accepted since this object was made; clearRequests() and stop() do
    // not reset it. Two requests with a count of 1 show that the client reused its connection.
    return core_->connectionSerial;
}

void TestHttpServer::clearRequests()
{
    QMutexLocker lock(&core_->mutex);
    core_->records.clear();
}

} // namespace kvtest
