/*
 * Finds the installed application that opens a URL scheme or MIME type, following the desktop's
 * association files. A scheme is turned into an x-scheme-handler MIME type and takes the same path
 * as any other type. mimeHandler() tries the configured defaults, then added associations, then
 * whatever installed application declares the type, while mimeDefault() stops after the first of
 * these. Results are desktop ids, not paths; an id from an association file counts only if
 * desktopFilePath() finds its file. Nothing is cached, so each call reads the files again.
 */
#include "SchemeHandlers.h"

#include "DesktopFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

namespace kv {

namespace {

QStringList currentDesktops()
{
    QStringList desktops;
    // The variable may name several desktops, most specific first: "ubuntu:GNOME" gives ubuntu and
    // gnome. Lower case matches the file names built from them.
    const QStringList parts = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& part : parts)
        desktops.append(part.toLower());
    return desktops;
}

QString mimeOf(const QString& scheme)
{
    return QStringLiteral("x-scheme-handler/") + scheme.toLower();
}

} // namespace

// The order of the result is the order of precedence, and callers rely on it. With the desktop
// KDE, each folder gives kde-mimeapps.list and then mimeapps.list, config folders before
// application folders. Files are listed whether or not they exist.
QStringList SchemeHandlers::mimeAppsFiles()
{
    const QStringList desktops = currentDesktops();
    QStringList files;
    auto addFolder = [&](const QString& folder) {
        for (const QString& desktop : desktops)
            files.append(folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list"));
        files.append(folder + QStringLiteral("/mimeapps.list"));
    };
    const QStringList configFolders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString& folder : configFolders)
        addFolder(folder);
    const QStringList appFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& folder : appFolders)
        addFolder(folder);
    return files;
}

QString SchemeHandlers::desktopFilePath(const QString& desktopId)
{
    // An id containing ".." could lead to a file outside the application folders.
    if (desktopId.isEmpty() || desktopId.contains(QLatin1String("..")))
        return QString();
    // "vendor-app.desktop" may also live as "vendor/app.desktop".
    QStringList candidates{desktopId};
    // Just the first dash is replaced, so "vendor-my-app.desktop" is also tried as
    // "vendor/my-app.desktop".
    const int dash = desktopId.indexOf(QLatin1Char('-'));
    if (dash > 0)
        candidates.append(QString(desktopId).replace(dash, 1, QLatin1Char('/')));
    const QStringList appFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    // Folders form the outer loop, so either spelling in an earlier folder, the user's own coming
    // first, wins over both in a later one.
    for (const QString& folder : appFolders) {
        for (const QString& candidate : candidates) {
            const QString path = folder + QLatin1Char('/') + candidate;
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return QString();
}

QString SchemeHandlers::applicationName(const QString& desktopId)
{
    const QString path = desktopFilePath(desktopId);
    desktopfile::Groups groups;
    if (path.isEmpty() || !desktopfile::parse(path, &groups))
        return QString();
    return desktopfile::unescape(groups.value(QStringLiteral("Desktop Entry")).value(QStringLiteral("Name")));
}

QString SchemeHandlers::handler(const QString& scheme)
{
    // Without this check an empty scheme would be looked up as the bare prefix
    // "x-scheme-handler/".
    if (scheme.isEmpty())
        return QString();
    return mimeHandler(mimeOf(scheme));
}

// Answers with an explicitly configured default or nothing; unlike mimeHandler() it does not fall
// back to applications that merely support the type.
QString SchemeHandlers::mimeDefault(const QString& mimeType)
{
    const QString mime = mimeType.toLower();
    const QStringList files = mimeAppsFiles();
    for (const QString& file : files) {
        desktopfile::Groups groups;
        if (!desktopfile::parse(file, &groups))
            continue;
        const QStringList ids = desktopfile::list(groups.value(QStringLiteral("Default Applications")).value(mime));
        for (const QString& id : ids) {
            // Ids of applications that are no longer installed are passed over, so the next id or
            // a later file can still answer.
            if (!desktopFilePath(id).isEmpty())
                return id;
        }
    }
    return QString();
}

QString SchemeHandlers::mimeHandler(const QString& mimeType)
{
    if (mimeType.isEmpty())
        return QString();
    const QString mime = mimeType.toLower();
    const QStringList files = mimeAppsFiles();

    // Parsed once and kept in precedence order, because the steps below go through the files
    // several times.
    QList<desktopfile::Groups> parsed;
    for (const QString& file : files) {
        desktopfile::Groups groups;
        // The result can be ignored: an unreadable file leaves the groups empty and adds nothing
        // to any step.
        desktopfile::parse(file, &groups);
        parsed.append(groups);
    }

    // 1. The defaults, the most specific file first.
    for (const desktopfile::Groups& groups : parsed) {
        const QStringList ids = desktopfile::list(groups.value(QStringLiteral("Default Applications")).value(mime));
        for (const QString& id : ids) {
            if (!desktopFilePath(id).isEmpty())
                return id;
        }
    }
    // 2. Added associations, minus the removed ones.
    QSet<QString> removed;
    // Removals are gathered from all files before any addition is looked at, so a removal applies
    // whichever file holds the addition. The defaults above are not subject to them.
    for (const desktopfile::Groups& groups : parsed) {
        const QStringList gone = desktopfile::list(groups.value(QStringLiteral("Removed Associations")).value(mime));
        for (const QString& id : gone)
            removed.insert(id);
    }
    for (const desktopfile::Groups& groups : parsed) {
        const QStringList ids = desktopfile::list(groups.value(QStringLiteral("Added Associations")).value(mime));
        for (const QString& id : ids) {
            if (!removed.contains(id) && !desktopFilePath(id).isEmpty())
                return id;
        }
    }
    // 3. Any installed application that declares the scheme.
    const QStringList appFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    // Folders are searched in order and the first one with a match decides, so a user's own
    // application comes before a system one.
    for (const QString& folder : appFolders) {
        QStringList found;
        QDirIterator it(folder, QStringList{QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            desktopfile::Groups groups;
            if (!desktopfile::parse(path, &groups))
                continue;
            const QStringList types =
                desktopfile::list(groups.value(QStringLiteral("Desktop Entry")).value(QStringLiteral("MimeType")));
            if (!types.contains(mime))
                continue;
            // Builds the id from the path below the folder, the reverse of the lookup in
            // desktopFilePath(): kde/viewer.desktop becomes kde-viewer.desktop. The removed set
            // holds ids in this form.
            const QString id = QDir(folder).relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (!removed.contains(id))
                found.append(id);
        }
        if (!found.isEmpty()) {
            // Directory iteration has no fixed order; sorting makes the choice the same on each
            // call.
            found.sort();
            return found.first();
        }
    }
    return QString();
}

} // namespace kv
