#pragma once
// For tests that run the helper service program: where it is, and whether a process still runs.

#include <QFile>
#include <QString>

#include <csignal>

inline QString ServicePath()
{
    return QStringLiteral(KORVANTA_BIN_DIR "/KorvantaHelperService");
}

// Alive and not a zombie waiting for its parent.
inline bool IsAlive(qint64 pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return !line.mid(line.lastIndexOf(')') + 2, 1).startsWith('Z');
}
