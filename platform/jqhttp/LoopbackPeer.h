#pragma once
// Who is at the other end of a loopback TCP connection. A loopback port is open to every user of the
// machine; the kernel's socket tables (/proc/net/tcp and /proc/net/tcp6) name the user that owns
// the peer's socket, found by the connection's two addresses and ports.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>

namespace JQHttpServer {

// Looks peers up for one server thread (not thread-safe). The tables are read once for a burst of
// connections: each lookup takes its entry out, and a miss or an old reading reads them again, so a
// flood of connections costs one reading per burst instead of one per connection.
class LoopbackPeers {
public:
    // The user id owning the peer socket of a connected descriptor, or -1 when it cannot be told
    // (not a loopback connection, the tables unreadable, the peer gone).
    qint64 peerUid(qintptr descriptor);

private:
    void readTables();

    QHash<QByteArray, qint64> table_;  // "<peer address>:<port> <our address>:<port>" as the tables write it
    QElapsedTimer age_;
};

}  // namespace JQHttpServer
