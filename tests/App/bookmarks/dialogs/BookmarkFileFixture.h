#pragma once
// The bookmark store of the test home, started empty for each case and filled with a small tree,
// and Bookmark.json as it lies on disk, read back without the store.
#include "../BookmarkRecords.h"
#include "BookmarkManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWidget>

namespace fixture {

inline BookmarkManager* store() { return BookmarkManager::instance(); }

// Starts over with the default file: the three roots and nothing else.
inline void resetStore()
{
    const QString path = store()->filePath();
    BookmarkManager::release();
    QFile::remove(path);
    // The program makes its data folder at start; a test makes it itself.
    QDir().mkpath(QFileInfo(path).absolutePath());
    store();
}

inline bookmark::Record record(const QString& type, const QString& name, const QString& url = QString(),
                               const QList<bookmark::Record>& children = {})
{
    bookmark::Record r = type == QLatin1String("folder") ? bookmarktest::folder(name, children)
                                                          : bookmarktest::link(name, url);
    r.type = type;
    r.url = url;
    return r;
}

// The ids of the fixture tree:
//   bookmark bar (1): BarFolder { BarSub { }, "sub link" }, "bar link"
//   other (2):        OtherFolder { }, "other link"
//   synced (3):       SyncedFolder { }, "synced link"
struct Tree {
    int barFolder = 0, barSub = 0, subLink = 0, barLink = 0;
    int otherFolder = 0, otherLink = 0;
    int syncedFolder = 0, syncedLink = 0;
};

inline int insert(int parent, bookmark::Record r) { return store()->insertRecord(parent, r).id.toInt(); }

inline Tree buildTree()
{
    Tree t;
    t.barFolder = insert(1, record("folder", "BarFolder"));
    t.barSub = insert(t.barFolder, record("folder", "BarSub"));
    t.subLink = insert(t.barFolder, record("url", "sub link", "http://sub.test/"));
    t.barLink = insert(1, record("url", "bar link", "http://bar.test/"));
    t.otherFolder = insert(2, record("folder", "OtherFolder"));
    t.otherLink = insert(2, record("url", "other link", "http://other.test/"));
    t.syncedFolder = insert(3, record("folder", "SyncedFolder"));
    t.syncedLink = insert(3, record("url", "synced link", "http://synced.test/"));
    emit store()->bookmarksChanged(); // the store saves on its own signal
    return t;
}

inline QByteArray fileBytes()
{
    QFile file(store()->filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A record of the file by id, with the id of the folder that holds it.
struct FileRecord {
    QJsonObject node;
    QString parentId;
    int index = -1; // its place among the parent's children
    bool found() const { return !node.isEmpty(); }
};

inline bool findIn(const QJsonObject& folder, const QString& id, FileRecord& out)
{
    const QJsonArray children = folder.value(QStringLiteral("children")).toArray();
    for (int i = 0; i < children.size(); ++i) {
        const QJsonObject child = children.at(i).toObject();
        if (child.value(QStringLiteral("id")).toString() == id) {
            out.node = child;
            out.parentId = folder.value(QStringLiteral("id")).toString();
            out.index = i;
            return true;
        }
        if (findIn(child, id, out))
            return true;
    }
    return false;
}

inline FileRecord fileRecord(int id)
{
    FileRecord out;
    const QJsonObject roots = QJsonDocument::fromJson(fileBytes()).object().value(QStringLiteral("roots")).toObject();
    for (const QString& key : roots.keys()) {
        const QJsonObject root = roots.value(key).toObject();
        if (root.value(QStringLiteral("id")).toString() == QString::number(id)) {
            out.node = root;
            return out;
        }
        if (findIn(root, QString::number(id), out))
            return out;
    }
    return out;
}

// The records of one folder of the file, as "name|type" in order.
inline QStringList fileChildren(int folderId)
{
    QStringList names;
    const QJsonArray children = fileRecord(folderId).node.value(QStringLiteral("children")).toArray();
    for (const QJsonValue& child : children)
        names << child.toObject().value(QStringLiteral("name")).toString();
    return names;
}

inline bool isBareUuid(const QString& text)
{
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return uuid.match(text).hasMatch();
}

// Writes a picture of the widget's window to the test home's grabs folder.
inline bool grab(QWidget* widget, const QString& name)
{
    const QString folder = QDir::homePath() + QStringLiteral("/grabs");
    QDir().mkpath(folder);
    return widget->window()->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace fixture
