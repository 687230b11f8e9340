#pragma once
// Who is at the other end of a loopback TCP connection. A loopback port is open to every user of the
// machine; the kernel names the user that owns the peer's socket, found by the connection's two
// addresses and ports: asked of its socket diagnostics (netlink) for that one socket, or, where
// those cannot be asked, read from its socket tables (/proc/net/tcp and /proc/net/tcp6).

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>

#include <sys/socket.h>

namespace JQHttpServer {

// Looks peers up for one server thread (not thread-safe).
class LoopbackPeers {
public:
    LoopbackPeers() = default;
    ~LoopbackPeers();
    LoopbackPeers(const LoopbackPeers&) = delete;
    LoopbackPeers& operator=(const LoopbackPeers&) = delete;

    // The user id owning the peer socket of a connected descriptor, or -1 when it cannot be told
    // (not a loopback connection, the kernel cannot be asked, the peer gone).
    qint64 peerUid(qintptr descriptor);

private:
    // Whether the diagnostics answered (found the socket, or found none); *uid is -1 unless they found a
    // live socket of those ends.
    bool askDiagnostics(const sockaddr_storage& local, const sockaddr_storage& remote, qint64* uid);
    qint64 fromTables(const sockaddr_storage& peer, const sockaddr_storage& own);
    void readTables();

    int diag_ = -1;  // the netlink socket, opened at the first lookup
    enum class Diagnostics { Unknown, Work, Broken };
    Diagnostics diagnostics_ = Diagnostics::Unknown;
    quint32 sequence_ = 0;
    // The tables are read once for a burst of connections: each lookup takes its entry out, and a
    // miss or an old reading reads them again (each reading walks every socket of the machine).
    QHash<QByteArray, qint64> table_;  // "<peer address>:<port> <our address>:<port>" as the tables write it
    QElapsedTimer age_;
};

}  // namespace JQHttpServer
