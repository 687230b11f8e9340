#include "LoopbackPeer.h"

#include <QDebug>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/time.h>
#include <unistd.h>

namespace JQHttpServer {

namespace {

constexpr qint64 kTableMaxAgeMs = 1000;

// An address and port as the kernel's tables write them: the address's bytes as 32-bit words in
// the machine's order, then the port.
QByteArray tableText(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        char text[16];
        std::snprintf(text, sizeof text, "%08X:%04X", unsigned(in.sin_addr.s_addr), unsigned(ntohs(in.sin_port)));
        return QByteArray(text);
    }
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(in6.sin6_addr.s6_addr);
    char text[40];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", unsigned(words[0]), unsigned(words[1]),
                  unsigned(words[2]), unsigned(words[3]), unsigned(ntohs(in6.sin6_port)));
    return QByteArray(text);
}

// The IPv4 form of a v4-mapped IPv6 address (a dual-stack socket's peer may sit in the IPv4 table).
bool mappedToV4(const sockaddr_storage& address, sockaddr_storage* v4)
{
    if (address.ss_family != AF_INET6)
        return false;
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (!IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr))
        return false;
    *v4 = sockaddr_storage();
    auto& in = reinterpret_cast<sockaddr_in&>(*v4);
    in.sin_family = AF_INET;
    in.sin_port = in6.sin6_port;
    memcpy(&in.sin_addr, in6.sin6_addr.s6_addr + 12, 4);
    return true;
}

bool isLoopback(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) >> 24) == 127;
    if (address.ss_family != AF_INET6)
        return false;
    sockaddr_storage v4;
    if (mappedToV4(address, &v4))
        return isLoopback(v4);
    return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
}

}  // namespace

void LoopbackPeers::readTables()
{
    table_.clear();
    age_.start();
    for (const char* name : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file{QString::fromLatin1(name)};
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            // sl local rem st tx:rx tr:when retrnsmt uid ...
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() < 8)
                continue;
            const QByteArray& state = fields.at(3);
            // Listening, closed and time-wait entries own no live peer.
            if (state == "0A" || state == "06" || state == "07")
                continue;
            bool ok = false;
            const qint64 uid = fields.at(7).toLongLong(&ok);
            if (ok)
                table_.insert(fields.at(1) + ' ' + fields.at(2), uid);
        }
    }
}

LoopbackPeers::~LoopbackPeers()
{
    if (diag_ >= 0)
        ::close(diag_);
}

bool LoopbackPeers::askDiagnostics(const sockaddr_storage& local, const sockaddr_storage& remote, qint64* uid)
{
    *uid = -1;
    if (diag_ < 0) {
        diag_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (diag_ < 0)
            return false;
        // The kernel answers before the request's send returns; the bound only guards against a
        // kernel that never does.
        const timeval bound{1, 0};
        setsockopt(diag_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    }
    struct {
        nlmsghdr head;
        inet_diag_req_v2 request;
    } message{};
    message.head.nlmsg_len = sizeof message;
    message.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.head.nlmsg_flags = NLM_F_REQUEST;
    message.head.nlmsg_seq = ++sequence_;
    message.request.sdiag_family = quint8(local.ss_family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    inet_diag_sockid& id = message.request.id;
    if (local.ss_family == AF_INET) {
        const auto& from = reinterpret_cast<const sockaddr_in&>(local);
        const auto& to = reinterpret_cast<const sockaddr_in&>(remote);
        id.idiag_sport = from.sin_port;
        id.idiag_dport = to.sin_port;
        memcpy(id.idiag_src, &from.sin_addr, sizeof from.sin_addr);
        memcpy(id.idiag_dst, &to.sin_addr, sizeof to.sin_addr);
    } else {
        const auto& from = reinterpret_cast<const sockaddr_in6&>(local);
        const auto& to = reinterpret_cast<const sockaddr_in6&>(remote);
        id.idiag_sport = from.sin6_port;
        id.idiag_dport = to.sin6_port;
        memcpy(id.idiag_src, &from.sin6_addr, sizeof from.sin6_addr);
        memcpy(id.idiag_dst, &to.sin6_addr, sizeof to.sin6_addr);
    }
    id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag_, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        ssize_t(sizeof message))
        return false;
    alignas(nlmsghdr) char reply[1024];
    for (;;) {
        const ssize_t got = ::recv(diag_, reply, sizeof reply, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        int left = int(got);
        for (auto* head = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(head, left); head = NLMSG_NEXT(head, left)) {
            if (head->nlmsg_seq != sequence_)
                continue;  // the late answer of an earlier request
            if (head->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                head->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(head));
                // Listening, closed and time-wait sockets own no live peer.
                const int state = socket->idiag_state;
                if (state != TCP_LISTEN && state != TCP_CLOSE && state != TCP_TIME_WAIT)
                    *uid = socket->idiag_uid;
                return true;
            }
            // No such socket, or the diagnostics of TCP are missing: the caller tells which.
            return head->nlmsg_type == NLMSG_ERROR &&
                   static_cast<const nlmsgerr*>(NLMSG_DATA(head))->error == -ENOENT;
        }
    }
}

qint64 LoopbackPeers::peerUid(qintptr descriptor)
{
    sockaddr_storage own{};
    sockaddr_storage peer{};
    socklen_t ownLength = sizeof own;
    socklen_t peerLength = sizeof peer;
    if (getsockname(int(descriptor), reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 ||
        getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || !isLoopback(peer))
        return -1;
    if (diagnostics_ != Diagnostics::Broken) {
        // A v4-mapped connection's two sockets are found by their IPv4 ends.
        sockaddr_storage peer4;
        sockaddr_storage own4;
        const bool mapped = mappedToV4(peer, &peer4) && mappedToV4(own, &own4);
        const sockaddr_storage& local = mapped ? peer4 : peer;
        const sockaddr_storage& remote = mapped ? own4 : own;
        // The peer's socket: its local end is our peer, its remote end is us.
        qint64 uid = -1;
        qint64 ownUid = -1;
        if (!askDiagnostics(local, remote, &uid)) {
            diagnostics_ = Diagnostics::Broken;
            qWarning() << "JQHttpServer: the kernel's socket diagnostics cannot be asked; peers are looked up in its"
                       << "tables";
        } else if (uid >= 0 || diagnostics_ == Diagnostics::Work) {
            if (uid >= 0)
                diagnostics_ = Diagnostics::Work;
            return uid;
        } else if (askDiagnostics(remote, local, &ownUid) && ownUid >= 0) {
            // The peer has gone: the diagnostics found our own end.
            diagnostics_ = Diagnostics::Work;
            return -1;
        }
        // Until they have found a socket once, a miss may mean the kernel has no diagnostics of TCP.
    }
    return fromTables(peer, own);
}

qint64 LoopbackPeers::fromTables(const sockaddr_storage& peer, const sockaddr_storage& own)
{
    // The peer's socket: its local end is our peer, its remote end is us.
    QList<QByteArray> keys{tableText(peer) + ' ' + tableText(own)};
    sockaddr_storage peer4;
    sockaddr_storage own4;
    if (mappedToV4(peer, &peer4) && mappedToV4(own, &own4))
        keys.append(tableText(peer4) + ' ' + tableText(own4));
    auto take = [this, &keys](qint64* uid) {
        for (const QByteArray& key : keys) {
            const auto it = table_.constFind(key);
            if (it != table_.constEnd()) {
                *uid = it.value();
                table_.erase(it);
                return true;
            }
        }
        return false;
    };
    qint64 uid = -1;
    if (!age_.isValid() || age_.elapsed() > kTableMaxAgeMs)
        readTables();
    if (take(&uid))
        return uid;
    // The peer connected after the last reading.
    readTables();
    take(&uid);
    return uid;
}

}  // namespace JQHttpServer
