#include "ZNLocalClient.h"

#include "LocalLink.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <sys/socket.h>

namespace {
int g_connectWaitMs = 3000;
int g_retryPauseMs = 300;
qint64 g_maxQueuedBytes = ZNLocalClient::kMaxQueuedBytes;
}  // namespace

void ZNLocalClient::SetMaxQueuedBytesForTest(qint64 bytes)
{
    g_maxQueuedBytes = bytes > 0 ? bytes : kMaxQueuedBytes;
}

bool ZNLocalClient::HasRoomFor(qint64 size)
{
    TakeArrivedAcknowledgements();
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
    CloseWriteSocket();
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
    return write_fd_ >= 0 && read_socket_ && read_socket_->state() == QLocalSocket::ConnectedState;
}

void ZNLocalClient::AdoptWriteSocket()
{
    CloseWriteSocket();
    // The socket's own read notifications would wake the loop for every acknowledgement, also
    // while no frame waits for one (the usual case: the reply that follows it wakes the loop
    // anyway). On a descriptor of its own the link watches for them only when it must.
    const qintptr fd = write_socket_->socketDescriptor();
    write_fd_ = fd >= 0 ? ::fcntl(int(fd), F_DUPFD_CLOEXEC, 3) : -1;
    {
        // Closes the socket's copy only: the connection stays open on write_fd_.
        const QSignalBlocker blocker(write_socket_);
        write_socket_->abort();
    }
    if (write_fd_ < 0)
        return;
    ::fcntl(write_fd_, F_SETFL, ::fcntl(write_fd_, F_GETFL) | O_NONBLOCK);
    write_readable_ = new QSocketNotifier(write_fd_, QSocketNotifier::Read, this);
    write_readable_->setEnabled(false);
    connect(write_readable_, &QSocketNotifier::activated, this, &ZNLocalClient::OnWriteSocketData);
    write_writable_ = new QSocketNotifier(write_fd_, QSocketNotifier::Write, this);
    write_writable_->setEnabled(false);
    connect(write_writable_, &QSocketNotifier::activated, this, &ZNLocalClient::OnWriteSocketWritable);
}

void ZNLocalClient::WriteSocketLost()
{
    qWarning().noquote() << tr("The remote socket closed the connection. Note that the client socket (i.e., this "
                               "socket) will be closed after the remote close notification has been sent.");
    CloseWriteSocket();
}

void ZNLocalClient::CloseWriteSocket()
{
    // Later: this may run inside one of their own signals.
    for (QSocketNotifier* notifier : {write_readable_, write_writable_}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    write_readable_ = nullptr;
    write_writable_ = nullptr;
    if (write_fd_ >= 0)
        ::close(write_fd_);
    write_fd_ = -1;
    unsent_.clear();
    unsent_at_ = 0;
}

void ZNLocalClient::WriteOnWriteSocket(const QByteArray& bytes)
{
    if (write_fd_ < 0 || bytes.isEmpty())
        return;
    if (unsent_.isEmpty()) {
        unsent_ = bytes;  // shared: a large frame is not copied again
        unsent_at_ = 0;
    } else {
        // Behind what the socket has not taken yet (the receiver cuts frames by their length).
        unsent_ = unsent_.mid(int(unsent_at_)) + bytes;
        unsent_at_ = 0;
    }
    OnWriteSocketWritable();
}

void ZNLocalClient::OnWriteSocketWritable()
{
    while (write_fd_ >= 0 && unsent_at_ < unsent_.size()) {
        const ssize_t n = ::send(write_fd_, unsent_.constData() + unsent_at_, size_t(unsent_.size() - unsent_at_),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            unsent_at_ += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The rest when the service has read some: the socket's buffer is full.
            write_writable_->setEnabled(true);
            return;
        } else {
            WriteSocketLost();
            return;
        }
    }
    unsent_.clear();
    unsent_at_ = 0;
    if (write_writable_)
        write_writable_->setEnabled(false);
}

void ZNLocalClient::WatchAcknowledgements()
{
    if (write_readable_)
        write_readable_->setEnabled(queue_.size() > 1);
}

int ZNLocalClient::QueuedFrames()
{
    TakeArrivedAcknowledgements();
    return int(queue_.size());
}

qint64 ZNLocalClient::QueuedBytes()
{
    TakeArrivedAcknowledgements();
    return queued_bytes_;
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
    AdoptWriteSocket();
    read_frames_.Clear();
    write_acks_.Clear();
    acks_owed_ = 0;
    qInfo().noquote() << "connect local server successful:" << name;
    SendData(LocalLink::kWriteSocket.constData(), LocalLink::kWriteSocket.size());
    return 0;
}

void ZNLocalClient::SendData(const char* data, const int& length)
{
    if (!data || length <= 0 || write_fd_ < 0)
        return;
    Enqueue(QByteArray(data, length), true);
}

void ZNLocalClient::SendBytes(QByteArray bytes)
{
    // Same as SendData, but the queue shares the bytes instead of copying them.
    if (bytes.isEmpty() || write_fd_ < 0)
        return;
    Enqueue(std::move(bytes), true);
}

void ZNLocalClient::SendBytesUnbounded(QByteArray bytes)
{
    if (bytes.isEmpty() || write_fd_ < 0)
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
    if (!bounded)
        TakeArrivedAcknowledgements();
    const bool wasEmpty = queue_.empty();
    queued_bytes_ += bytes.size();
    queue_.push_back(std::move(bytes));
    if (wasEmpty)
        WriteHead();
    else
        WatchAcknowledgements();
    return true;
}

void ZNLocalClient::SendImmediately(const QByteArray& frame)
{
    if (frame.isEmpty() || write_fd_ < 0)
        return;
    // The receiver cuts frames by their length, so this may follow a frame still on the wire.
    WriteOnWriteSocket(frame);
}

void ZNLocalClient::ClearQueue()
{
    queue_.clear();
    queued_bytes_ = 0;
    WatchAcknowledgements();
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
    WatchAcknowledgements();
    if (queue_.empty() || write_fd_ < 0)
        return;
    // The frame goes first: the service wakes for it and takes an acknowledgement that follows
    // straight from its socket, where one sent first would wake it alone.
    WriteOnWriteSocket(queue_.front());
    FlushAcknowledgements();
}

void ZNLocalClient::OnReadyRead()
{
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    if (socket && socket == read_socket_)
        OnReadSocketData();
}

void ZNLocalClient::OnReadSocketData()
{
    // Fewer than four bytes say nothing yet: leave them in the socket.
    if (read_frames_.Buffered() == 0 && read_socket_->bytesAvailable() < 4)
        return;
    read_frames_.Append(read_socket_->readAll());
    // The service acknowledges our last frame right after it writes its reply: taken here, the
    // acknowledgement does not wake the loop again, and a call sent from the reply's call-back
    // goes out at once.
    TakeArrivedAcknowledgements();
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
    if (write_fd_ < 0 || !ReadWriteSocket())
        return;
    TakeAcknowledgements();
}

bool ZNLocalClient::ReadWriteSocket()
{
    char bytes[512];
    for (;;) {
        const ssize_t n = ::recv(write_fd_, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) {
            write_acks_.Append(bytes, n);
            if (n < ssize_t(sizeof bytes))
                return true;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else {
            WriteSocketLost();
            return false;
        }
    }
}

void ZNLocalClient::TakeArrivedAcknowledgements()
{
    // Only a frame on the wire waits for one.
    if (queue_.empty() || write_fd_ < 0 || !ReadWriteSocket())
        return;
    TakeAcknowledgements();
}

void ZNLocalClient::TakeAcknowledgements()
{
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
