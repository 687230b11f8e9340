#include "ZNLocalServer.h"

#include "LocalLink.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <sys/socket.h>
#include <sys/types.h>

namespace {
int g_startAttempts = 0;
}

void ZNLocalServer::ResetAttemptsForTest()
{
    g_startAttempts = 0;
}

ZNLocalServer::ZNLocalServer(const QString& serverName, QObject* parent)
    : QObject(parent), server_name_(serverName)
{
    // An acknowledgement owed for a frame still being handled goes out at the latest when the
    // thread is about to wait, so that a handler that runs an event loop of its own does not
    // hold the browser's next frame back.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ZNLocalServer::FlushAcknowledgements);
    InitLocalServer(serverName);
}

ZNLocalServer::~ZNLocalServer()
{
    QMutexLocker lock(&mutex_);
    qDeleteAll(connections_);
    connections_.clear();
}

int ZNLocalServer::InitLocalServer(const QString& serverName)
{
    if (++g_startAttempts > 3)
        return -100;
    const QString path = LocalLink::ServerPath(serverName);
    if (!serverName.isEmpty()) {
        // A live server on the name means another copy serves the browser already.
        QLocalSocket probe;
        probe.connectToServer(path, QIODevice::ReadWrite);
        if (probe.waitForConnected(1000)) {
            probe.disconnectFromServer();
            probe.close();
            qWarning() << "ZNLocalServer::InitLocalServer" << "Already exist local server! ";
            return -1;
        }
    }
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &ZNLocalServer::OnNewConnection);
    }
    if (server_->listen(path)) {
        qInfo().noquote() << "ZNLocalServer::InitLocalServer" << "Create local server successful:" << path;
        return 0;
    }
    qWarning().noquote() << "ZNLocalServer::InitLocalServer" << "Create local server error!" << server_->errorString()
                         << server_->serverError();
    if (server_->serverError() == QAbstractSocket::AddressInUseError) {
        // Left behind by a copy that died: nobody answered the probe above.
        QLocalServer::removeServer(path);
        return InitLocalServer(serverName);
    }
    return -1;
}

bool ZNLocalServer::IsListening() const
{
    return server_ && server_->isListening();
}

QString ZNLocalServer::FullServerName() const
{
    return server_ ? server_->fullServerName() : QString();
}

int ZNLocalServer::ConnectionCount() const
{
    QMutexLocker lock(&mutex_);
    return connections_.size();
}

int ZNLocalServer::ReaderCount() const
{
    QMutexLocker lock(&mutex_);
    int n = 0;
    for (const Connection* c : connections_)
        n += c->writer ? 0 : 1;
    return n;
}

ZNLocalServer::Connection* ZNLocalServer::Find(QLocalSocket* socket) const
{
    for (Connection* c : connections_) {
        if (c->socket == socket)
            return c;
    }
    return nullptr;
}

void ZNLocalServer::OnNewConnection()
{
    QLocalSocket* socket = server_ ? server_->nextPendingConnection() : nullptr;
    if (!socket)
        return;
    if (!LocalLink::IsSameUserPeer(socket)) {
        qWarning() << "ZNLocalServer::OnNewConnection" << "refused a peer of user" << LocalLink::PeerUserId(socket);
        socket->abort();
        socket->deleteLater();
        return;
    }
    {
        QMutexLocker lock(&mutex_);
        if (Find(socket))
            return;
        auto* c = new Connection;
        c->socket = socket;
        c->peerPid = LocalLink::PeerProcessId(socket);
        connections_.append(c);
    }
    connect(socket, &QLocalSocket::readyRead, this, &ZNLocalServer::OnReadyRead);
    connect(socket, &QLocalSocket::connected, this, &ZNLocalServer::OnLocalSocketConnected);
    connect(socket, &QLocalSocket::disconnected, this, &ZNLocalServer::OnLocalSocketDisconnected);
    // Bytes may have arrived before the signals were connected.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, [this, socket] {
            QMutexLocker lock(&mutex_);
            const bool known = Find(socket) != nullptr;
            lock.unlock();
            if (known)
                QMetaObject::invokeMethod(socket, "readyRead");
        }, Qt::QueuedConnection);
}

void ZNLocalServer::OnLocalSocketConnected() {}

void ZNLocalServer::OnLocalSocketDisconnected()
{
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    if (!socket)
        return;
    QMutexLocker lock(&mutex_);
    if (Connection* c = Find(socket)) {
        // Its unacknowledged frames go with it: a new reader starts with an empty queue.
        connections_.removeOne(c);
        delete c;
    }
    socket->deleteLater();
}

void ZNLocalServer::Acknowledge(QLocalSocket* socket)
{
    LocalLink::WriteNow(socket, LocalLink::kWriteCallback);
}

void ZNLocalServer::FlushAcknowledgementsLocked()
{
    if (!acks_owed_)
        return;
    acks_owed_ = false;
    for (Connection* c : connections_) {
        if (c->acksOwed <= 0)
            continue;
        const int n = c->acksOwed;
        c->acksOwed = 0;
        LocalLink::WriteNow(c->socket, n == 1 ? LocalLink::kWriteCallback : LocalLink::kWriteCallback.repeated(n));
    }
}

void ZNLocalServer::FlushAcknowledgements()
{
    QMutexLocker lock(&mutex_);
    FlushAcknowledgementsLocked();
}

void ZNLocalServer::OnReadyRead()
{
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    if (!socket)
        return;
    QMutexLocker lock(&mutex_);
    Connection* c = Find(socket);
    if (!c)
        return;
    // Fewer than four bytes say nothing yet: leave them in the socket.
    if (c->reader.Buffered() == 0 && socket->bytesAvailable() < 4)
        return;
    c->reader.Append(socket->readAll());
    QList<Received> received;
    bool ackArrived = false;
    TakeItemsLocked(c, &received, &ackArrived);
    if (c->writer && !received.isEmpty())
        TakeArrivedAcknowledgementsLocked(&received, &ackArrived);
    lock.unlock();
    QPointer<ZNLocalServer> self(this);
    if (ackArrived)
        WritePending();
    for (const Received& r : received) {
        if (!self)
            return;
        emit IncomingData(r.first, r.second);
    }
    if (self)
        FlushAcknowledgements();
}

void ZNLocalServer::TakeItemsLocked(Connection* c, QList<Received>* received, bool* ackArrived)
{
    IPCFrameReader::Item item;
    while (c->reader.Next(&item)) {
        switch (item.kind) {
        case IPCFrameReader::Kind::WriteSocket:
            c->writer = true;
            c->socket->setProperty("type", QStringLiteral("write_socket"));
            c->queue.clear();
            c->headWritten = false;
            Acknowledge(c->socket);
            break;
        case IPCFrameReader::Kind::WriteCallback:
            if (!c->writer && c->headWritten && !c->queue.empty()) {
                c->queue.pop_front();
                c->headWritten = false;
                *ackArrived = true;
            }
            break;
        case IPCFrameReader::Kind::Frame:
        case IPCFrameReader::Kind::Block:
            // Acknowledged once the frame has been handed on, just before anything else is
            // written, or when the thread is about to wait, whichever comes first: a reply
            // produced at once then leaves right behind its acknowledgement, and the browser
            // takes both in one wake-up.
            if (c->writer) {
                ++c->acksOwed;
                acks_owed_ = true;
            }
            received->append(qMakePair(item.bytes, c->peerPid));
            break;
        }
    }
}

void ZNLocalServer::TakeArrivedAcknowledgementsLocked(QList<Received>* received, bool* ackArrived)
{
    // The browser acknowledges a reply and sends its next call at the same moment, on its two
    // sockets. Should the call be handled first, the reply to it would wait behind the previous
    // reply's acknowledgement until the event loop comes round to the reader socket; so an
    // acknowledgement that has already arrived is taken now, straight from the socket. Qt's own
    // notification for it then finds nothing left to read.
    for (Connection* c : connections_) {
        if (c->writer || !c->headWritten)
            continue;
        QLocalSocket* socket = c->socket;
        if (!socket || !socket->isValid() || !socket->isOpen())
            continue;
        if (socket->bytesAvailable() > 0)
            c->reader.Append(socket->readAll());
        const qintptr fd = socket->socketDescriptor();
        if (fd >= 0) {
            char bytes[512];
            const ssize_t n = ::recv(int(fd), bytes, sizeof bytes, MSG_DONTWAIT);
            if (n > 0)
                c->reader.Append(bytes, n);
        }
        TakeItemsLocked(c, received, ackArrived);
    }
}

void ZNLocalServer::Enqueue(const QByteArray& frame, bool toPeerOnly, qint64 peerPid)
{
    if (frame.isEmpty())
        return;
    int queued = 0;
    {
        QMutexLocker lock(&mutex_);
        for (Connection* c : connections_) {
            if (c->writer || !c->socket)
                continue;
            if (toPeerOnly && peerPid > 0 && c->peerPid != peerPid)
                continue;
            c->queue.push_back(frame);
            ++queued;
        }
    }
    if (queued == 0) {
        qWarning() << "ZNLocalServer::SendData" << "no browser connected, dropped a frame of" << frame.size() << "bytes";
        return;
    }
    if (QThread::currentThread() == thread())
        WritePending();
    else
        QMetaObject::invokeMethod(this, "WritePending", Qt::QueuedConnection);
}

void ZNLocalServer::WritePending()
{
    QMutexLocker lock(&mutex_);
    for (Connection* c : connections_) {
        if (c->writer || c->headWritten || c->queue.empty())
            continue;
        // What is owed to the browser goes ahead of what is sent to it.
        FlushAcknowledgementsLocked();
        if (LocalLink::WriteNow(c->socket, c->queue.front()))
            c->headWritten = true;
    }
}

void ZNLocalServer::SendData(const char* data, const int& length)
{
    if (!data || length <= 0)
        return;
    Enqueue(QByteArray(data, length), false, -1);
}

void ZNLocalServer::SendBytes(QByteArray bytes)
{
    Enqueue(bytes, false, -1);
}

void ZNLocalServer::SendDataToPeer(const QByteArray& frame, qint64 peerPid)
{
    Enqueue(frame, true, peerPid);
}
