#pragma once
// A small HTTP/1.1 server for local pages and programs.
//
// TcpServerManage owns one network thread, which accepts connections, reads requests and writes
// replies, and a number of handler threads (each running an event loop) on which the accepted
// callback is called for every complete request; with no handler threads the callback runs on the
// network thread itself, for a handler that hands the work on at once and never blocks. One request a connection: every reply closes it.
// A session that gets no reply is closed at the session time-out by the network thread, so a handler
// that returns without answering does not hold its thread.

#include <QHostAddress>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QThread;

namespace JQHttpServer {

namespace detail {
struct SessionLink;
class Listener;
}

// Answers one session from any thread, and may outlive it: once the session is answered or its
// connection has ended, each call does nothing. Lets a worker answer without a hop back to the
// session's thread.
class SessionReply {
public:
    void replyJsonObject(const QJsonObject& object, int httpStatusCode = 200) const;

private:
    friend class Session;
    explicit SessionReply(std::shared_ptr<detail::SessionLink> link) : link_(std::move(link)) {}
    std::shared_ptr<detail::SessionLink> link_;
};

// One request. Lives on the handler thread that got it; the request data does not change after the
// callback is called, and each reply call may come from any thread.
class Session : public QObject {
    Q_OBJECT
public:
    ~Session() override;

    QString requestMethod() const { return method_; }
    QString requestUrl() const { return url_; }
    QMap<QString, QString> requestHeader() const { return header_; }
    QByteArray requestBody() const { return body_; }

    // Each answers the request once (later calls, and calls after the time-out, are ignored).
    void replyText(const QString& text, int httpStatusCode = 200);
    void replyImage(const QString& filePath, int httpStatusCode = 200);
    void replyFile(const QString& filePath, int httpStatusCode = 200);
    void replyJsonObject(const QJsonObject& object, int httpStatusCode = 200);
    // A handle that answers this session from any thread (call on the session's thread).
    SessionReply replyHandle() const { return SessionReply(link_); }

private:
    friend class detail::Listener;
    Session(std::shared_ptr<detail::SessionLink> link, const QString& method, const QString& url,
            const QMap<QString, QString>& header, const QByteArray& body);
    void replyBytes(int status, const QByteArray& contentType, const QByteArray& body);
    void replyPath(int status, const QByteArray& contentType, const QString& filePath);

    std::shared_ptr<detail::SessionLink> link_;
    QString method_;
    QString url_;
    QMap<QString, QString> header_;
    QByteArray body_;
};

class TcpServerManage : public QObject {
    Q_OBJECT
public:
    // handlerThreadCount 0: the callback runs on the network thread (see above).
    explicit TcpServerManage(int handlerThreadCount = 2);
    ~TcpServerManage() override;  // closes and joins its threads

    // Called on one of the handler threads for every complete request. A handler may block or run a
    // nested event loop (unless it runs on the network thread); a session left unanswered is closed
    // at the session time-out.
    void setHttpAcceptedCallback(const std::function<void(const QPointer<Session>&)>& callback);
    // Listens again when already listening. Requests larger than the body limit are answered 413.
    bool listen(const QHostAddress& address, quint16 port, int sessionTimeoutMs);
    quint16 serverPort() const;
    void close();

    static constexpr qint64 kMaxBodyBytes = 64 * 1024 * 1024;

private:
    QThread* networkThread_ = nullptr;
    detail::Listener* listener_ = nullptr;
    QList<QThread*> handlerThreads_;
    QList<QObject*> handlerContexts_;
};

}  // namespace JQHttpServer
