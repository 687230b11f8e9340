#pragma once

#include "IPCFrameReader.h"
#include "IPCTransmit.h"

#include <QList>
#include <QObject>

#include <deque>

class QLocalSocket;
class QSocketNotifier;

// The service's end of the link to the browser: an owner-only local server in the user's runtime
// folder that accepts the browser's two sockets (peers of the same user only), tells the writer
// socket (it announced itself with "write_socket") from the reader sockets, hands every frame
// received to the dispatch and sends frames back one at a time per reader, each after the
// reader's "write_callback". The listening socket, the connections and their queues belong to
// the main thread and are touched there only (so no lock is held around socket I/O, whose signals
// may come back into the server); SendData may be called from any thread and hands the frame to
// the main thread in order. A failed accept (no descriptor left) drops that one connection and
// the server keeps listening.
class ZNLocalServer : public QObject, public IPCTransmit {
    Q_OBJECT
public:
    explicit ZNLocalServer(const QString& serverName, QObject* parent = nullptr);
    ~ZNLocalServer() override;

    // 0 when listening; -1 when the name is served by a live server or cannot be listened on;
    // -100 after the third attempt in the process.
    int InitLocalServer(const QString& serverName);
    // To every reader socket.
    void SendData(const char* data, const int& length) override;
    void SendBytes(QByteArray bytes) override;
    // Only to the reader sockets of the process that sent the request; every reader when unknown.
    void SendDataToPeer(const QByteArray& frame, qint64 peerPid);

    bool IsListening() const;
    QString FullServerName() const;
    int ConnectionCount() const;
    int ReaderCount() const;

    static void ResetAttemptsForTest();

signals:
    // One frame (or a block that is none) received on a writer socket, with the sender's process id.
    void IncomingData(const QByteArray& data, qint64 peerPid);

public slots:
    void OnNewConnection();
    void OnLocalSocketConnected();
    void OnLocalSocketDisconnected();
    void OnReadyRead();

private slots:
    void WritePending();

private:
    struct Connection {
        QLocalSocket* socket = nullptr;
        bool writer = false;
        qint64 peerPid = -1;
        IPCFrameReader reader;
        std::deque<QByteArray> queue;  // front: the frame on the wire once headWritten
        bool headWritten = false;
        int acksOwed = 0;  // frames received and handed on but not yet acknowledged
    };

    using Received = QPair<QByteArray, qint64>;  // a frame and its sender's process id

    Connection* Find(QLocalSocket* socket) const;
    // mayHandOn: a single frame may be handed on at once, from inside the read.
    void ReadConnection(Connection* c, bool mayHandOn);
    void TakeUnannounced();
    void TakeItems(Connection* c, QList<Received>* received, bool* ackArrived);
    void TakeArrivedAcknowledgements(QList<Received>* received, bool* ackArrived);
    void Enqueue(const QByteArray& frame, bool toPeerOnly, qint64 peerPid);
    void EnqueueHere(const QByteArray& frame, bool toPeerOnly, qint64 peerPid);
    static void Acknowledge(QLocalSocket* socket);
    void FlushAcknowledgements();
    void Adopt(int fd);
    bool Listen(const QString& path);
    void CloseListener();

    int listen_fd_ = -1;
    int spare_fd_ = -1;  // given up for a moment to take and drop a connection when none are left
    QSocketNotifier* accept_notifier_ = nullptr;
    QString path_;
    quint64 bound_ino_ = 0;  // the socket file as bound, so that only ours is removed
    quint64 bound_dev_ = 0;
    QString server_name_;
    QList<Connection*> connections_;
    bool acks_owed_ = false;  // some connection has acksOwed > 0
    int frames_queued_ = 0;   // received, not yet handed on
    int handing_on_ = 0;      // frames being handed on straight from their read
    bool read_in_handler_ = false;  // a handler ran since the last look at the sockets' buffers
    int refused_since_log_ = 0;
};
