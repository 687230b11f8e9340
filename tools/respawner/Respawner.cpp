/*
 * Restarts a program in a fixed order: wait for a named mutex to be let go, kill its holder if
 * that takes too long, delete the cache folder, then start the program again. performRestart
 * drives the sequence, and the WaitResult from waitForBrowser decides whether clearCache may run.
 * Mutex, process and sleep calls in the wait go through Hooks, while the deletion works directly
 * on the file system. Deletion goes down through open folder descriptors, with removeContents and
 * removeEntry calling each other for each level.
 */
#include "Respawner.h"

#include "NamedMutex.h"
#include "RestartMarker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace respawner {

namespace {

void warn(const QString &text)
{
    std::fprintf(stderr, "respawner: %s\n", qPrintable(text));
}

// Resolves links and relative parts so the result can be compared with a /proc exe link. Empty
// when the file does not exist, which callers must treat as no match.
QString canonicalProgram(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

bool removeEntry(int parentFd, const char *name);

// Removes everything inside the open folder dirFd, except the names in `keep`.
bool removeContents(int dirFd, const QStringList *keep)
{
    DIR *dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return false;
    }
    // Names are copied before anything is deleted, because readdir may reuse its entry and
    // removing entries during the scan could disturb it.
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (keep && keep->contains(QFile::decodeName(name)))
            continue;
        names.emplace_back(name);
    }
    bool ok = true;
    const int fd = dirfd(dir);
    for (const std::string &name : names)
        ok = removeEntry(fd, name.c_str()) && ok;
    closedir(dir);   // closes dirFd
    return ok;
}

// Removes one entry of the folder parentFd: a folder with its contents, anything else (a link
// included) by itself. Never follows a link.
bool removeEntry(int parentFd, const char *name)
{
    struct stat st;
    // An entry that has already vanished counts as removed.
    if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        // The result can be ignored: if anything is left inside, the folder removal below fails
        // and reports it.
        removeContents(fd, nullptr);
        return unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
    }
    return unlinkat(parentFd, name, 0) == 0;
}

} // namespace

Hooks Hooks::system()
{
    Hooks hooks;
    hooks.isHeld = [](const QString &name) { return NamedMutex::isHeld(name); };
    hooks.holderPid = [](const QString &name) { return NamedMutex::holderPid(name); };
    hooks.sleep = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    // Taking the mutex for a moment is how its release is heard without polling.
    hooks.waitReleased = [](const QString &name, int ms) {
        NamedMutex mutex(name);
        if (!mutex.lock(ms))
            return false;
        mutex.unlock();
        return true;
    };
    hooks.kill = endProcess;
    bool ok = false;
    // An unset, non-numeric, zero or negative value leaves the default interval in place.
    const int interval = qEnvironmentVariableIntValue("RESPAWNER_POLL_INTERVAL_MS", &ok);
    if (ok && interval > 0)
        hooks.pollIntervalMs = interval;
    return hooks;
}

WaitResult waitForBrowser(const QString &mutexName, const QString &programPath, const Hooks &hooks)
{
    if (mutexName.isEmpty())
        return WaitResult::NoWait;
    // With the defaults of 5 checks and 1000 ms there are 4 waits, so a stuck holder is reached
    // after about 4 seconds.
    for (int check = 1; check <= hooks.checks; ++check) {
        if (!hooks.isHeld(mutexName))
            return WaitResult::Ended;
        if (check == hooks.checks)
            break;
        if (hooks.waitReleased) {
            if (hooks.waitReleased(mutexName, hooks.pollIntervalMs))
                return WaitResult::Ended;
        } else {
            hooks.sleep(hooks.pollIntervalMs);
        }
    }

    // Still there at the last check: end it, but only the holder of this very mutex.
    const qint64 pid = hooks.holderPid(mutexName);
    if (programPath.isEmpty() || pid <= 0 || !hooks.kill(pid, programPath)) {
        warn(QStringLiteral("the browser still holds %1; it is not ended").arg(mutexName));
        return WaitResult::StillRunning;
    }
    // The cache may be cleared only once the browser has let go of it.
    for (int waited = 0; hooks.isHeld(mutexName); waited += hooks.deathPollMs) {
        if (waited >= hooks.deathWaitMs) {
            warn(QStringLiteral("the browser (pid %1) did not end").arg(pid));
            return WaitResult::StillRunning;
        }
        hooks.sleep(hooks.deathPollMs);
    }
    return WaitResult::Killed;
}

bool endProcess(qint64 pid, const QString &programPath)
{
    // kill() treats zero and negative ids as process groups or broadcasts, so they must never
    // reach it.
    if (pid <= 0 || pid == getpid())
        return false;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    struct stat st;
    if (stat(QFile::encodeName(proc).constData(), &st) != 0 || st.st_uid != getuid())
        return false;
    const QString wanted = canonicalProgram(programPath);
    char target[4096];
    const ssize_t length = readlink(QFile::encodeName(proc + QStringLiteral("/exe")).constData(),
                                    target, sizeof target - 1);
    // readlink adds no terminator, hence the explicit length. If the running file was deleted or
    // replaced, Linux appends " (deleted)" to the link text, so it does not match and nothing is
    // killed.
    if (wanted.isEmpty() || length <= 0 || QFile::decodeName(QByteArray(target, length)) != wanted)
        return false;
    return kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

bool clearCache(const QString &cachePath, const QString &pickOutText)
{
    if (cachePath.isEmpty())
        return true;
    if (QDir::isRelativePath(cachePath)) {
        warn(QStringLiteral("the cache path %1 is not absolute; nothing is deleted").arg(cachePath));
        return false;
    }
    // Also drops a trailing slash, which would make lstat follow a link instead of reporting it.
    const QString folder = QDir::cleanPath(cachePath);
    const QByteArray path = QFile::encodeName(folder);
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) {
        warn(QStringLiteral("the cache path %1 is no folder; nothing is deleted").arg(folder));
        return false;
    }

    // The folder itself goes too, so it is removed as an entry of its parent.
    if (pickOutText.isEmpty()) {
        const QFileInfo info(folder);
        const int parent = open(QFile::encodeName(info.absolutePath()).constData(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0)
            return false;
        const bool ok = removeEntry(parent, QFile::encodeName(info.fileName()).constData());
        close(parent);
        return ok;
    }

    // Names must match exactly, spaces included. "a,,b" gives "a", "" and "b"; the empty one
    // matches no entry.
    const QStringList keep = pickOutText.split(QLatin1Char(','), Qt::KeepEmptyParts);
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    return removeContents(fd, &keep);
}

bool performRestart(const QString &cachePath, const QString &pickOutText, const QString &programPath,
                    const QString &mutexName, RestartMarker *marker, const Hooks &hooks)
{
    const WaitResult wait = waitForBrowser(mutexName, programPath, hooks);
    if (!cachePath.isEmpty()) {
        if (wait == WaitResult::StillRunning)
            warn(QStringLiteral("the cache %1 is kept: the browser still uses it").arg(cachePath));
        else
            clearCache(cachePath, pickOutText);
    }
    if (marker) {
        marker->releaseGuard();
        // Before the start, so the browser started here does not find a restart in progress.
        marker->end();
    }
    if (programPath.isEmpty())
        return true;
    const QFileInfo program(programPath);
    // A bare name that is no file here is passed on unchanged, so QProcess can look it up in PATH.
    const QString start = program.isRelative() && program.exists() ? program.absoluteFilePath() : programPath;
    if (!QProcess::startDetached(start, {})) {
        warn(QStringLiteral("cannot start %1").arg(programPath));
        return false;
    }
    return true;
}

} // namespace respawner
