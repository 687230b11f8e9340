#pragma once

#include "IPCFrameReader.h"
#include "IPCTransmit.h"

#include <QLocalSocket>
#include <QObject>

#include <deque>

class QSocketNotifier;

// The browser's end of the local link to the helper service: a write socket that carries the
// browser's frames and a read socket that carries the service's, each direction stop-and-wait
// (one frame on the wire until "write_callback" comes back). Frames are cut out of the stream by
// their header length, so a frame split over reads or frames joined in one read arrive whole.
// The queue behind the frame on the wire is bounded: a service that stops reading cannot make the
// browser hold its calls without limit. The write socket's acknowledgements are read as they come
// only while a frame waits for one; otherwise they are taken from the socket when the next frame
// is sent or a reply is read, so that a call wakes the browser once (for its reply). Created by the
// supervisor; lives and runs on the main thread.
class ZNLocalClient : public QObject, public IPCTransmit {
    Q_OBJECT
public:
    explicit ZNLocalClient(const QString& serverName, QObject* parent = nullptr);
    ~ZNLocalClient() override;

    // Connects both sockets, at most three attempts in the client's life: -100 once they are used
    // up, otherwise 0 (a failed attempt has already run the next one).
    int ConnectLocalServer(const QString& serverName);
    void SendData(const char* data, const int& length) override;
    void SendBytes(QByteArray bytes) override;
    // Same as SendBytes, past the queue's bound: for the link's own small frames.
    void SendBytesUnbounded(QByteArray bytes);
    void ClearQueue();
    // Hands on at once whatever the service has sent and is still unread (it may be gone).
    void DrainIncoming();
    // Writes a frame at once, ahead of the stop-and-wait queue (the exit notice).
    void SendImmediately(const QByteArray& frame);

    QString ServerName() const { return server_name_; }
    // Both sockets connected.
    bool IsConnected() const;
    // Both take the acknowledgements that have arrived first.
    int QueuedFrames();
    qint64 QueuedBytes();
    // Whether a frame of this size may join the queue: never past IPCPacket::kMaxFrameSize; below
    // it, always when the queue is empty, otherwise while the queue stays within its bound. A frame beyond it is dropped (and logged) by SendData.
    // An acknowledgement that has arrived is taken first.
    bool HasRoomFor(qint64 size);

    // Bytes the queue holds at most behind the frame on the wire.
    static constexpr qint64 kMaxQueuedBytes = IPCPacket::kMaxFrameSize;
    // Test hook: another bound (0: the default).
    static void SetMaxQueuedBytesForTest(qint64 bytes);

    // Test hook: the per-socket connect wait and the pause between attempts.
    static void SetConnectTimingForTest(int connectWaitMs, int retryPauseMs);

signals:
    void IncomingData(const QByteArray& data);

public slots:
    void OnReadyRead();
    void OnLocalSocketError(QLocalSocket::LocalSocketError socketError);

private:
    QLocalSocket* EnsureSocket(QLocalSocket*& socket);
    // The write socket's own descriptor, taken over from the socket that connected it.
    void AdoptWriteSocket();
    void CloseWriteSocket();
    void WriteSocketLost();
    // Reads what has arrived on the write socket; false when it has closed.
    bool ReadWriteSocket();
    void WriteOnWriteSocket(const QByteArray& bytes);
    void OnWriteSocketWritable();
    // Acknowledgements are read as they come only while a frame waits behind the one on the wire.
    void WatchAcknowledgements();
    bool Enqueue(QByteArray bytes, bool bounded);
    void WriteHead();
    void OnReadSocketData();
    void OnWriteSocketData();
    // Takes the acknowledgements already waiting on the write socket, straight from it.
    void TakeArrivedAcknowledgements();
    void TakeAcknowledgements();
    void FlushAcknowledgements();

    QLocalSocket* write_socket_ = nullptr;  // connects the write socket, then hands it to write_fd_
    QLocalSocket* read_socket_ = nullptr;
    int write_fd_ = -1;
    QSocketNotifier* write_readable_ = nullptr;
    QSocketNotifier* write_writable_ = nullptr;
    QByteArray unsent_;  // bytes the write socket has not taken yet, from unsent_at_
    qint64 unsent_at_ = 0;
    int attempts_ = 0;
    QString server_name_;
    std::deque<QByteArray> queue_;
    qint64 queued_bytes_ = 0;
    IPCFrameReader read_frames_;
    IPCFrameReader write_acks_;
    int acks_owed_ = 0;  // frames received and handed on but not yet acknowledged
};
