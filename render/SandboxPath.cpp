/*
 * Joins a path to a folder and accepts it only if it stays inside, first by its text and then by
 * its links.
 */
#include "SandboxPath.h"

#include <QDir>
#include <QFileInfo>

namespace sandbox_path {

namespace {

bool inside(const QString &folder, const QString &path)
{
    // The slash keeps "/a/bc" out of "/a/b"; a root folder already ends with one.
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

bool resolve(const QString &folder, const QString &path, QString *resolved)
{
    if (folder.isEmpty() || path.contains(QChar(0)))
        return false;
    const QString base = QDir::cleanPath(folder);
    QString given = path;
    given.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // For "/data" and "..\x" this gives "/x", which is refused.
    const QString cleaned = QDir::cleanPath(base + QLatin1Char('/') + given);
    if (!inside(base, cleaned))
        return false;

    // Links: the deepest part of the path that exists must resolve inside the folder too.
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    if (canonicalBase.isEmpty())
        return false;
    // Climbs to the nearest existing parent, so a file not yet made can pass.
    for (QString p = cleaned; inside(base, p); p = QFileInfo(p).path()) {
        const QFileInfo info(p);
        // exists() is false for a dangling link, hence the separate link test.
        if (info.isSymLink() || info.exists()) {
            const QString canonical = info.canonicalFilePath();
            // A dangling link could be written through to anywhere.
            if (canonical.isEmpty() || !inside(canonicalBase, canonical))
                return false;
            break;
        }
        if (p == base)
            break;
    }
    if (resolved)
        *resolved = cleaned;
    return true;
}

bool isDrivePath(const QString &path)
{
    // The size test guards at(1).
    return path.size() >= 2 && path.at(1) == QLatin1Char(':');
}

} // namespace sandbox_path
