#pragma once
// For tests and benchmarks that run a peer as a process of its own: a free local port to give it,
// and the processes it forked (its sessions), so that all of them can be signalled together.

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>

namespace kvtest {

// A port on 127.0.0.1 that nothing listens on just now.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// root and its descendants down to three generations, from /proc.
inline QList<qint64> processTree(qint64 root)
{
    QList<qint64> pids{root};
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (int round = 0; round < 3; ++round) {
        for (const QString& e : entries) {
            bool ok = false;
            const qint64 pid = e.toLongLong(&ok);
            if (!ok || pids.contains(pid))
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray s = stat.readAll();
            const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && pids.contains(fields.at(1).toLongLong()))
                pids.append(pid);
        }
    }
    return pids;
}

} // namespace kvtest
