#include "paths.h"

#include "Application.h"
#include "file_utils.h"
#include "statics.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace {

// Position of the first whole path component equal to name in path, searched from offset on;
// -1 when there is none. Whole components only, so that a user or folder called like the program
// ("/home/Korvanta/...") does not cut the path short.
int findComponent(const QString& path, const QString& name, int offset)
{
    if (name.isEmpty())
        return -1;
    int from = offset;
    while (true) {
        const int k = path.indexOf(name, from);
        if (k < 0)
            return -1;
        const bool startsComponent = k == 0 || path.at(k - 1) == QLatin1Char('/');
        const int end = k + name.size();
        const bool endsComponent = end == path.size() || path.at(end) == QLatin1Char('/');
        if (startsComponent && endsComponent)
            return k;
        from = k + 1;
    }
}

// The folder D would have beside the running program's own folder: base cut before the first
// occurrence of cutName below root (the generic location Qt starts from), then D.
QString besideProgram(const QString& base, const QString& root, const QString& cutName, const QString& d)
{
    int offset = 0;
    if (!root.isEmpty() && (base == root || base.startsWith(root + QLatin1Char('/'))))
        offset = root.size();
    const int k = findComponent(base, cutName, offset);
    QString r = k >= 0 ? base.left(k) : base;
    if (!r.isEmpty() && !r.endsWith(QLatin1Char('/')))
        r += QLatin1Char('/');
    return r + d;
}

QString productName()
{
    return Application::GetProductName();
}

// True when path is a real folder (not a link) owned by this user and closed to everyone else;
// a folder of ours with looser rights is closed first.
bool isPrivateFolder(const QString& path)
{
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

// The user's private temporary folder: <tmp>/korvanta-<uid>, mode 0700, never a link and never
// someone else's. When that name is taken by something that is not ours, a folder in the user's
// runtime or cache folder is used instead.
QString privateTempRoot()
{
    const QString tmp = QString::fromStdString(Application::GetTempLocation());
    const QString candidate = (tmp.isEmpty() ? QDir::tempPath() : tmp) + QStringLiteral("/korvanta-")
                              + QString::number(::geteuid());
    const QByteArray native = QFile::encodeName(candidate);
    if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateFolder(candidate))
            return candidate;
    }
    qWarning() << "GetAppTempPath: temporary folder is not private, not used:" << candidate;
    QString fallback = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (fallback.isEmpty())
        fallback = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    fallback += QStringLiteral("/korvanta-tmp");
    QDir().mkpath(fallback);
    ::chmod(QFile::encodeName(fallback).constData(), 0700);
    return fallback;
}

// Whether candidate, once links are resolved, stays inside folder (itself already resolved).
bool staysInside(const QString& folder, const QString& candidate)
{
    QString resolved;
    // Resolve the deepest part that exists; the rest cannot be a link yet.
    QString existing = candidate;
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink()) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return false;
        rest = existing.mid(slash) + rest;
        existing.truncate(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return false; // a dangling link
    resolved = QDir::cleanPath(canonical + rest);
    return resolved.startsWith(folder + QLatin1Char('/'));
}

} // namespace

std::string GetAppDataPathByName(std::string name)
{
    const QString p = productName();
    const QString d = name.empty() ? p : QString::fromStdString(name);
    const QString b = QString::fromStdString(Application::GetWritableAppDataLocation());
    if (d.isEmpty())
        return b.toStdString();
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return besideProgram(b, root, p, d).toStdString();
}

std::string GetAppDataPath()
{
    return GetAppDataPathByName(std::string());
}

std::string GetCachePath()
{
    const QString p = productName();
    const QString b = QString::fromStdString(Application::GetGenericCacheLocation());
    if (p.isEmpty())
        return b.toStdString();
    // The generic location is itself the root: nothing of it is cut.
    return besideProgram(b, b, p, p).toStdString();
}

std::string GetAppTempPath()
{
    const QString p = productName();
    const QString b = privateTempRoot();
    if (p.isEmpty())
        return b.toStdString();
    return besideProgram(b, b, p, p).toStdString();
}

std::string GetUpgradePath()
{
    const QString folder = privateTempRoot() + QStringLiteral("/upgrade");
    const QByteArray native = QFile::encodeName(folder);
    if ((::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) || !isPrivateFolder(folder))
        qWarning() << "GetUpgradePath: the update folder is not private:" << folder;
    return folder.toStdString();
}

std::string GetUnpackedPath()
{
    return GetUpgradePath() + "/unpacked";
}

std::string GetProductTempPath()
{
    const QString b = privateTempRoot();
    const QString path = besideProgram(b, b, kProductName, kProductName) + QLatin1Char('/');
    if (!file_utils::isDir(path))
        file_utils::createDir(path, true);
    return path.toStdString();
}

std::string GetHostFilePath(const QString& url, const QString& fileName)
{
    const QString tempFolder = QString::fromStdString(GetProductTempPath());
    QString folder = tempFolder;
    if (!url.isEmpty()) {
        const QString host = QUrl(url, QUrl::TolerantMode).host(QUrl::FullyDecoded);
        if (!host.isEmpty()) {
            // The host becomes one folder level; anything that would make it more is refused.
            if (host == QLatin1String(".") || host == QLatin1String("..") || host.contains(QLatin1Char('/'))
                || host.contains(QLatin1Char('\\')) || host.contains(QChar(0))) {
                qWarning() << "GetHostFilePath: host refused:" << host;
                return std::string();
            }
            folder += host + QLatin1Char('/');
        }
    }
    if (!file_utils::isDir(folder))
        file_utils::createDir(folder, true);
    if (fileName.isEmpty())
        return folder.toStdString();

    // The page names the file: it must stay inside the host folder, links included.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString candidate = QDir::cleanPath(folder + fileName);
    if (QDir::isAbsolutePath(fileName) || fileName.contains(QLatin1Char('\\')) || fileName.contains(QChar(0))
        || canonicalFolder.isEmpty() || !candidate.startsWith(QDir::cleanPath(folder) + QLatin1Char('/'))
        || !staysInside(canonicalFolder, candidate)) {
        qWarning() << "GetHostFilePath: file name refused:" << fileName;
        return std::string();
    }
    return candidate.toStdString();
}

QString GetLogPath(const QString& name)
{
    QString path = QString::fromStdString(GetAppDataPathByName(name.toStdString()));
    path += QDir::separator() + QStringLiteral("logs") + QDir::separator();
    if (!name.isEmpty())
        path += productName() + QDir::separator();
    if (!QDir(path).exists())
        QDir().mkpath(path);
    return path;
}

int GetIncrementalVersion()
{
    const int b = Application::GetProductVersion();
    const QString path = file_utils::appDir() + QDir::separator() + QStringLiteral("IncrementalVersion");
    qint32 e = 0;
    QFile file(path);
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) {
        QDataStream in(&file);
        in.setVersion(QDataStream::Qt_5_0);
        in >> e;
        if (in.status() != QDataStream::Ok)
            e = 0;
    }
    if (b <= e && static_cast<qint64>(e) - b < 10)
        return e;
    return b;
}

QString GetCpuName()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // A /proc file has no size, so it is read to its end at once (atEnd() holds from the start).
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0 && line.left(colon).trimmed() == QLatin1String("model name"))
            return line.mid(colon + 1).trimmed();
    }
    return QString();
}

int GetOsVersionCode()
{
    // The XP test ("5.1" kernel) means nothing here; kernels 5.1x would match it.
    return 2;
}

bool IsBrowserScheme(const std::string& url)
{
    std::string lower = url;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kSchemes[] = {"korvanta", "file://", "http://", "https://", "devtools://", "about:"};
    for (const char* scheme : kSchemes) {
        if (lower.compare(0, std::char_traits<char>::length(scheme), scheme) == 0)
            return true;
    }
    return false;
}

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Base64Tables {
    char e0[256];
    char e1[256];
    char e2[256];
    Base64Tables()
    {
        for (int i = 0; i < 256; ++i) {
            e0[i] = kAlphabet[i >> 2];
            e1[i] = kAlphabet[i & 63];
            e2[i] = kAlphabet[i & 63];
        }
    }
};
const Base64Tables& tables()
{
    static const Base64Tables t;
    return t;
}
} // namespace

int Base64Encode(char* dest, const char* src, unsigned len)
{
    const Base64Tables& t = tables();
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    char* p = dest;
    unsigned i = 0;
    for (; i + 2 < len; i += 3) {
        const unsigned char t0 = s[i], t1 = s[i + 1], t2 = s[i + 2];
        *p++ = t.e0[t0];
        *p++ = t.e1[((t0 & 3) << 4) | (t1 >> 4)];
        *p++ = t.e1[((t1 & 0x0F) << 2) | (t2 >> 6)];
        *p++ = t.e2[t2];
    }
    if (len - i == 1) {
        const unsigned char t0 = s[i];
        *p++ = t.e0[t0];
        *p++ = t.e1[(t0 & 3) << 4];
        *p++ = '=';
        *p++ = '=';
    } else if (len - i == 2) {
        const unsigned char t0 = s[i], t1 = s[i + 1];
        *p++ = t.e0[t0];
        *p++ = t.e1[((t0 & 3) << 4) | (t1 >> 4)];
        *p++ = t.e2[(t1 & 0x0F) << 2];
        *p++ = '=';
    }
    *p = '\0';
    return static_cast<int>(p - dest);
}
