#pragma once
// Helpers the benchmarks share: this process's memory figures, waiting on the event loop, copying a
// program into a private folder, a file of bytes that barely compress, and a `curl -o` of it. Main thread only.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>

#include <functional>

namespace kvbench {

// A "Vm...:" field of /proc/self/status in KiB (VmRSS: resident, VmHWM: peak), -1 when unreadable.
inline double statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const int length = int(qstrlen(field));
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(length).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}

// Resets the kernel's peak-RSS mark of this process (Linux 4.0 and later).
inline void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

inline double peakRssMb()
{
    const double kib = statusKiB("VmHWM:");
    return kib < 0 ? -1 : kib / 1024.0;
}

// Runs the event loop until done() or ms have passed; false on the time-out.
inline bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Copies a program or library and keeps it runnable; the folder it goes in is made first.
inline bool copyExecutable(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

// A file of the given size, in 1 MiB blocks of seeded random bytes, so no transfer gains by compressing.
inline bool makeFile(const QString& path, qint64 bytes, quint32 seed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char& c : block)
        c = static_cast<char>(gen.generate());
    for (qint64 done = 0; done < bytes; done += block.size())
        f.write(block.constData(), qMin<qint64>(block.size(), bytes - done));
    return f.flush();
}

// Seconds `curl -o` takes to fetch url into target (removed again), -1 when the file is not whole.
inline double curlDownloadSeconds(const QString& curl, const QString& url, const QString& target, qint64 expected)
{
    QFile::remove(target);
    QElapsedTimer clock;
    clock.start();
    const int rc = QProcess::execute(curl, {"-s", "-o", target, url});
    const double seconds = clock.nsecsElapsed() / 1e9;
    const bool ok = rc == 0 && QFileInfo(target).size() == expected;
    QFile::remove(target);
    return ok ? seconds : -1;
}

} // namespace kvbench
