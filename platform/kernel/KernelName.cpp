#include "KernelName.h"

#include "LockFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxReadablePart = 120;
constexpr int kKeyLength = 16;
const char kKeyFile[] = "/names.key";

// A folder is safe for lock files when it is a real folder (no link), owned by us, and closed to others.
bool isPrivateFolder(const QByteArray &path, bool fixMode)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) != 0) {
        if (!fixMode || ::chmod(path.constData(), 0700) != 0)
            return false;
    }
    return true;
}

// Makes dir (0700) unless it exists, and checks it is private; empty when it cannot be.
QString privateFolder(const QString &dir)
{
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        qWarning("KernelName::runtimeDir: cannot create %s: %s", path.constData(), std::strerror(errno));
        return QString();
    }
    if (!isPrivateFolder(path, true)) {
        qWarning("KernelName::runtimeDir: %s is not a private folder of this user", path.constData());
        return QString();
    }
    return dir;
}

QString computeRuntimeDir()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && xdg.startsWith('/') && isPrivateFolder(xdg, false))
        return QDir::cleanPath(QString::fromLocal8Bit(xdg));
    if (!xdg.isEmpty())
        qWarning("KernelName::runtimeDir: XDG_RUNTIME_DIR \"%s\" is not a private folder of this user",
                 xdg.constData());

    QString dir = privateFolder(QDir::tempPath() + QStringLiteral("/korvanta-runtime-%1").arg(::getuid()));
    if (!dir.isEmpty())
        return dir;
    // Another user made that folder first: a folder in our own cache, which nobody else can create.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return QString();
    dir = privateFolder(QDir::cleanPath(cache) + QStringLiteral("/korvanta-runtime"));
    if (!dir.isEmpty())
        qWarning("KernelName::runtimeDir: using %s", qPrintable(dir));
    return dir;
}

bool validKey(const QByteArray &key)
{
    if (key.size() != kKeyLength)
        return false;
    for (const char c : key) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

QByteArray randomKey()
{
    const quint64 value = QRandomGenerator::system()->generate64();
    return QByteArray::number(value, 16).rightJustified(kKeyLength, '0');
}

QByteArray readKeyFile(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir + QLatin1String(kKeyFile)).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    const QByteArray key = n > 0 ? QByteArray(buf, int(n)).trimmed() : QByteArray();
    return validKey(key) ? key : QByteArray();
}

// Writes key to a new file beside the key file; its path, or empty.
QString writeTempKey(const QString &dir, const QByteArray &key)
{
    const QString tmp = dir + QLatin1String(kKeyFile)
                        + QStringLiteral(".%1.%2").arg(::getpid()).arg(QRandomGenerator::system()->generate(), 0, 16);
    const QByteArray path = QFile::encodeName(tmp);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return QString();
    const QByteArray line = key + '\n';
    const bool ok = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    ::close(fd);
    if (!ok) {
        ::unlink(path.constData());
        return QString();
    }
    return tmp;
}

// The key of dir's file, made when there is none yet. A new file appears whole (link), and when two
// programs make one at once the first one wins and both use it.
QByteArray loadOrCreateKey(const QString &dir)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QByteArray key = readKeyFile(dir);
        if (!key.isEmpty())
            return key;
        const QString tmp = writeTempKey(dir, randomKey());
        if (tmp.isEmpty())
            break;
        const QByteArray tmpPath = QFile::encodeName(tmp);
        const QByteArray keyPath = QFile::encodeName(dir + QLatin1String(kKeyFile));
        if (::link(tmpPath.constData(), keyPath.constData()) != 0 && errno == EEXIST && readKeyFile(dir).isEmpty()) {
            // A damaged key file: replace it.
            ::rename(tmpPath.constData(), keyPath.constData());
        }
        ::unlink(tmpPath.constData());
    }
    const QByteArray key = readKeyFile(dir);
    if (key.isEmpty())
        qWarning("KernelName: cannot keep a name key in %s", qPrintable(dir));
    return key;
}

// The cached key. Function-local, since objects of other files' static initialisers ask for names.
struct KeyCache
{
    QMutex mutex;
    QString dir;
    QByteArray key;
};

KeyCache &keyCache()
{
    static KeyCache cache;
    return cache;
}

// The process's own key when there is no runtime folder: the objects fail to open then anyway, and
// no name of ours is ever guessable.
QByteArray processKey()
{
    static const QByteArray key = randomKey();
    return key;
}

QByteArray currentKeyLocked(const QString &dir)
{
    if (dir.isEmpty())
        return processKey();
    KeyCache &c = keyCache();
    if (c.dir != dir || c.key.isEmpty()) {
        c.key = loadOrCreateKey(dir);
        c.dir = dir;
    }
    return c.key.isEmpty() ? processKey() : c.key;
}

QByteArray encodePart(const QString &name)
{
    QByteArray out;
    for (const char c : name.toUtf8()) {
        const uchar u = uchar(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-')
            out.append(c);
        else
            out.append('%').append(QByteArray::number(u, 16).rightJustified(2, '0').toUpper());
    }
    return out;
}

// The readable part of an OS name.
QByteArray namePart(const QString &systemName)
{
    QByteArray part = encodePart(systemName);
    if (part.size() > kMaxReadablePart) {
        const QByteArray digest =
            QCryptographicHash::hash(systemName.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
        part = part.left(kMaxReadablePart) + '~' + digest;
    }
    return part;
}

} // namespace

QString KernelName::runtimeDir()
{
    // Computed once per environment value, so a test that changes XDG_RUNTIME_DIR gets the new folder.
    static QMutex mutex;
    static QByteArray cachedFor;
    static QString cached;
    static bool valid = false;
    QMutexLocker locker(&mutex);
    const QByteArray env = qgetenv("XDG_RUNTIME_DIR");
    if (!valid || env != cachedFor || cached.isEmpty()) {
        cached = computeRuntimeDir();
        cachedFor = env;
        valid = true;
    }
    return cached;
}

QByteArray KernelName::osName(const QString &systemName, uid_t uid)
{
    return QByteArrayLiteral("kv.") + namePart(systemName) + '.' + QByteArray::number(uint(uid)) + '.' + nameKey();
}

QByteArray KernelName::osName(const QString &systemName)
{
    return osName(systemName, ::getuid());
}

QString KernelName::lockFilePath(const QString &systemName, const char *kind)
{
    const QString dir = runtimeDir();
    if (dir.isEmpty())
        return QString();
    return dir + QStringLiteral("/kv.") + QString::fromLatin1(namePart(systemName)) + QLatin1Char('.')
           + QLatin1String(kind);
}

QString KernelName::objectFilePath(const QByteArray &osName, const char *kind)
{
    const QString dir = runtimeDir();
    if (dir.isEmpty())
        return QString();
    return dir + QLatin1Char('/') + QString::fromLatin1(osName) + QLatin1Char('.') + QLatin1String(kind);
}

QByteArray KernelName::nameKey()
{
    const QString dir = runtimeDir();
    QMutexLocker locker(&keyCache().mutex);
    return currentKeyLocked(dir);
}

bool KernelName::reloadNameKey()
{
    const QString dir = runtimeDir();
    QMutexLocker locker(&keyCache().mutex);
    const QByteArray before = currentKeyLocked(dir);
    if (dir.isEmpty())
        return false;
    keyCache().key = loadOrCreateKey(dir);
    keyCache().dir = dir;
    return currentKeyLocked(dir) != before;
}

QByteArray KernelName::renewNameKey(const QByteArray &stale)
{
    const QString dir = runtimeDir();
    QMutexLocker locker(&keyCache().mutex);
    if (dir.isEmpty())
        return processKey();
    // One renewer at a time, so two that saw the same taken name end with one new key.
    QString error;
    const int lockFd = lockfile::open(dir + QLatin1String(kKeyFile) + QLatin1String(".lock"), true, &error);
    if (lockFd < 0 || !lockfile::lock(lockFd, lockfile::Exclusive, true)) {
        qWarning("KernelName::renewNameKey: %s", qPrintable(error));
        if (lockFd >= 0)
            ::close(lockFd);
        return currentKeyLocked(dir);
    }
    const QByteArray onFile = readKeyFile(dir);
    if (onFile.isEmpty() || onFile == stale) {
        const QString tmp = writeTempKey(dir, randomKey());
        if (tmp.isEmpty()
            || ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(dir + QLatin1String(kKeyFile)).constData()) != 0)
            qWarning("KernelName::renewNameKey: cannot write a new key in %s", qPrintable(dir));
        if (!tmp.isEmpty())
            ::unlink(QFile::encodeName(tmp).constData());
    }
    keyCache().key = readKeyFile(dir);
    keyCache().dir = dir;
    lockfile::unlock(lockFd);
    ::close(lockFd);
    return currentKeyLocked(dir);
}

bool KernelName::takenByOther(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0;
}
