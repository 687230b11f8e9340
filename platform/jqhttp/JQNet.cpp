#include "JQNet.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QThreadStorage>
#include <QTimer>
#include <QUrl>

#include <QtNetwork/private/qhttpmultipart_p.h>

#include <cerrno>
#include <functional>
#include <memory>

#include <sys/socket.h>

namespace JQNet {
namespace HTTP {
namespace {

QPair<bool, QByteArray> run(const std::function<QNetworkReply*(QNetworkAccessManager&)>& send, int timeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = send(manager);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);  // a time-out never ends a request early
    bool timedOut = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
        loop.quit();
    });
    if (!reply->isFinished()) {
        timer.start(qMax(0, timeoutMs));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    const bool ok = !timedOut && reply->error() == QNetworkReply::NoError;
    const QByteArray body = reply->readAll();
    delete reply;
    return qMakePair(ok, body);
}

// The reply of a post sent by hand: interim 1xx answers skipped, the body by its length, by chunks
// or up to the close.
struct Response {
    QByteArray buffer;
    int status = 0;
    bool headDone = false;
    bool chunked = false;
    bool peerKeepsOpen = false;  // the peer keeps the connection open after this reply
    qint64 length = -1;
    qint64 bodyStart = 0;
    qint64 end = -1;  // where the reply ends in buffer, once that is known
    QByteArray body;

    // Whether the whole reply is in; closed tells that the peer has closed.
    bool parse(bool closed)
    {
        while (!headDone) {
            const int headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return false;
            const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            status = first.value(1).toInt();
            if (status >= 100 && status < 200) {
                buffer.remove(0, headEnd + 4);
                continue;
            }
            peerKeepsOpen = first.value(0) == "HTTP/1.1";
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const int colon = line.indexOf(':');
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed().toLower();
                if (name == "content-length")
                    length = value.toLongLong();
                else if (name == "transfer-encoding" && value.contains("chunked"))
                    chunked = true;
                else if (name == "connection" && value.contains("close"))
                    peerKeepsOpen = false;
                else if (name == "connection" && value.contains("keep-alive"))
                    peerKeepsOpen = peerKeepsOpen || first.value(0) == "HTTP/1.0";
            }
            bodyStart = headEnd + 4;
            headDone = true;
        }
        const QByteArray rest = buffer.mid(int(bodyStart));
        if (chunked) {
            QByteArray decoded;
            int at = 0;
            for (;;) {
                const int lineEnd = rest.indexOf("\r\n", at);
                if (lineEnd < 0)
                    return false;
                bool ok = false;
                const qint64 size = rest.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
                if (!ok)
                    return closed;
                if (size == 0) {
                    body = decoded;
                    // The trailer ends at an empty line; a reply whose end is not in yet is complete
                    // all the same, but its connection is not used again.
                    const int trailerEnd = rest.mid(lineEnd + 2, 2) == "\r\n" ? lineEnd + 2
                                                                            : rest.indexOf("\r\n\r\n", lineEnd);
                    if (trailerEnd >= 0)
                        end = bodyStart + trailerEnd + (trailerEnd == lineEnd + 2 ? 2 : 4);
                    return true;
                }
                if (rest.size() < lineEnd + 2 + size + 2)
                    return false;
                decoded += rest.mid(lineEnd + 2, int(size));
                at = lineEnd + 2 + int(size) + 2;
            }
        }
        if (length >= 0 && rest.size() >= length) {
            body = rest.left(int(length));
            end = bodyStart + length;
            return true;
        }
        if (length < 0 && (closed || status == 204 || status == 304)) {
            body = rest;
            if (!closed)
                end = bodyStart;
            return true;
        }
        return false;
    }

    // Whether the connection may carry the next request: the peer keeps it open and nothing but
    // this reply came on it.
    bool reusable() const { return peerKeepsOpen && end >= 0 && end == buffer.size(); }
};

// The head of a post sent by hand: the caller's headers, then what the transfer needs.
// defaultLanguage: the Accept-Language sent when the caller gives none (or an empty one).
QByteArray requestHead(const QNetworkRequest& request, qint64 contentLength, const QByteArray& defaultType,
                       bool keepAlive, const QByteArray& defaultLanguage = QByteArray())
{
    const QUrl url = request.url();
    QByteArray head = "POST " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (url.path().isEmpty())
        head = "POST /" + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    head += " HTTP/1.1\r\nHost: " + url.host(QUrl::FullyEncoded).toUtf8();
    if (url.port() != -1)
        head += ':' + QByteArray::number(url.port());
    head += "\r\n";
    bool ownType = false;
    bool ownAgent = false;
    bool ownLanguage = defaultLanguage.isEmpty();
    for (const QByteArray& name : request.rawHeaderList()) {
        const QByteArray lower = name.toLower();
        if (lower == "content-length" || lower == "connection" || lower == "host" || lower == "transfer-encoding")
            continue;
        const QByteArray value = request.rawHeader(name);
        if (lower == "accept-language" && !ownLanguage) {
            if (value.isEmpty())
                continue;
            ownLanguage = true;
        }
        ownType = ownType || lower == "content-type";
        ownAgent = ownAgent || lower == "user-agent";
        head += name + ": " + value + "\r\n";
    }
    if (!ownLanguage)
        head += "Accept-Language: " + defaultLanguage + "\r\n";
    if (!ownType && !defaultType.isEmpty())
        head += "Content-Type: " + defaultType + "\r\n";
    if (!ownAgent)
        head += "User-Agent: Mozilla/5.0\r\n";
    head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return head;
}

// Qt's own upload path hands a device's data to its network thread 16 KiB at a time, which bounds a
// local upload far below what the link can take. A multipart post is streamed here instead, from the
// same serialised body Qt would send, in large blocks on this thread.
QPair<bool, QByteArray> streamMultipart(const QNetworkRequest& request, QHttpMultiPart* multiPart, int timeoutMs)
{
    auto* d = static_cast<QHttpMultiPartPrivate*>(QObjectPrivate::get(multiPart));
    QIODevice* device = d->device;
    if (!device->isOpen())
        device->open(QIODevice::ReadOnly);
    device->seek(0);
    const QUrl url = request.url();
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const quint16 port = quint16(url.port(tls ? 443 : 80));

    const QByteArray head = requestHead(request, device->size(),
                                        "multipart/form-data; boundary=\"" + multiPart->boundary() + "\"", false);

    QSslSocket socket;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);  // a time-out never ends a request early
    Response response;
    bool done = false;
    bool failed = false;
    constexpr qint64 kBlock = 1 << 20;
    constexpr qint64 kQueued = 4 << 20;
    QByteArray block(int(kBlock), Qt::Uninitialized);
    auto finish = [&](bool failure) {
        failed = failed || failure;
        done = true;
        loop.quit();
    };
    auto pump = [&] {
        while (!device->atEnd() && socket.bytesToWrite() < kQueued) {
            const qint64 got = device->read(block.data(), kBlock);
            if (got <= 0) {
                finish(true);
                return;
            }
            socket.write(block.constData(), got);
        }
    };
    auto start = [&] {
        socket.write(head);
        pump();
    };
    QObject::connect(&socket, tls ? &QSslSocket::encrypted : &QSslSocket::connected, &loop, start);
    QObject::connect(&socket, &QSslSocket::bytesWritten, &loop, pump);
    QObject::connect(&socket, &QSslSocket::readyRead, &loop, [&] {
        response.buffer += socket.readAll();
        if (response.parse(false))
            finish(false);
    });
    QObject::connect(&socket, &QSslSocket::disconnected, &loop, [&] {
        response.buffer += socket.readAll();
        finish(!response.parse(true));
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;  // disconnected() follows and reads what is left
        response.buffer += socket.readAll();
        finish(!response.parse(true));
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] { finish(true); });
    timer.start(qMax(0, timeoutMs));
    if (tls)
        socket.connectToHostEncrypted(url.host(), port);
    else
        socket.connectToHost(url.host(), port);
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    socket.abort();
    const bool ok = !failed && response.status >= 200 && response.status < 400;
    return qMakePair(ok, response.body);
}

// The connection a thread's last post left open, for its next post to the same peer. Owned by its
// thread's storage, so it is closed on that thread when the thread ends.
struct KeptConnection {
    QString scheme;
    QString host;
    quint16 port = 0;
    std::unique_ptr<QTcpSocket> socket;
};

QThreadStorage<KeptConnection*>& keptConnections()
{
    static QThreadStorage<KeptConnection*> storage;
    return storage;
}

// An idle kept connection the peer has closed (or sent something on) cannot carry a request. Asked
// of the kernel without reading, as nothing runs the socket's events between posts.
bool stillOpen(QTcpSocket* socket)
{
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0)
        return false;
    char byte;
    const ssize_t got = ::recv(int(socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// What Qt's network manager sends, so a peer sees the same request whichever path sent it.
const QByteArray& acceptLanguage()
{
    static const QByteArray value = [] {
        const QString locale = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
        if (locale == QLatin1String("C"))
            return QByteArray("en,*");
        if (locale.startsWith(QLatin1String("en-")))
            return (locale + QLatin1String(",*")).toLatin1();
        return (locale + QLatin1String(",en,*")).toLatin1();
    }();
    return value;
}

enum class Outcome { Answered, Failed, TimedOut, ClosedUnanswered };

// One request and its reply on socket, connecting it first when it is not connected. The whole
// request goes out in one write with Nagle off: a head and a body in two small segments would wait
// for the peer's delayed acknowledgement of the first on a kept-alive connection.
Outcome exchange(QTcpSocket* socket, bool tls, const QUrl& url, const QByteArray& message, qint64 deadlineMs,
                 Response* response)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);  // a time-out never ends a request early
    Outcome outcome = Outcome::Failed;
    bool done = false;
    auto finish = [&](Outcome result) {
        if (done)
            return;
        outcome = result;
        done = true;
        loop.quit();
    };
    auto closed = [&] {
        if (done)
            return;
        if (socket->isOpen())
            response->buffer += socket->readAll();
        if (response->parse(true))
            finish(Outcome::Answered);
        else
            finish(response->buffer.isEmpty() ? Outcome::ClosedUnanswered : Outcome::Failed);
    };
    auto send = [&] {
        socket->write(message);
        socket->flush();
    };
    QObject::connect(socket, &QTcpSocket::connected, &loop, [&] {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (!tls)
            send();
    });
    if (tls)
        QObject::connect(static_cast<QSslSocket*>(socket), &QSslSocket::encrypted, &loop, send);
    QObject::connect(socket, &QTcpSocket::readyRead, &loop, [&] {
        response->buffer += socket->readAll();
        if (response->parse(false))
            finish(Outcome::Answered);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, &loop, closed);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;  // disconnected() follows and reads what is left
        if (error == QAbstractSocket::ConnectionRefusedError || error == QAbstractSocket::HostNotFoundError)
            finish(Outcome::Failed);
        else
            closed();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] { finish(Outcome::TimedOut); });
    timer.start(int(qMax<qint64>(0, deadlineMs)));
    if (socket->state() == QAbstractSocket::ConnectedState) {
        send();
    } else {
        const quint16 port = quint16(url.port(tls ? 443 : 80));
        if (tls)
            static_cast<QSslSocket*>(socket)->connectToHostEncrypted(url.host(), port);
        else
            socket->connectToHost(url.host(), port);
    }
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return outcome;
}

// A post of a body in memory over the thread's kept connection to that peer, or a new one.
QPair<bool, QByteArray> postBytes(const QNetworkRequest& request, const QByteArray& body, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    const bool tls = scheme == QLatin1String("https");
    const QString host = url.host();
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    const bool callerCloses = request.rawHeader("Connection").toLower().contains("close");

    const QByteArray message =
        requestHead(request, body.size(), body.isEmpty() ? QByteArray() : "application/x-www-form-urlencoded",
                    !callerCloses, acceptLanguage()) +
        body;

    QThreadStorage<KeptConnection*>& storage = keptConnections();
    if (!storage.hasLocalData())
        storage.setLocalData(new KeptConnection);
    KeptConnection* kept = storage.localData();
    std::unique_ptr<QTcpSocket> socket;
    if (kept->socket && kept->scheme == scheme && kept->host == host && kept->port == port &&
        stillOpen(kept->socket.get()))
        socket = std::move(kept->socket);
    kept->socket.reset();

    for (;;) {
        const bool reused = bool(socket);
        if (!socket) {
            if (tls)
                socket = std::make_unique<QSslSocket>();
            else
                socket = std::make_unique<QTcpSocket>();
        }
        Response response;
        const Outcome outcome = exchange(socket.get(), tls, url, message, timeoutMs - clock.elapsed(), &response);
        // A kept connection the peer closed just as the request went out got none of it answered:
        // the request goes once more, on a new connection, as browsers do.
        if (outcome == Outcome::ClosedUnanswered && reused) {
            socket.reset();
            continue;
        }
        const bool answered = outcome == Outcome::Answered;
        if (answered && !callerCloses && response.reusable() && socket->state() == QAbstractSocket::ConnectedState) {
            socket->disconnect();
            kept->scheme = scheme;
            kept->host = host;
            kept->port = port;
            kept->socket = std::move(socket);
        } else {
            socket->abort();
        }
        const bool ok = answered && response.status >= 200 && response.status < 400;
        return qMakePair(ok, answered ? response.body : QByteArray());
    }
}

}  // namespace

QPair<bool, QByteArray> post(const QNetworkRequest& request, const QByteArray& body, int timeoutMs)
{
    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    // Addresses that carry credentials are left to Qt's manager, which answers the peer's challenge.
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty() &&
        url.userInfo().isEmpty())
        return postBytes(request, body, timeoutMs);
    return run([&](QNetworkAccessManager& manager) { return manager.post(request, body); }, timeoutMs);
}

QPair<bool, QByteArray> post(const QNetworkRequest& request, QHttpMultiPart* multiPart, int timeoutMs)
{
    const QString scheme = request.url().scheme().toLower();
    if (multiPart && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !request.url().host().isEmpty())
        return streamMultipart(request, multiPart, timeoutMs);
    return run([&](QNetworkAccessManager& manager) { return manager.post(request, multiPart); }, timeoutMs);
}

}  // namespace HTTP
}  // namespace JQNet
