#include "ZNLocalClient.h"

#include "LocalLink.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QPointer>
#include <QThread>

namespace {
int g_connectWaitMs = 3000;
int g_retryPauseMs = 300;
qint64 g_maxQueuedBytes = ZNLocalClient::kMaxQueuedBytes;
}  // namespace

void ZNLocalClient::SetMaxQueuedBytesForTest(qint64 bytes)
{
    g_maxQueuedBytes = bytes > 0 ? bytes : kMaxQueuedBytes;
}

bool ZNLocalClient::HasRoomFor(qint64 size) const
{
    // A frame the service's reader would refuse is refused here, where the call hears of it.
    return size <= IPCPacket::kMaxFrameSize && (queue_.empty() || queued_bytes_ + size <= g_maxQueuedBytes);
}

void ZNLocalClient::SetConnectTimingForTest(int connectWaitMs, int retryPauseMs)
{
    g_connectWaitMs = connectWaitMs;
    g_retryPauseMs = retryPauseMs;
}

ZNLocalClient::ZNLocalClient(const QString& serverName, QObject* parent)
    : QObject(parent), server_name_(serverName.isEmpty() ? LocalLink::kDefaultServerName : serverName)
{
    // An acknowledgement owed for a frame still being handled goes out at the latest when the
    // thread is about to wait (a call-back that runs an event loop of its own included).
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ZNLocalClient::FlushAcknowledgements);
}

ZNLocalClient::~ZNLocalClient()
{
    ClearQueue();
}

QLocalSocket* ZNLocalClient::EnsureSocket(QLocalSocket*& socket)
{
    if (!socket) {
        socket = new QLocalSocket(this);
        connect(socket, &QLocalSocket::readyRead, this, &ZNLocalClient::OnReadyRead);
        connect(socket, &QLocalSocket::errorOccurred, this, &ZNLocalClient::OnLocalSocketError);
    }
    return socket;
}

bool ZNLocalClient::IsConnected() const
{
    return write_socket_ && read_socket_ && write_socket_->state() == QLocalSocket::ConnectedState
           && read_socket_->state() == QLocalSocket::ConnectedState;
}

int ZNLocalClient::ConnectLocalServer(const QString& serverName)
{
    if (++attempts_ > 3)
        return -100;
    const QString name = serverName.isEmpty() ? LocalLink::kDefaultServerName : serverName;
    const QString path = LocalLink::ServerPath(name);
    for (QLocalSocket** slot : {&write_socket_, &read_socket_}) {
        QLocalSocket* socket = EnsureSocket(*slot);
        if (socket->state() != QLocalSocket::UnconnectedState) {
            // Silence the old connection's signals while it is torn down.
            const QSignalBlocker blocker(socket);
            socket->abort();
        }
        socket->connectToServer(path, QIODevice::ReadWrite);
        if (!socket->waitForConnected(g_connectWaitMs)) {
            qWarning().noquote() << "connect local server error!" << socket->errorString();
            QThread::msleep(ulong(g_retryPauseMs));
            ConnectLocalServer(name);
            return 0;
        }
        LocalLink::EnlargeBuffers(socket);
    }
    read_frames_.Clear();
    write_acks_.Clear();
    acks_owed_ = 0;
    qInfo().noquote() << "connect local server successful:" << name;
    SendData(LocalLink::kWriteSocket.constData(), LocalLink::kWriteSocket.size());
    return 0;
}

void ZNLocalClient::SendData(const char* data, const int& length)
{
    if (!data || length <= 0 || !write_socket_ || !write_socket_->isValid() || !write_socket_->isOpen())
        return;
    Enqueue(QByteArray(data, length), true);
}

void ZNLocalClient::SendBytes(QByteArray bytes)
{
    // Same as SendData, but the queue shares the bytes instead of copying them.
    if (bytes.isEmpty() || !write_socket_ || !write_socket_->isValid() || !write_socket_->isOpen())
        return;
    Enqueue(std::move(bytes), true);
}

void ZNLocalClient::SendBytesUnbounded(QByteArray bytes)
{
    if (bytes.isEmpty() || !write_socket_ || !write_socket_->isValid() || !write_socket_->isOpen())
        return;
    Enqueue(std::move(bytes), false);
}

bool ZNLocalClient::Enqueue(QByteArray bytes, bool bounded)
{
    if (bounded && !HasRoomFor(bytes.size())) {
        static qint64 dropped = 0;
        if (dropped++ % 1000 == 0)
            qWarning() << "ZNLocalClient::SendData" << "the service is not reading, dropped a frame of" << bytes.size()
                       << "bytes," << dropped << "so far";
        return false;
    }
    const bool wasEmpty = queue_.empty();
    queued_bytes_ += bytes.size();
    queue_.push_back(std::move(bytes));
    if (wasEmpty)
        WriteHead();
    return true;
}

void ZNLocalClient::SendImmediately(const QByteArray& frame)
{
    if (frame.isEmpty() || !write_socket_ || !write_socket_->isValid() || !write_socket_->isOpen())
        return;
    // The receiver cuts frames by their length, so this may follow a frame still on the wire.
    LocalLink::WriteNow(write_socket_, frame);
}

void ZNLocalClient::ClearQueue()
{
    queue_.clear();
    queued_bytes_ = 0;
}

void ZNLocalClient::DrainIncoming()
{
    if (!read_socket_ || read_socket_->state() == QLocalSocket::UnconnectedState)
        return;
    QPointer<ZNLocalClient> self(this);
    // Each wait reads what the kernel holds and hands it on through readyRead.
    for (int guard = 0; self && read_socket_ && guard < 1000 && read_socket_->waitForReadyRead(0); ++guard) {
    }
    if (self && read_socket_ && read_socket_->bytesAvailable() > 0)
        OnReadSocketData();
}

void ZNLocalClient::WriteHead()
{
    if (queue_.empty() || !write_socket_)
        return;
    // The frame goes first: the service wakes for it and takes an acknowledgement that follows
    // straight from its socket, where one sent first would wake it alone.
    LocalLink::WriteNow(write_socket_, queue_.front());
    FlushAcknowledgements();
}

void ZNLocalClient::OnReadyRead()
{
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    if (socket && socket == read_socket_)
        OnReadSocketData();
    else if (socket && socket == write_socket_)
        OnWriteSocketData();
}

void ZNLocalClient::OnReadSocketData()
{
    // Fewer than four bytes say nothing yet: leave them in the socket.
    if (read_frames_.Buffered() == 0 && read_socket_->bytesAvailable() < 4)
        return;
    read_frames_.Append(read_socket_->readAll());
    QPointer<ZNLocalClient> self(this);
    IPCFrameReader::Item item;
    while (self && read_frames_.Next(&item)) {
        if (item.kind == IPCFrameReader::Kind::WriteCallback || item.kind == IPCFrameReader::Kind::WriteSocket)
            continue;
        // Acknowledged once the frame has been handled (below), before the next frame of ours
        // is written, or when the thread is about to wait, whichever comes first: a call sent
        // from the reply's call-back then leaves together with the acknowledgement, and the
        // service takes both in one wake-up.
        ++acks_owed_;
        emit IncomingData(item.bytes);
    }
    if (self)
        FlushAcknowledgements();
}

void ZNLocalClient::FlushAcknowledgements()
{
    if (acks_owed_ <= 0)
        return;
    const int n = acks_owed_;
    acks_owed_ = 0;
    LocalLink::WriteNow(read_socket_, n == 1 ? LocalLink::kWriteCallback : LocalLink::kWriteCallback.repeated(n));
}

void ZNLocalClient::OnWriteSocketData()
{
    if (write_acks_.Buffered() == 0 && write_socket_->bytesAvailable() < 4)
        return;
    write_acks_.Append(write_socket_->readAll());
    IPCFrameReader::Item item;
    while (write_acks_.Next(&item)) {
        // Anything but an acknowledgement is not expected here and is dropped.
        if (item.kind != IPCFrameReader::Kind::WriteCallback || queue_.empty())
            continue;
        queued_bytes_ -= queue_.front().size();
        queue_.pop_front();
        WriteHead();
    }
}

void ZNLocalClient::OnLocalSocketError(QLocalSocket::LocalSocketError socketError)
{
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    switch (socketError) {
    case QLocalSocket::ConnectionRefusedError:
        qWarning().noquote() << tr("The connection was refused by the peer. Make sure the fortune server is running, "
                                   "and check that the server name is correct.");
        break;
    case QLocalSocket::PeerClosedError:
        qWarning().noquote() << tr("The remote socket closed the connection. Note that the client socket (i.e., this "
                                   "socket) will be closed after the remote close notification has been sent.");
        break;
    case QLocalSocket::ServerNotFoundError:
        qWarning().noquote() << tr("The host was not found. Please make sure that the server is running and that the "
                                   "server name is correct.");
        break;
    default:
        qWarning().noquote() << tr("The following error occurred: %1.").arg(socket ? socket->errorString() : QString());
        break;
    }
}
