#include "KernelName.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxReadablePart = 120;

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

QString computeRuntimeDir()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && xdg.startsWith('/') && isPrivateFolder(xdg, false))
        return QDir::cleanPath(QString::fromLocal8Bit(xdg));
    if (!xdg.isEmpty())
        qWarning("KernelName::runtimeDir: XDG_RUNTIME_DIR \"%s\" is not a private folder of this user",
                 xdg.constData());

    const QString dir = QDir::tempPath() + QStringLiteral("/korvanta-runtime-%1").arg(::getuid());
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
    QByteArray part = encodePart(systemName);
    if (part.size() > kMaxReadablePart) {
        const QByteArray digest =
            QCryptographicHash::hash(systemName.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
        part = part.left(kMaxReadablePart) + '~' + digest;
    }
    const QByteArray scope =
        QCryptographicHash::hash(QFile::encodeName(runtimeDir()), QCryptographicHash::Sha1).toHex().left(8);
    return QByteArrayLiteral("kv.") + part + '.' + QByteArray::number(uint(uid)) + '.' + scope;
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
    return dir + QLatin1Char('/') + QString::fromLatin1(osName(systemName)) + QLatin1Char('.')
           + QLatin1String(kind);
}
