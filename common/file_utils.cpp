/*
 * Wraps file, folder and address handling in plain functions that report failure through their
 * return value. Replacing an existing file goes through renameOver, directly or after copyOver has
 * built a complete copy beside the target, while writeFile and writeTextFile truncate the target
 * in place. getAppFilePath chooses between the program folder and a per-user folder and lets
 * buildAppFilePath join the parts. The only shared state is the test override of the program
 * folder, which appDir reads under a lock.
 */
#include "file_utils.h"

#include "paths.h"
#include "statics.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstdio>

namespace file_utils {

namespace {

QReadWriteLock g_appDirLock;
// Empty while no override is set. It is read and written only under g_appDirLock.
QString g_appDirOverride;

// rename(2): replaces dst in one step, so dst is never lost when the rename fails.
bool renameOver(const QString& src, const QString& dst, int* error = nullptr)
{
    // QFile::rename refuses an existing target, so the C library call is needed to replace dst.
    const int rc = std::rename(QFile::encodeName(src).constData(), QFile::encodeName(dst).constData());
    if (error)
        *error = rc == 0 ? 0 : errno;
    return rc == 0;
}

// A name for a temporary file beside path, in the same folder (so a rename over path is atomic).
QString siblingTempName(const QString& path)
{
    // For "/a/b.txt" this gives "/a/.b.txt.kvtmp-" and 12 hexadecimal digits. The random part
    // keeps simultaneous copies to the same target apart.
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".kvtmp-")
           + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Copies src to a fresh file beside dst and renames it over dst: dst stays as it was on failure.
bool copyOver(const QString& src, const QString& dst)
{
    const QString tmp = siblingTempName(dst);
    if (!QFile::copy(src, tmp)) {
        QFile::remove(tmp);
        return false;
    }
    if (!renameOver(tmp, dst)) {
        QFile::remove(tmp);
        return false;
    }
    return true;
}

bool isLink(const QFileInfo& info)
{
    return info.isSymLink();
}

// ok tells an empty file (true, no bytes) from one that is missing or cannot be opened. Folders
// and devices count as missing, because isFileExist accepts plain files only.
QByteArray readAllBytes(const QString& path, bool* ok)
{
    *ok = false;
    if (!isFileExist(path)) {
        qDebug() << "file not found" << path;
        return QByteArray();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray data = file.readAll();
    file.close();
    *ok = true;
    return data;
}

bool isWritableFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isWritable();
}

// Builds "<root>/<subDir>/<fileName>" the way getAppFilePath describes.
QString buildAppFilePath(const QString& root, const QString& subDir, const QString& fileName, bool create)
{
    // With root "/opt/app", "devices" and "a.json" give "/opt/app/devices/a.json"; a blank subDir
    // gives "/opt/app/a.json", and a blank fileName gives the folder itself.
    QString path = root + QLatin1Char('/');
    if (!subDir.trimmed().isEmpty()) {
        // Makes one level only, so root must exist already. The result is ignored because mkdir
        // also fails when the folder is there.
        if (create)
            QDir(root).mkdir(subDir);
        path += subDir;
    }
    if (!fileName.trimmed().isEmpty()) {
        path = QDir::cleanPath(path.trimmed());
        // Always one separator before the file name, also when subDir could not be created.
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += fileName;
    }
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

bool isFileExist(const QString& path)
{
    if (path.isEmpty())
        return false;
    // QFileInfo looks through links: a link to a plain file counts as a file, a dangling one does
    // not.
    return QFileInfo(path).isFile();
}

bool isDirExist(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo(path).isDir();
}

bool isDir(const QString& path)
{
    return isDirExist(path);
}

bool createDir(const QString& path, bool recursive)
{
    if (path.isEmpty())
        return false;
    // Needed because QDir::mkdir reports failure for a folder that already exists.
    if (isDir(path))
        return true;
    QDir dir;
    return recursive ? dir.mkpath(path) : dir.mkdir(path);
}

bool removeFile(const QString& path)
{
    // A file that is already missing answers false too, so false does not mean that it is still
    // there.
    if (!isFileExist(path))
        return false;
    return QFile::remove(path);
}

bool renameFile(const QString& src, const QString& dst)
{
    if (!isFileExist(src) || dst.isEmpty())
        return false;
    if (src == dst)
        return true;
    int error = 0;
    if (renameOver(src, dst, &error))
        return true;
    // Only a move between file systems is retried as a copy. After any other error src and dst are
    // left alone.
    if (error != EXDEV)
        return false;
    // Another file system: copy beside dst, rename that over dst, then drop src.
    if (!copyOver(src, dst))
        return false;
    QFile::remove(src);
    return true;
}

bool copyFile(const QString& src, const QString& dst, bool overwrite)
{
    // Answered before src is checked, so two equal paths give true even when no such file exists.
    if (src == dst)
        return true;
    if (!QFileInfo::exists(src))
        return false;
    // A folder at dst takes this branch as well; QFile::copy then fails, because it does not write
    // to a name that is taken.
    if (!isFileExist(dst)) {
        createDir(QFileInfo(dst).absolutePath(), true);
        return QFile::copy(src, dst);
    }
    if (!overwrite)
        return false;
    return copyOver(src, dst);
}

bool removeDir(const QString& path, bool removeSelf, bool removeContents)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // Must come before the tests below, since exists() and isDir() follow links: a dangling link
    // would look missing, and the target of a folder link would be emptied.
    if (isLink(info))
        return QFile::remove(path); // the link only, never what it points at
    if (!info.exists())
        return false;
    // A plain file is deleted whatever the two flags say.
    if (!info.isDir())
        return QFile::remove(path);

    bool ok = true;
    QDir dir(path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot, QDir::Unsorted);
    if (!entries.isEmpty() && removeContents) {
        for (const QFileInfo& entry : entries) {
            const QString entryPath = entry.absoluteFilePath();
            if (isLink(entry) || !entry.isDir()) {
                // The removal stands left of && so that it still runs after an earlier entry has
                // failed.
                ok = QFile::remove(entryPath) && ok;
            } else {
                removeDir(entryPath, true, true);
                dir.rmdir(entry.fileName());
                // The answer of the recursive call is not used; what counts is whether the entry
                // still exists.
                ok = !QFileInfo::exists(entryPath) && ok;
            }
        }
    }
    if (removeSelf) {
        // rmdir takes only an empty folder, so with removeContents false a folder that has entries
        // stays and the answer is false.
        QDir().rmdir(path);
        ok = !QFileInfo::exists(path) && ok;
    }
    return ok;
}

QByteArray readFile(const QString& path)
{
    bool ok = false;
    return readAllBytes(path, &ok);
}

QString readTextFile(const QString& path)
{
    bool ok = false;
    QByteArray data = readAllBytes(path, &ok);
    if (!ok)
        return QString();
    data.replace("\r\n", "\n");
    QString text;
    int start = 0;
    // Cutting at line feeds never splits a UTF-8 character, whose further bytes are all above
    // 0x7F. The line feed stays with its line.
    while (start < data.size()) {
        int end = data.indexOf('\n', start);
        end = end < 0 ? data.size() : end + 1;
        // Each line is decoded up to a NUL byte in it, as a C string would be.
        const QByteArray line = data.mid(start, end - start);
        const int nul = line.indexOf('\0');
        // What follows a NUL is lost up to and including the line feed, so the next line joins on
        // directly: "ab", NUL, "cd", line feed, "ef" reads as "abef".
        text += QString::fromUtf8(nul < 0 ? line : line.left(nul));
        start = end;
    }
    return text;
}

qint64 writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // The old content is gone once this succeeds, unlike with copyOver, which finishes a new file
    // first.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    qint64 written = file.write(data);
    // write may only have filled QFile's buffer, so a failed flush cancels the count.
    if (!file.flush())
        written = 0;
    file.close();
    return written < 0 ? 0 : written;
}

qint64 writeTextFile(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    const int nul = text.indexOf(QChar(0));
    QByteArray bytes = (nul < 0 ? text : text.left(nul)).toUtf8();
    // Expects bare line feeds: a CR LF already in the text would come out as CR CR LF.
    // readTextFile turns the pairs back into line feeds.
    bytes.replace("\n", "\r\n");
    const bool ok = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    // Counts the text as passed in, not the bytes: "a", line feed, "b" writes 4 bytes and returns
    // 3. An empty text returns 0, the same as a failure.
    return ok ? text.length() : 0;
}

QString getFileMd5(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "file_utils::getFileMd5" << "error";
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Taken once, so bytes appended during the read are left out. A file of 10000 bytes is read as
    // 4096, 4096 and 1808.
    const qint64 size = file.size();
    qint64 done = 0;
    while (done < size) {
        const QByteArray block = file.read(qMin<qint64>(4096, size - done));
        // Ends the loop when the file has shrunk or a read fails; done would otherwise never reach
        // size.
        if (block.isEmpty())
            break;
        hash.addData(block);
        done += block.size();
    }
    file.close();
    return QString::fromLatin1(hash.result().toHex());
}

QStringList getFilesByPrefix(const QString& dir, const QString& prefix, int modifiedAfterSecs)
{
    QStringList files;
    if (dir.isEmpty() || !isDirExist(dir) || modifiedAfterSecs < 0)
        return files;
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // modifiedAfterSecs is a point in time, in seconds since 1970, not an age. A file changed
        // in exactly that second is left out.
        if (entry.lastModified().toSecsSinceEpoch() <= modifiedAfterSecs)
            continue;
        const QString absolute = entry.absoluteFilePath();
        // The prefix is compared with the absolute path, not the file name: for files in "/data",
        // "/data/log" finds "/data/log1.txt" while "log" finds nothing.
        if (!prefix.isEmpty() && !absolute.startsWith(prefix))
            continue;
        files.append(absolute);
    }
    return files;
}

QStringList getFiles(const QString& dir, int modifiedAfterSecs)
{
    return getFilesByPrefix(dir, QString(), modifiedAfterSecs);
}

QString getAppFilePath(const QString& subDir, const QString& fileName)
{
    const QString root = appDir();
    if (isWritableFolder(root))
        return buildAppFilePath(root, subDir, fileName, true);

    // A program folder the user cannot write (an installed program): what is already there is
    // used as it is, anything new goes to the per-user stand-in of the program folder.
    const QString inProgram = buildAppFilePath(root, subDir, fileName, false);
    if (QFileInfo::exists(inProgram))
        return inProgram;
    const QString userRoot = appDataProgramDir();
    // buildAppFilePath creates only the subDir level, so its root has to be made first.
    QDir().mkpath(userRoot);
    return buildAppFilePath(userRoot, subDir, fileName, true);
}

QString getDevicesFilePath(const QString& fileName)
{
    return getAppFilePath(QStringLiteral("devices"), fileName);
}

QString normalizeUrl(const QString& url, bool hostOnly)
{
    if (url.isEmpty())
        return QString();
    QString text = url;
    const int query = text.indexOf(QLatin1Char('?'));
    if (query > 0)
        text.truncate(query);
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (!hostOnly)
        return text;
    if (text.startsWith(QLatin1String("file:///")))
        return QString::fromStdString(percentDecode(text.toStdString()));
    const QUrl parsed(text, QUrl::TolerantMode);
    QString host = parsed.host(QUrl::FullyDecoded);
    if (parsed.port() != -1)
        host += QLatin1Char(':') + QString::number(parsed.port());
    return host;
}

QString getMainDomain(const QString& url)
{
    static const QRegularExpression dottedQuad(QStringLiteral(
        "^(((25[0-5])|(2[0-4]\\d)|([01]?\\d\\d?))\\.){3}((25[0-5])|(2[0-4]\\d)|([01]?\\d\\d?))$"));
    const QString host = QUrl(url, QUrl::TolerantMode).host(QUrl::FullyDecoded);
    // A numeric IPv4 host is returned whole, since its last two numbers alone would name nothing.
    if (dottedQuad.match(host).hasMatch())
        return host;
    const QStringList parts = host.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // A host without a dot, such as "localhost", and an address without a host both give an empty
    // text.
    if (parts.size() < 2)
        return QString();
    return parts.at(parts.size() - 2) + QLatin1Char('.') + parts.last();
}

// Works on bytes and leaves their character set to the caller: "%41" gives 4 * 16 + 1 = 65, an
// "A". A plus sign becomes a space, so "a%20b+c%zz" gives "a b czz".
std::string percentDecode(const std::string& text)
{
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= n)
                break; // a '%' among the last two bytes ends the text
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Skips the two digits; the loop's own step then passes the last of the three
                // characters.
                i += 2;
            }
            continue; // a '%' without two hex digits is dropped
        }
        out.push_back(c == '+' ? ' ' : c);
    }
    return out;
}

QString appDir()
{
    {
        QReadLocker lock(&g_appDirLock);
        if (!g_appDirOverride.isEmpty())
            return g_appDirOverride;
    }
    // Qt knows this folder only once a QCoreApplication exists, so without an override appDir must
    // not be called earlier.
    return QCoreApplication::applicationDirPath();
}

QString appDataProgramDir()
{
    return QString::fromStdString(GetAppDataPathByName(kProductName.toStdString())) + QStringLiteral("/program");
}

void setAppDirForTesting(const QString& path)
{
    QWriteLocker lock(&g_appDirLock);
    g_appDirOverride = QDir::cleanPath(path);
    if (path.isEmpty())
        g_appDirOverride.clear();
}

} // namespace file_utils
