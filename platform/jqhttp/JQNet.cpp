#include "JQNet.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <QtNetwork/private/qhttpmultipart_p.h>

#include <functional>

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

// The reply of a streamed post: interim 1xx answers skipped, the body by its length, by chunks or
// up to the close.
struct Response {
    QByteArray buffer;
    int status = 0;
    bool headDone = false;
    bool chunked = false;
    qint64 length = -1;
    qint64 bodyStart = 0;
    QByteArray body;

    // Whether the whole reply is in; closed tells that the peer has closed.
    bool parse(bool closed)
    {
        while (!headDone) {
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            status = first.value(1).toInt();
            if (status >= 100 && status < 200) {
                buffer.remove(0, end + 4);
                continue;
            }
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const int colon = line.indexOf(':');
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-length")
                    length = value.toLongLong();
                else if (name == "transfer-encoding" && value.toLower().contains("chunked"))
                    chunked = true;
            }
            bodyStart = end + 4;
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
            return true;
        }
        if (length < 0 && (closed || status == 204 || status == 304)) {
            body = rest;
            return true;
        }
        return false;
    }
};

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

    QByteArray head = "POST " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (url.path().isEmpty())
        head = "POST /" + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    head += " HTTP/1.1\r\nHost: " + url.host(QUrl::FullyEncoded).toUtf8();
    if (url.port() != -1)
        head += ':' + QByteArray::number(url.port());
    head += "\r\n";
    bool ownType = false;
    bool ownAgent = false;
    for (const QByteArray& name : request.rawHeaderList()) {
        const QByteArray lower = name.toLower();
        if (lower == "content-length" || lower == "connection" || lower == "host" || lower == "transfer-encoding")
            continue;
        ownType = ownType || lower == "content-type";
        ownAgent = ownAgent || lower == "user-agent";
        head += name + ": " + request.rawHeader(name) + "\r\n";
    }
    if (!ownType)
        head += "Content-Type: multipart/form-data; boundary=\"" + multiPart->boundary() + "\"\r\n";
    if (!ownAgent)
        head += "User-Agent: Mozilla/5.0\r\n";
    head += "Content-Length: " + QByteArray::number(device->size()) + "\r\nConnection: close\r\n\r\n";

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

}  // namespace

QPair<bool, QByteArray> post(const QNetworkRequest& request, const QByteArray& body, int timeoutMs)
{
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
