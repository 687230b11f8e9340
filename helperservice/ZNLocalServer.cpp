#include "ZNLocalServer.h"

#include "LocalLink.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
int g_startAttempts = 0;

int OpenSpare()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}
}  // namespace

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
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            TakeUnannounced();
            // Frames queued but not yet handed on are handed on before the loop waits (it does
            // not wait with events posted), and their acknowledgements go out with their replies.
            if (frames_queued_ == 0)
                FlushAcknowledgements();
        });
    InitLocalServer(serverName);
}

ZNLocalServer::~ZNLocalServer()
{
    CloseListener();
    const QList<Connection*> connections = connections_;
    connections_.clear();
    for (Connection* c : connections) {
        if (c->socket) {
            disconnect(c->socket, nullptr, this, nullptr);
            delete c->socket;
        }
        delete c;
    }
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
    if (listen_fd_ >= 0 && path_ == path)
        return 0;
    CloseListener();
    if (Listen(path)) {
        qInfo().noquote() << "ZNLocalServer::InitLocalServer" << "Create local server successful:" << path;
        return 0;
    }
    qWarning().noquote() << "ZNLocalServer::InitLocalServer" << "Create local server error!" << std::strerror(errno);
    return -1;
}

bool ZNLocalServer::Listen(const QString& path)
{
    const QByteArray target = QFile::encodeName(path);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // Bound inside a private folder first and moved into place once owner-only, so that the name
    // is never open to others for a moment; a file left by a copy that died (nobody answered the
    // probe) is replaced by the move.
    QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath()) + "/.korvanta-bind-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return false;
    const QByteArray temporary = folder + "/s";
    if (size_t(qMax(temporary.size(), target.size())) >= sizeof(addr.sun_path)) {
        ::rmdir(folder.constData());
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(addr.sun_path, temporary.constData(), size_t(temporary.size()) + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0
              && ::chmod(temporary.constData(), S_IRWXU) == 0 && ::listen(fd, SOMAXCONN) == 0
              && ::rename(temporary.constData(), target.constData()) == 0;
    const int saved = errno;
    ::unlink(temporary.constData());
    ::rmdir(folder.constData());
    if (!ok) {
        if (fd >= 0)
            ::close(fd);
        errno = saved;
        return false;
    }
    listen_fd_ = fd;
    path_ = path;
    struct stat bound {};
    if (::stat(target.constData(), &bound) == 0) {
        bound_ino_ = quint64(bound.st_ino);
        bound_dev_ = quint64(bound.st_dev);
    }
    if (spare_fd_ < 0)
        spare_fd_ = OpenSpare();
    accept_notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(accept_notifier_, &QSocketNotifier::activated, this, &ZNLocalServer::OnNewConnection);
    return true;
}

void ZNLocalServer::CloseListener()
{
    delete accept_notifier_;
    accept_notifier_ = nullptr;
    if (listen_fd_ >= 0) {
        // The name goes with the server, unless another server has taken it since.
        struct stat byName {};
        const QByteArray target = QFile::encodeName(path_);
        if (::stat(target.constData(), &byName) == 0 && quint64(byName.st_ino) == bound_ino_
            && quint64(byName.st_dev) == bound_dev_)
            ::unlink(target.constData());
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
    if (spare_fd_ >= 0) {
        ::close(spare_fd_);
        spare_fd_ = -1;
    }
}

void ZNLocalServer::OnNewConnection()
{
    if (listen_fd_ < 0)
        return;
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            Adopt(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE) {
            // No descriptor left for it: take the connection on the spare one and drop it, or it
            // would wake us again and again; the server itself keeps listening.
            // (accept reports this before it looks for a waiting connection.)
            if (spare_fd_ < 0)
                break;
            ::close(spare_fd_);
            const int dropped = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (dropped >= 0)
                ::close(dropped);
            spare_fd_ = OpenSpare();
            if (dropped < 0)
                break;
            if (refused_since_log_++ % 100 == 0)
                qWarning() << "ZNLocalServer::OnNewConnection" << "out of descriptors, refused" << refused_since_log_
                           << "connection(s) so far";
            continue;
        }
        break;  // EAGAIN: nothing more waiting
    }
}

bool ZNLocalServer::IsListening() const
{
    return listen_fd_ >= 0;
}

QString ZNLocalServer::FullServerName() const
{
    return listen_fd_ >= 0 ? path_ : QString();
}

int ZNLocalServer::ConnectionCount() const
{
    return connections_.size();
}

int ZNLocalServer::ReaderCount() const
{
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

void ZNLocalServer::Adopt(int fd)
{
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        delete socket;
        return;
    }
    if (!LocalLink::IsSameUserPeer(socket)) {
        qWarning() << "ZNLocalServer::OnNewConnection" << "refused a peer of user" << LocalLink::PeerUserId(socket);
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (Find(socket))
        return;
    LocalLink::EnlargeBuffers(socket);
    auto* c = new Connection;
    c->socket = socket;
    c->peerPid = LocalLink::PeerProcessId(socket);
    connections_.append(c);
    connect(socket, &QLocalSocket::readyRead, this, &ZNLocalServer::OnReadyRead);
    connect(socket, &QLocalSocket::connected, this, &ZNLocalServer::OnLocalSocketConnected);
    connect(socket, &QLocalSocket::disconnected, this, &ZNLocalServer::OnLocalSocketDisconnected);
}

void ZNLocalServer::OnLocalSocketConnected() {}

void ZNLocalServer::OnLocalSocketDisconnected()
{
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    if (!socket)
        return;
    // This may run inside a write to the socket (a peer that hung up), with the connection still
    // in use further up: it leaves the list now and goes once that code has returned. Its
    // unacknowledged frames go with it: a new reader starts with an empty queue.
    if (Connection* c = Find(socket)) {
        connections_.removeOne(c);
        c->socket = nullptr;
        QMetaObject::invokeMethod(this, [c] { delete c; }, Qt::QueuedConnection);
    }
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
}

void ZNLocalServer::Acknowledge(QLocalSocket* socket)
{
    LocalLink::WriteNow(socket, LocalLink::kWriteCallback);
}

void ZNLocalServer::FlushAcknowledgements()
{
    if (!acks_owed_)
        return;
    acks_owed_ = false;
    // A copy: a write may end a connection and take it out of the list.
    const QList<Connection*> connections = connections_;
    for (Connection* c : connections) {
        if (c->acksOwed <= 0 || !c->socket)
            continue;
        const int n = c->acksOwed;
        c->acksOwed = 0;
        LocalLink::WriteNow(c->socket, n == 1 ? LocalLink::kWriteCallback : LocalLink::kWriteCallback.repeated(n));
    }
}

void ZNLocalServer::OnReadyRead()
{
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    if (!socket)
        return;
    if (Connection* c = Find(socket))
        ReadConnection(c, true);
}

void ZNLocalServer::TakeUnannounced()
{
    // A socket tells of no new data while its read signal is still being handled: what arrived
    // for a frame whose handler runs an event loop of its own (a plugin's modal window, a device
    // waiting for a PIN), and was read by the socket meanwhile, is taken here, before that loop
    // waits, and after the handler, before the main loop waits.
    if (handing_on_ == 0 && !read_in_handler_)
        return;
    read_in_handler_ = handing_on_ > 0;
    const QList<Connection*> connections = connections_;
    for (Connection* c : connections) {
        if (c->socket && c->socket->bytesAvailable() > 0)
            ReadConnection(c, false);
    }
}

void ZNLocalServer::ReadConnection(Connection* c, bool mayHandOn)
{
    QLocalSocket* socket = c->socket;
    // Fewer than four bytes say nothing yet: leave them in the socket.
    if (!socket || (c->reader.Buffered() == 0 && socket->bytesAvailable() < 4))
        return;
    c->reader.Append(socket->readAll());
    QList<Received> received;
    bool ackArrived = false;
    TakeItems(c, &received, &ackArrived);
    if (c->writer && !received.isEmpty())
        TakeArrivedAcknowledgements(&received, &ackArrived);
    if (ackArrived)
        WritePending();
    if (mayHandOn && received.size() == 1 && frames_queued_ == 0 && handing_on_ == 0) {
        // The usual single call, with nothing before it: handed on at once. Should its handler
        // run an event loop of its own, the frames behind it are taken by TakeUnannounced.
        ++handing_on_;
        read_in_handler_ = true;
        QPointer<ZNLocalServer> self(this);
        emit IncomingData(received.first().first, received.first().second);
        if (!self)
            return;
        --handing_on_;
        FlushAcknowledgements();
        return;
    }
    // Several frames, or frames behind others not yet handed on (or arriving inside a handler):
    // handed on after this returns, in order, so that a nested loop hands on the ones behind a
    // handler that waits.
    for (const Received& r : received) {
        ++frames_queued_;
        QMetaObject::invokeMethod(
            this,
            [this, r] {
                --frames_queued_;
                QPointer<ZNLocalServer> self(this);
                emit IncomingData(r.first, r.second);
                if (self)
                    FlushAcknowledgements();
            },
            Qt::QueuedConnection);
    }
}

void ZNLocalServer::TakeItems(Connection* c, QList<Received>* received, bool* ackArrived)
{
    IPCFrameReader::Item item;
    while (c->reader.Next(&item)) {
        switch (item.kind) {
        case IPCFrameReader::Kind::WriteSocket:
            c->writer = true;
            c->queue.clear();
            c->headWritten = false;
            if (c->socket) {
                c->socket->setProperty("type", QStringLiteral("write_socket"));
                Acknowledge(c->socket);
            }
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

void ZNLocalServer::TakeArrivedAcknowledgements(QList<Received>* received, bool* ackArrived)
{
    // The browser acknowledges a reply and sends its next call at the same moment, on its two
    // sockets. Should the call be handled first, the reply to it would wait behind the previous
    // reply's acknowledgement until the event loop comes round to the reader socket; so an
    // acknowledgement that has already arrived is taken now, straight from the socket. Qt's own
    // notification for it then finds nothing left to read.
    const QList<Connection*> connections = connections_;
    for (Connection* c : connections) {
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
        TakeItems(c, received, ackArrived);
    }
}

void ZNLocalServer::Enqueue(const QByteArray& frame, bool toPeerOnly, qint64 peerPid)
{
    if (frame.isEmpty())
        return;
    if (QThread::currentThread() == thread()) {
        EnqueueHere(frame, toPeerOnly, peerPid);
        return;
    }
    // The connections are the main thread's: the frame goes there, in the order it was sent.
    QMetaObject::invokeMethod(
        this, [this, frame, toPeerOnly, peerPid] { EnqueueHere(frame, toPeerOnly, peerPid); }, Qt::QueuedConnection);
}

void ZNLocalServer::EnqueueHere(const QByteArray& frame, bool toPeerOnly, qint64 peerPid)
{
    int queued = 0;
    for (Connection* c : qAsConst(connections_)) {
        if (c->writer || !c->socket)
            continue;
        if (toPeerOnly && peerPid > 0 && c->peerPid != peerPid)
            continue;
        c->queue.push_back(frame);
        ++queued;
    }
    if (queued == 0) {
        qWarning() << "ZNLocalServer::SendData" << "no browser connected, dropped a frame of" << frame.size() << "bytes";
        return;
    }
    WritePending();
}

void ZNLocalServer::WritePending()
{
    // A copy: a write to a peer that hung up ends its connection from inside the write.
    const QList<Connection*> connections = connections_;
    for (Connection* c : connections) {
        if (c->writer || c->headWritten || c->queue.empty() || !c->socket)
            continue;
        // What is owed to the browser goes ahead of what is sent to it.
        FlushAcknowledgements();
        if (!c->socket)
            continue;
        c->headWritten = true;
        const QByteArray head = c->queue.front();
        if (!LocalLink::WriteNow(c->socket, head) && c->socket)
            c->headWritten = false;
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
