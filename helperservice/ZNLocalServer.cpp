#include "ZNLocalServer.h"

#include "LocalLink.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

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
    if (socket->isValid() && socket->isOpen()) {
        socket->write(LocalLink::kWriteCallback);
        socket->flush();
    }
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
    QList<QPair<QByteArray, qint64>> received;
    bool ackArrived = false;
    IPCFrameReader::Item item;
    while (c->reader.Next(&item)) {
        switch (item.kind) {
        case IPCFrameReader::Kind::WriteSocket:
            c->writer = true;
            socket->setProperty("type", QStringLiteral("write_socket"));
            c->queue.clear();
            c->headWritten = false;
            Acknowledge(socket);
            break;
        case IPCFrameReader::Kind::WriteCallback:
            if (!c->writer && c->headWritten && !c->queue.empty()) {
                c->queue.pop_front();
                c->headWritten = false;
                ackArrived = true;
            }
            break;
        case IPCFrameReader::Kind::Frame:
        case IPCFrameReader::Kind::Block:
            if (c->writer)
                Acknowledge(socket);
            received.append(qMakePair(item.bytes, c->peerPid));
            break;
        }
    }
    lock.unlock();
    if (ackArrived)
        WritePending();
    for (const auto& r : received)
        emit IncomingData(r.first, r.second);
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
        QLocalSocket* socket = c->socket;
        if (!socket->isValid() || !socket->isOpen())
            continue;
        socket->write(c->queue.front());
        socket->flush();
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
