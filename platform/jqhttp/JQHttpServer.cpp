#include "JQHttpServer.h"

#include "LoopbackPeer.h"

#include <QAtomicInt>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace JQHttpServer {
namespace detail {

class Connection;

// What a session shares with its connection: cleared by the connection when it goes away, so a late
// reply from a handler thread finds nothing to write to instead of a deleted object.
struct SessionLink {
    QMutex mutex;
    Connection* connection = nullptr;
    // The connection's socket while an answer may be written to it at once from the answering
    // thread (nothing of the connection's own is waiting to go out); -1 otherwise. Cleared, with
    // connection, before the socket is closed, so it never names a descriptor reused by another.
    qintptr descriptor = -1;
    QAtomicInt answered{0};
};

namespace {

constexpr int kMaxHeaderBytes = 64 * 1024;
constexpr qint64 kFileChunkBytes = 256 * 1024;
constexpr qint64 kMaxPendingBytes = 1024 * 1024;
// A loopback port is open to every user of the machine: connections are capped per peer user and
// in all, and one that does not bring its request along is dropped within seconds.
constexpr int kMaxConnections = 128;
constexpr int kMaxConnectionsPerPeer = 32;
constexpr int kRequestIdleMs = 5000;
constexpr int kAcceptRetryMs = 200;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return status >= 200 && status < 300 ? "OK" : "Error";
    }
}

QByteArray headBytes(int status, const QByteArray& contentType, qint64 length)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

}  // namespace

// One client connection on the network thread: reads one request, hands it out as a Session, writes
// the reply (streaming files) and closes.
class Connection : public QObject {
public:
    // sameUser: the peer runs as this program's user (others are answered 403).
    Connection(Listener* listener, qintptr descriptor, int timeoutMs, qint64 peerUid, bool sameUser);
    ~Connection() override;

    qint64 peerUid() const { return peerUid_; }

    void sendBytes(int status, const QByteArray& contentType, const QByteArray& body);
    // The rest of a reply message whose first sent bytes went out straight from the answering
    // thread (sent -1: writing them failed, the connection ends).
    void sendRest(const QByteArray& message, qint64 sent);
    void sendFile(int status, const QByteArray& contentType, const QString& path);

private:
    void onReadyRead();
    bool parseHead();
    bool refusedCaller();
    void requestComplete();
    void refuse(int status);
    void pump();
    void unlink();
    void finish();

    Listener* listener_;
    QTcpSocket* socket_;
    QTimer timer_;
    int timeoutMs_;
    qint64 peerUid_;
    bool sameUser_;
    QByteArray buffer_;
    bool headDone_ = false;
    bool handedOut_ = false;
    bool replying_ = false;
    qint64 contentLength_ = 0;
    QString method_;
    QString url_;
    QMap<QString, QString> header_;
    std::shared_ptr<SessionLink> link_;
    QPointer<Session> session_;
    std::unique_ptr<QFile> file_;
};

// The listening socket and the handler threads' dispatch, on the network thread.
class Listener : public QTcpServer {
public:
    // contexts: one object on each handler thread, owned by the caller.
    explicit Listener(const QList<QObject*>& contexts) : contexts_(contexts)
    {
        for (int i = 0; i < contexts_.size(); ++i)
            busy_.append(std::make_shared<QAtomicInt>(0));
        // Qt stops accepting on an error such as running out of descriptors; accepting resumes
        // shortly, so the server does not stay deaf once the descriptors are back.
        connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
            qWarning() << "JQHttpServer: accepting failed" << error << "- accepting again shortly";
            QTimer::singleShot(kAcceptRetryMs, this, [this] {
                if (isListening())
                    resumeAccepting();
            });
        });
    }

    void setCallback(const std::function<void(const QPointer<Session>&)>& callback)
    {
        QMutexLocker lock(&callbackMutex_);
        callback_ = callback;
    }
    void setTimeout(int timeoutMs) { timeoutMs_ = timeoutMs; }

    void abortConnections()
    {
        const QList<Connection*> open = connections_;
        connections_.clear();
        perPeer_.clear();
        qDeleteAll(open);
    }
    void forget(Connection* connection)
    {
        if (connections_.removeOne(connection) && --perPeer_[connection->peerUid()] <= 0)
            perPeer_.remove(connection->peerUid());
    }

    // Hands a complete request to the least busy handler thread.
    Session* dispatch(const std::shared_ptr<SessionLink>& link, const QString& method, const QString& url,
                      const QMap<QString, QString>& header, const QByteArray& body)
    {
        std::function<void(const QPointer<Session>&)> callback;
        {
            QMutexLocker lock(&callbackMutex_);
            callback = callback_;
        }
        if (contexts_.isEmpty()) {
            // No handler threads: the callback runs here, on the network thread.
            auto* session = new Session(link, method, url, header, body);
            if (callback)
                callback(QPointer<Session>(session));
            return session;
        }
        int chosen = 0;
        for (int i = 1; i < busy_.size(); ++i) {
            if (busy_.at(i)->loadAcquire() < busy_.at(chosen)->loadAcquire())
                chosen = i;
        }
        auto* session = new Session(link, method, url, header, body);
        session->moveToThread(contexts_.at(chosen)->thread());
        std::shared_ptr<QAtomicInt> busy = busy_.at(chosen);
        busy->ref();
        QPointer<Session> pointer(session);
        QMetaObject::invokeMethod(contexts_.at(chosen), [callback, pointer, busy] {
            if (callback && pointer)
                callback(pointer);
            busy->deref();
        }, Qt::QueuedConnection);
        return session;
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        const qint64 uid = peers_.peerUid(descriptor);
        if (connections_.size() >= kMaxConnections || perPeer_.value(uid) >= kMaxConnectionsPerPeer) {
            if (refusedInRow_++ % 1000 == 0)
                qWarning() << "JQHttpServer: too many connections, closing one of user" << uid << "at once";
            ::close(int(descriptor));
            return;
        }
        refusedInRow_ = 0;
        ++perPeer_[uid];
        connections_.append(new Connection(this, descriptor, timeoutMs_, uid, uid >= 0 && uid == qint64(geteuid())));
    }

private:
    QMutex callbackMutex_;
    std::function<void(const QPointer<Session>&)> callback_;
    QList<QObject*> contexts_;
    QList<std::shared_ptr<QAtomicInt>> busy_;
    QList<Connection*> connections_;
    QHash<qint64, int> perPeer_;
    LoopbackPeers peers_;
    int refusedInRow_ = 0;
    int timeoutMs_ = 30000;
};

Connection::Connection(Listener* listener, qintptr descriptor, int timeoutMs, qint64 peerUid, bool sameUser)
    : listener_(listener),
      socket_(new QTcpSocket(this)),
      timeoutMs_(timeoutMs),
      peerUid_(peerUid),
      sameUser_(sameUser),
      link_(std::make_shared<SessionLink>())
{
    link_->connection = this;
    socket_->setSocketDescriptor(descriptor);
    // Replies go out as soon as they are written, never held back for the peer's acknowledgement.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] { pump(); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { finish(); });
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { finish(); });
    // Until the request is in, each pause may last a few seconds; then the session's time-out holds.
    timer_.start(qMin(timeoutMs_, kRequestIdleMs));
    if (socket_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, [this] { onReadyRead(); }, Qt::QueuedConnection);
}

Connection::~Connection()
{
    listener_->forget(this);
    unlink();
    if (session_)
        session_->deleteLater();
}

// From here on no answer reaches this connection.
void Connection::unlink()
{
    if (SessionLink* link = link_.get()) {
        QMutexLocker lock(&link->mutex);
        link->connection = nullptr;
        link->descriptor = -1;
        link->answered.storeRelease(1);
    }
}

void Connection::finish()
{
    unlink();
    socket_->abort();
    deleteLater();
}

void Connection::onReadyRead()
{
    if (handedOut_ || replying_) {
        // One request a connection: anything after it is not read.
        socket_->read(socket_->bytesAvailable());
        return;
    }
    buffer_ += socket_->readAll();
    timer_.start(qMin(timeoutMs_, kRequestIdleMs));
    if (!headDone_) {
        if (!parseHead())
            return;
    }
    if (headDone_ && buffer_.size() >= contentLength_)
        requestComplete();
}

bool Connection::parseHead()
{
    const int end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer_.size() > kMaxHeaderBytes)
            refuse(431);
        return false;
    }
    if (end > kMaxHeaderBytes) {
        refuse(431);
        return false;
    }
    const QByteArray head = buffer_.left(end);
    // A CR or LF on its own lets a client smuggle a header line past whoever reads the request next.
    for (int i = 0; i < head.size(); ++i) {
        if ((head.at(i) == '\n' && (i == 0 || head.at(i - 1) != '\r')) ||
            (head.at(i) == '\r' && (i + 1 == head.size() || head.at(i + 1) != '\n'))) {
            refuse(400);
            return false;
        }
    }
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    if (request.size() != 3 || request.at(0).isEmpty() || !request.at(2).startsWith("HTTP/")) {
        refuse(400);
        return false;
    }
    method_ = QString::fromLatin1(request.at(0));
    url_ = QString::fromUtf8(request.at(1));
    bool chunked = false;
    bool expectContinue = false;
    contentLength_ = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        const QString key = QString::fromLatin1(name);
        if (header_.contains(key))
            header_[key] += QStringLiteral(", ") + QString::fromUtf8(value);
        else
            header_.insert(key, QString::fromUtf8(value));
        const QByteArray lower = name.toLower();
        if (lower == "content-length") {
            bool ok = false;
            contentLength_ = value.toLongLong(&ok);
            if (!ok || contentLength_ < 0) {
                refuse(400);
                return false;
            }
        } else if (lower == "transfer-encoding" && value.toLower() != "identity") {
            chunked = true;
        } else if (lower == "expect" && value.toLower() == "100-continue") {
            expectContinue = true;
        }
    }
    if (refusedCaller())
        return false;
    if (chunked) {
        refuse(501);
        return false;
    }
    if (contentLength_ > TcpServerManage::kMaxBodyBytes) {
        refuse(413);
        return false;
    }
    buffer_.remove(0, end + 4);
    buffer_.reserve(int(contentLength_));
    headDone_ = true;
    if (expectContinue && buffer_.size() < contentLength_)
        socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
    return true;
}

// A loopback port is reachable by every local user and, through a name that a site rebinds to
// 127.0.0.1, by any page: only this user's programs, asking for this server by a loopback name, are
// answered. A request without Host comes from no browser and stands.
bool Connection::refusedCaller()
{
    if (!sameUser_) {
        qWarning() << "JQHttpServer: refused a connection of another user" << peerUid_;
        refuse(403);
        return true;
    }
    QString host;
    for (auto it = header_.cbegin(); it != header_.cend(); ++it) {
        if (it.key().compare(QLatin1String("host"), Qt::CaseInsensitive) == 0)
            host = it.value().toLower();
    }
    if (host.isNull())
        return false;
    const QString port = QLatin1Char(':') + QString::number(socket_->localPort());
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (host == QLatin1String(name) + port)
            return false;
    }
    qWarning() << "JQHttpServer: refused a request for host" << host.left(100);
    refuse(403);
    return true;
}

void Connection::requestComplete()
{
    handedOut_ = true;
    timer_.start(timeoutMs_);
    const QByteArray body = buffer_.left(int(contentLength_));
    buffer_.clear();
    if (socket_->bytesToWrite() == 0) {
        // The answer may go out from whichever thread gives it, without a hop through this one.
        QMutexLocker lock(&link_->mutex);
        link_->descriptor = socket_->socketDescriptor();
    }
    session_ = listener_->dispatch(link_, method_, url_, header_, body);
    if (!session_)
        refuse(503);
}

void Connection::refuse(int status)
{
    link_->answered.storeRelease(1);
    sendBytes(status, "text/plain; charset=UTF-8", reasonPhrase(status));
}

void Connection::sendBytes(int status, const QByteArray& contentType, const QByteArray& body)
{
    if (replying_)
        return;
    replying_ = true;
    socket_->write(headBytes(status, contentType, body.size()) + body);
    pump();
}

void Connection::sendRest(const QByteArray& message, qint64 sent)
{
    if (replying_)
        return;
    if (sent < 0) {
        finish();
        return;
    }
    replying_ = true;
    if (sent < message.size())
        socket_->write(message.constData() + sent, message.size() - sent);
    pump();
}

void Connection::sendFile(int status, const QByteArray& contentType, const QString& path)
{
    if (replying_)
        return;
    auto file = std::make_unique<QFile>(path);
    if (!QFileInfo(path).isFile() || !file->open(QIODevice::ReadOnly)) {
        replying_ = true;
        socket_->write(headBytes(404, "text/plain; charset=UTF-8", 9) + "Not Found");
        pump();
        return;
    }
    replying_ = true;
    // The head goes in one write with the first block: a small file is then a single segment.
    socket_->write(headBytes(status, contentType, file->size()) + file->read(kFileChunkBytes));
    file_ = std::move(file);
    pump();
}

// Keeps about a megabyte queued on the socket while a file is sent; closes once all is written.
// Each step of progress restarts the time-out, so a slow reader is cut off only when it stalls.
void Connection::pump()
{
    if (!replying_)
        return;
    if (timer_.isActive())
        timer_.start();
    while (file_ && socket_->bytesToWrite() < kMaxPendingBytes) {
        const QByteArray chunk = file_->read(kFileChunkBytes);
        if (chunk.isEmpty()) {
            file_.reset();
            break;
        }
        socket_->write(chunk);
    }
    // disconnected() follows, at once or when the peer has taken the rest, and ends the connection.
    if (!file_ && socket_->bytesToWrite() == 0)
        socket_->disconnectFromHost();
}

}  // namespace detail

Session::Session(std::shared_ptr<detail::SessionLink> link, const QString& method, const QString& url,
                 const QMap<QString, QString>& header, const QByteArray& body)
    : link_(std::move(link)), method_(method), url_(url), header_(header), body_(body)
{
}

Session::~Session() = default;

namespace {

// Writes what the socket takes at once; -1 when it fails.
qint64 sendNow(qintptr descriptor, const QByteArray& message)
{
    qint64 sent = 0;
    while (sent < message.size()) {
        const ssize_t n = ::send(int(descriptor), message.constData() + sent, size_t(message.size() - sent),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            return -1;
    }
    return sent;
}

// The answer is written on the answering thread while the mutex keeps the socket open; the
// connection's thread then sends what did not fit and closes.
void replyOnLink(detail::SessionLink* link, int status, const QByteArray& contentType, const QByteArray& body)
{
    if (!link->answered.testAndSetOrdered(0, 1))
        return;
    QMutexLocker lock(&link->mutex);
    detail::Connection* connection = link->connection;
    if (!connection)
        return;
    const QByteArray message = detail::headBytes(status, contentType, body.size()) + body;
    const qint64 sent = link->descriptor >= 0 ? sendNow(link->descriptor, message) : 0;
    QMetaObject::invokeMethod(connection, [connection, message, sent] { connection->sendRest(message, sent); },
                              Qt::QueuedConnection);
}

}  // namespace

void SessionReply::replyJsonObject(const QJsonObject& object, int httpStatusCode) const
{
    if (link_)
        replyOnLink(link_.get(), httpStatusCode, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void Session::replyBytes(int status, const QByteArray& contentType, const QByteArray& body)
{
    replyOnLink(link_.get(), status, contentType, body);
}

void Session::replyPath(int status, const QByteArray& contentType, const QString& filePath)
{
    if (!link_->answered.testAndSetOrdered(0, 1))
        return;
    QMutexLocker lock(&link_->mutex);
    if (detail::Connection* connection = link_->connection) {
        QMetaObject::invokeMethod(connection, [connection, status, contentType, filePath] {
            connection->sendFile(status, contentType, filePath);
        }, Qt::QueuedConnection);
    }
}

void Session::replyText(const QString& text, int httpStatusCode)
{
    replyBytes(httpStatusCode, "text/plain; charset=UTF-8", text.toUtf8());
}

void Session::replyImage(const QString& filePath, int httpStatusCode)
{
    QByteArray suffix = QFileInfo(filePath).suffix().toLower().toLatin1();
    QByteArray type;
    if (suffix == "pdf")
        type = "application/pdf";
    else if (suffix == "jpg")
        type = "image/jpeg";
    else if (suffix == "svg")
        type = "image/svg+xml";
    else if (suffix == "icon" || suffix == "ico")
        type = "image/x-icon";
    else
        type = "image/" + suffix;
    replyPath(httpStatusCode, type, filePath);
}

void Session::replyFile(const QString& filePath, int httpStatusCode)
{
    replyPath(httpStatusCode, "application/octet-stream", filePath);
}

void Session::replyJsonObject(const QJsonObject& object, int httpStatusCode)
{
    replyBytes(httpStatusCode, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact));
}

TcpServerManage::TcpServerManage(int handlerThreadCount)
{
    for (int i = 0; i < handlerThreadCount; ++i) {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("JQHttpHandler%1").arg(i));
        auto* context = new QObject;
        context->moveToThread(thread);
        thread->start();
        handlerThreads_.append(thread);
        handlerContexts_.append(context);
    }
    networkThread_ = new QThread;
    networkThread_->setObjectName(QStringLiteral("JQHttpNetwork"));
    listener_ = new detail::Listener(handlerContexts_);
    listener_->moveToThread(networkThread_);
    networkThread_->start();
}

TcpServerManage::~TcpServerManage()
{
    detail::Listener* listener = listener_;
    QMetaObject::invokeMethod(listener_, [listener] {
        listener->close();
        listener->abortConnections();
        delete listener;
    }, Qt::BlockingQueuedConnection);
    listener_ = nullptr;
    networkThread_->quit();
    networkThread_->wait();
    delete networkThread_;
    // Quitting a handler thread also ends a handler's nested event loop; the sessions' deferred
    // deletes run as each thread finishes.
    for (QThread* thread : handlerThreads_) {
        thread->quit();
        thread->wait();
    }
    qDeleteAll(handlerContexts_);
    qDeleteAll(handlerThreads_);
}

void TcpServerManage::setHttpAcceptedCallback(const std::function<void(const QPointer<Session>&)>& callback)
{
    listener_->setCallback(callback);
}

bool TcpServerManage::listen(const QHostAddress& address, quint16 port, int sessionTimeoutMs)
{
    bool ok = false;
    detail::Listener* listener = listener_;
    QMetaObject::invokeMethod(listener_, [listener, address, port, sessionTimeoutMs, &ok] {
        if (listener->isListening())
            listener->close();
        listener->setTimeout(sessionTimeoutMs);
        ok = listener->listen(address, port);
    }, Qt::BlockingQueuedConnection);
    return ok;
}

quint16 TcpServerManage::serverPort() const
{
    quint16 port = 0;
    detail::Listener* listener = listener_;
    QMetaObject::invokeMethod(listener_, [listener, &port] { port = listener->serverPort(); },
                              Qt::BlockingQueuedConnection);
    return port;
}

void TcpServerManage::close()
{
    detail::Listener* listener = listener_;
    QMetaObject::invokeMethod(listener_, [listener] {
        listener->close();
        listener->abortConnections();
    }, Qt::BlockingQueuedConnection);
}

}  // namespace JQHttpServer
