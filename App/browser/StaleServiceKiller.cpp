/*
 * Walks the numeric entries of /proc, sends SIGKILL to this user's processes whose executable link
 * names the wanted file, then polls until they have vanished or the time is up. KillRunningCopies
 * collects the ids it signalled and IsGone tests them one by one. The returned count covers the
 * signals sent, including processes still there at the deadline.
 */
#include "StaleServiceKiller.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool IsGone(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    // A zombie still answers kill(0); its state letter says it is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The program name in parentheses may itself hold ")", so the last one counts: in "42 (a) b) Z
    // 1" the state letter stands two characters after it.
    const int close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line.at(close + 2) == 'Z';
}
}  // namespace

int StaleServiceKiller::KillRunningCopies(const QString& programPath, int waitMs)
{
    const QString target = QFileInfo(programPath).canonicalFilePath();
    // An unresolved path must stop here: an empty target would equal the empty link target of a
    // process whose exe cannot be read.
    if (target.isEmpty())
        return 0;
    const pid_t self = ::getpid();
    const uid_t uid = ::geteuid();
    QList<pid_t> killed;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (!isPid || pid <= 0 || pid == self)
            continue;
        const QByteArray procDir = QFile::encodeName(QStringLiteral("/proc/") + entry);
        struct stat st {};
        if (::stat(procDir.constData(), &st) != 0 || st.st_uid != uid)
            continue;
        // The kernel appends " (deleted)", ten characters, to the link once the running file has
        // been removed or replaced; without the suffix such a copy still matches.
        QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget();
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        if (exe != target)
            continue;
        if (::kill(pid, SIGKILL) == 0) {
            qInfo() << "StaleServiceKiller::KillRunningCopies" << "ended stale process" << pid;
            killed.append(pid);
        }
    }
    const int count = killed.size();
    QDeadlineTimer deadline(qMax(0, waitMs));
    while (!killed.isEmpty() && !deadline.hasExpired()) {
        for (int i = killed.size() - 1; i >= 0; --i) {
            if (IsGone(killed.at(i)))
                killed.removeAt(i);
        }
        if (!killed.isEmpty())
            QThread::msleep(10);
    }
    if (!killed.isEmpty())
        qWarning() << "StaleServiceKiller::KillRunningCopies" << killed.size() << "process(es) still there";
    return count;
}
