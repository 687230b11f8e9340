#pragma once
// The bookmark store of the process: one tree of records under an in-memory root whose children
// are the root folders "1" (bookmark bar), "2" (other bookmarks) and "3" (mobile bookmarks), kept
// in Bookmark.json of the data folder. The operations change only the tree; whoever changes it
// emits bookmarksChanged afterwards, and the store rewrites the whole file on that signal.
// Created on first use from any thread; used on the GUI thread (imports run on a pool thread
// while the GUI thread waits for them).
#include "BookmarkData.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace bookmark {
struct FileContent;
}
class QDomDocument;
class QDomElement;

class BookmarkManager : public QObject {
    Q_OBJECT

public:
    static BookmarkManager* instance();
    // Drops the instance without saving; the next instance() reads the file again.
    static void release();

    QString filePath() const { return filePath_; }

    const bookmark::Record& rootRecord() const { return root_; }

    // Appends a copy of record, renumbered with fresh ids, as the last child of folder pId and
    // returns it; record gets the same ids. A meaningless record, a pId below 1 or a pId that
    // names no folder is refused: logged, nothing changes, the empty record is returned.
    bookmark::Record insertRecord(int pId, bookmark::Record& record);
    // An imported record under the bookmark bar; a folder's name is made unique among the bar's
    // folders with " (n)".
    void insertImportedRecord(bookmark::Record& record);
    // False for the fixed ids; true when removed, and for an id not in use.
    bool removeRecord(int id);
    void updateRecord(int id, const QString& name);
    // Renames the record, sets its address and moves it, with new ids, to the end of folder pId.
    // A target that is no folder, or lies inside the moved record, changes nothing and gives the
    // empty record.
    bookmark::Record updateRecordUrl(int id, int pId, const QString& name, const QString& url);
    bool findRecord(int id, bookmark::Record& out) const;
    bool findIdsByUrl(const QString& url, QList<int>& ids) const;
    QMap<int, QString> folderNames() const;
    void barFolderNames(QStringList& names) const;
    bool isBookmarkBarEmpty() const;
    int nextId();
    void renumber(bookmark::Record& record);

    // Persistence.
    bool writeToFile();
    bookmark::Record recordFromJson(const QJsonObject& node);
    static QJsonObject recordToJson(const bookmark::Record& record);
    static QString createGuid();
    static QString currentTimeText(bool inMilliseconds);

    // Imports. Each adds one folder (and, with an empty bar, the other browser's bar links) under
    // the bookmark bar, in memory only; the caller emits bookmarksChanged. False with error set
    // when the source cannot be read; then nothing changes. They run on a pool thread while the
    // GUI thread waits for them.
    bool importChromeBookmarks(QString& error);
    bool importIEFavorites(QString& error);
    // The node of one Favorites entry; directories recursively. Directory links are not followed.
    QJsonObject favoriteToJson(const QString& path);
    bool importHtmlBookmarks(const QString& path, QString& error);
    // A bookmark HTML file read into what the import places: made on any thread, without the store.
    struct HtmlImport {
        bool ok = false;
        QString error;
        bool found = false;  // a folder or link was found
        bookmark::Record result;
        QMap<QString, QString> icons;
    };
    static HtmlImport readHtmlBookmarks(const QString& path);
    // Puts a read import into the store and hands its icons on (GUI thread). Taken by value: an
    // import handed over whole is renumbered in place, not copied first.
    void placeHtmlImport(HtmlImport import);
    // Reads the file on the global thread pool while the window goes on, then places it on the
    // thread of context and calls done there; nothing is placed when context is gone first.
    static void importHtmlBookmarksInBackground(const QString& path, QObject* context,
                                                std::function<void(bool ok, const QString& error)> done);

    // The whole tree as bookmark HTML. False for an empty path and when the file cannot be
    // written; an existing file is then left whole.
    bool exportHtmlBookmarks(const QString& path) const;
    static void exportFolderHtml(QDomDocument& doc, QDomElement& parent, bookmark::Record folder);

signals:
    void bookmarksChanged();

private:
    BookmarkManager();
    ~BookmarkManager() override;

    void readFromFile();
    void resetRoot();
    void takeFileContent(bookmark::FileContent& read);
    void sortIds();
    bool hasId(int id) const;
    bool createFile();
    bookmark::Record loadRecord(const QJsonObject& node, bool imported);
    QByteArray documentBytes(const QJsonObject& roots) const;

    bool appendToFolder(bookmark::Record& node, int pId, const bookmark::Record& record);
    bool removeFromFolder(bookmark::Record& folder, int id);
    static void collectIds(const bookmark::Record& record, QList<int>& ids);
    static bool renameInList(QList<bookmark::Record>& list, int id, const QString& name);
    static bool findInRecord(const bookmark::Record& record, int id, bookmark::Record& out);
    static void collectIdsByUrl(const bookmark::Record& record, const QString& url, QList<int>& ids);
    static void collectFolderNames(const bookmark::Record& record, QMap<int, QString>& names);
    const bookmark::Record* findFolder(int id) const;

    QString filePath_;
    QString checksum_;
    QString version_;
    bookmark::Record root_;
    // The numeric ids in use, ascending (while the file is read: as found).
    std::vector<int> ids_;
    QList<int> fixedIds_;
    // Set when an unreadable file could not be moved aside: no save may then replace it.
    bool keepExistingFile_ = false;

    static BookmarkManager* instance_;
    static QMutex mutex_;
};
