#include "LoopbackPeer.h"

#include <QFile>
#include <QList>

#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

qint64 LoopbackPeers::peerUid(qintptr descriptor)
{
    sockaddr_storage own{};
    sockaddr_storage peer{};
    socklen_t ownLength = sizeof own;
    socklen_t peerLength = sizeof peer;
    if (getsockname(int(descriptor), reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 ||
        getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || !isLoopback(peer))
        return -1;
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
