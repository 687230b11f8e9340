#pragma once

#include <QByteArray>
#include <QString>

class QLocalSocket;

// What both ends of the browser-service link agree on besides the frames.
namespace LocalLink {

// Sent by the browser alone on the socket it will write frames on.
extern const QByteArray kWriteSocket;    // "write_socket", 12 bytes
// Acknowledges one received frame (or the announcement) on the connection it arrived on.
extern const QByteArray kWriteCallback;  // "write_callback", 14 bytes
// A call of the link's own: the browser sends it now and then and the service answers it at once
// (code 0) from its main thread; a service that does not answer for a while is stuck. A service
// that does not know it answers "not found", which proves it alive just as well.
extern const char kHeartbeatCall[];  // "link-heartbeat"
// The code of a reply that tells the browser that a call will not be answered (its plugin took
// no call-back): the call stops waiting, and its call-back is not called.
constexpr int kNoAnswerCode = -98;
// Server name used when none is given.
extern const QString kDefaultServerName;  // "LocalProcessServer"

// The socket path for a server name: the name itself when it already is a path, otherwise a file
// in the user's runtime folder (KernelName::runtimeDir()).
QString ServerPath(const QString& serverName);

// The user and process on the other end of a connected local socket; -1 when unknown.
qint64 PeerUserId(const QLocalSocket* socket);
qint64 PeerProcessId(const QLocalSocket* socket);
// True when the peer runs as the same user as this process.
bool IsSameUserPeer(const QLocalSocket* socket);

// Lets a connected local socket hold a large frame in flight at once (kSocketBufferBytes each
// way, as far as the system allows): with the default of about 200 KiB a large frame crosses in
// many pieces, each a wake-up of both ends.
constexpr int kSocketBufferBytes = 4 * 1024 * 1024;
void EnlargeBuffers(const QLocalSocket* socket);

// Writes bytes to an open local socket. While nothing waits in the socket's own buffer they go
// straight to the kernel in one call: the socket's buffered path costs a write notifier switched
// on and off around every write, which wakes the event loop for nothing. Whatever the kernel does
// not take at once (a full buffer, a broken peer) goes through the socket's buffered path, which
// keeps the order and reports the error. False, and nothing written, when the socket is not open.
// Thread of the socket only.
bool WriteNow(QLocalSocket* socket, const char* data, qint64 size);
bool WriteNow(QLocalSocket* socket, const QByteArray& bytes);

}  // namespace LocalLink
