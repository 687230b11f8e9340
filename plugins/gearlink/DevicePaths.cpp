/*
 * Builds the plugin's paths below the program folder and refuses names that would lead out of it.
 * Single parts are checked with isPlainPart, a library name becomes a file name through
 * libraryFileName, and the joined relative path goes to inside, which tests it first as text and
 * then with links resolved.
 */
#include "DevicePaths.h"

#include "file_utils.h"

#include <QDir>
#include <QFileInfo>

namespace device_paths {
namespace {

QString folderBelowProgram(const QString& name)
{
    // getAppFilePath creates the folder; the file name "." names the folder itself.
    return QFileInfo(file_utils::getAppFilePath(name, QStringLiteral("."))).absoluteFilePath();
}

// The deepest existing ancestor of path, resolved through links, with the rest appended.
QString resolved(const QString& path)
{
    // With /a/b existing and the rest missing, /a/b/c/d.so moves "/d.so" and then "/c" into rest,
    // resolves /a/b and puts "/c/d.so" back. canonicalFilePath() alone returns an empty string for
    // a missing file.
    QString existing = path;
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return path;
        rest = existing.mid(slash) + rest;
        existing.truncate(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical + rest;
}

} // namespace

QString devicesFolder() { return folderBelowProgram(QStringLiteral("devices")); }
QString downloadFolder() { return folderBelowProgram(QStringLiteral("download")); }

QString recordFile(const QString& fileName)
{
    return file_utils::getAppFilePath(QString(), fileName);
}

QString libraryFileName(const QString& name)
{
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    // The folder keeps its slash, so "k/Reader.DLL" becomes "k/libReader.so".
    const QString folder = slash >= 0 ? name.left(slash + 1) : QString();
    QString file = name.mid(slash + 1);
    if (file.isEmpty() || file.endsWith(QLatin1String(".so")))
        return name;
    if (file.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        file.chop(4);
    if (!file.startsWith(QLatin1String("lib")))
        file.prepend(QLatin1String("lib"));
    return folder + file + QLatin1String(".so");
}

bool isPlainPart(const QString& part)
{
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
        return false;
    return !part.contains(QLatin1Char('/')) && !part.contains(QLatin1Char('\\')) && !part.contains(QLatin1Char(':'));
}

QString inside(const QString& folder, const QString& relative)
{
    if (folder.isEmpty() || relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.contains(QLatin1Char('\\')))
        return QString();
    const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + relative);
    // The added slash ends the comparison at a folder boundary: /p/devices must not accept
    // /p/devices2/x.
    if (!path.startsWith(base + QLatin1Char('/')))
        return QString();
    // The base is resolved too, or a program folder reached through a link would not match its own
    // files.
    const QString realBase = resolved(base);
    if (!resolved(path).startsWith(realBase + QLatin1Char('/')))
        return QString();
    return path;
}

} // namespace device_paths
