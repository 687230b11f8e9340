// Imports from other browsers: Chrome's bookmark file of the default profile and the Internet
// Explorer Favorites folder of ".url" files. Both change the tree in memory only; runs on a pool
// thread while the GUI thread waits (the store has no lock).
#include "BookmarkManager.h"

#include "ShellFolders.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

using bookmark::Record;

namespace {

// A folder's entries as the Favorites walk lists them: directories first, each group by name.
// Directory links are left out: one that leads back to an ancestor would make the walk endless.
QFileInfoList favoriteEntries(const QString& folder)
{
    QFileInfoList entries;
    const QFileInfoList listed = QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot,
                                                            QDir::Name | QDir::DirsFirst);
    for (const QFileInfo& entry : listed) {
        // isDir follows the link to its target, so both tests are needed: links to files stay in
        // the list.
        if (entry.isSymLink() && entry.isDir())
            continue;
        entries.append(entry);
    }
    return entries;
}

// Reads the shortcut as an INI file, key URL in section InternetShortcut; a missing key gives an
// empty string. A value a,b that arrives as the list "a", "b" is joined to a,b again.
QString shortcutUrl(const QString& path)
{
    QSettings shortcut(path, QSettings::IniFormat);
    const QVariant value = shortcut.value(QStringLiteral("InternetShortcut/URL"));
    // The INI reader splits a value at unquoted commas; an address may hold them.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

} // namespace

// Describes a file or directory in the JSON form of a bookmark node, calling itself for a
// directory's entries, so that recordFromJson can convert favourites and Chrome's file alike. A
// path that does not exist gives an empty object.
QJsonObject BookmarkManager::favoriteToJson(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QJsonObject();
    QJsonObject node;
    node.insert(QStringLiteral("guid"), createGuid());
    node.insert(QStringLiteral("id"), QStringLiteral("0"));
    node.insert(QStringLiteral("date_added"), currentTimeText(false));
    // Tested before the suffix, so a directory whose name ends in ".url" still becomes a folder.
    if (info.isDir()) {
        node.insert(QStringLiteral("name"), info.fileName());
        node.insert(QStringLiteral("type"), QStringLiteral("folder"));
        node.insert(QStringLiteral("date_modified"), currentTimeText(false));
        QJsonArray children;
        for (const QFileInfo& entry : favoriteEntries(info.absoluteFilePath()))
            children.append(favoriteToJson(entry.absoluteFilePath()));
        node.insert(QStringLiteral("children"), children);
    } else if (info.suffix() == QLatin1String("url")) {
        node.insert(QStringLiteral("name"), info.baseName());
        node.insert(QStringLiteral("type"), QStringLiteral("url"));
        node.insert(QStringLiteral("url"), info.isFile() ? shortcutUrl(info.absoluteFilePath()) : QString());
    }
    return node;
}

// Each failure sets error and returns before anything is inserted, so a failed import adds no
// records to the tree.
bool BookmarkManager::importChromeBookmarks(QString& error)
{
    QString profile;
    const QString appData = shellfolders::localAppDataPath();
    if (!appData.isEmpty()) {
        const QFileInfo dir(QDir(appData).filePath(shellfolders::chromeProfileSubPath()));
        if (dir.exists())
            profile = dir.absoluteFilePath();
    }
    // An empty profile must not reach QDir, which would take it as the current directory and look
    // for "Bookmarks" there.
    const QString path = profile.isEmpty() ? QString() : QDir(profile).filePath(QStringLiteral("Bookmarks"));
    if (path.isEmpty() || !QFile::exists(path)) {
        error = QStringLiteral("Get chrome data path failed!");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Open chrome bookmark file failed!");
        return false;
    }
    const QByteArray content = file.readAll();
    file.close();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("Parse chrome bookmark file failed!");
        return false;
    }

    // The folder that gathers the imported roots, so that they stay together under one name. It
    // enters the tree only with the insertion at the end.
    Record chrome;
    chrome.guid = createGuid();
    chrome.id = QString::number(nextId());
    chrome.date_added = currentTimeText(false);
    chrome.name = tr("Import from chrome");
    chrome.type = QStringLiteral("folder");

    const QJsonObject roots = doc.object().value(QStringLiteral("roots")).toObject();
    // Stays without children when the file has no bookmark bar, and the loop over its links then
    // does nothing.
    Record chromeBar;
    for (const QString& key : {QStringLiteral("bookmark_bar"), QStringLiteral("other"), QStringLiteral("synced")}) {
        if (!roots.contains(key))
            continue;
        // toObject gives an empty object when the root is of another type, so a malformed root is
        // converted like an empty one.
        const Record converted = recordFromJson(roots.value(key).toObject());
        if (key == QLatin1String("bookmark_bar"))
            chromeBar = converted;
        chrome.children.append(converted);
    }

    // Asked once, before anything is inserted, so the links added in the loop cannot change the
    // answer. The bar's direct links are inserted singly here and also remain inside the import
    // folder; its subfolders are found only there.
    if (isBookmarkBarEmpty()) {
        for (const Record& child : chromeBar.children) {
            if (child.type != QLatin1String("url"))
                continue;
            // insertImportedRecord gets a copy, so chromeBar stays as it was read whatever happens
            // to the record.
            Record link = child;
            insertImportedRecord(link);
        }
    }
    insertImportedRecord(chrome);
    return true;
}

bool BookmarkManager::importIEFavorites(QString& error)
{
    const QString favorites = shellfolders::favoritesPath();
    if (favorites.isEmpty()) {
        error = QStringLiteral("Get windows favorite folder path failed!");
        return false;
    }
    // Built by hand instead of through favoriteToJson, so that the folder carries the translated
    // import name and not the directory's own.
    QJsonObject node;
    node.insert(QStringLiteral("date_added"), currentTimeText(false));
    node.insert(QStringLiteral("guid"), createGuid());
    node.insert(QStringLiteral("id"), QStringLiteral("0"));
    node.insert(QStringLiteral("name"), tr("Import from IE"));
    node.insert(QStringLiteral("type"), QStringLiteral("folder"));
    node.insert(QStringLiteral("date_modified"), currentTimeText(false));
    QJsonArray children;
    for (const QFileInfo& entry : favoriteEntries(favorites))
        children.append(favoriteToJson(entry.absoluteFilePath()));
    node.insert(QStringLiteral("children"), children);
    // The whole walk is converted at once; nothing has been inserted in the tree yet.
    Record ie = recordFromJson(node);

    // The direct links of the Links directory are treated like those of Chrome's bar. The
    // directory is walked a second time for this, so these nodes get new guids, different from
    // those of their twins inside the import folder.
    const QFileInfo links(QDir(favorites).filePath(QStringLiteral("Links")));
    // favoriteEntries filters only the entries below a folder, so the starting directory needs its
    // own test for being a link.
    if (isBookmarkBarEmpty() && links.isDir() && !links.isSymLink()) {
        const Record linksRecord = recordFromJson(favoriteToJson(links.absoluteFilePath()));
        for (const Record& child : linksRecord.children) {
            if (child.type != QLatin1String("url"))
                continue;
            Record link = child;
            insertImportedRecord(link);
        }
    }
    insertImportedRecord(ie);
    return true;
}
