// The bookmark store: Bookmark.json as read, kept aside when unusable and written back; the id
// rules; insert, rename, move and remove with their refusals; a save the file system refuses; a
// saving process killed mid-write; the HTML export read back by two markup parsers (Qt's and
// Python's), and exports that cannot be written.
#include "../BookmarkRecords.h"
#include "BookmarkManager.h"
#include "FileSizeLimit.h"
#include "FaviconManager.h"
#include "LogCapture.h"

#include <QDomDocument>
#include <QImage>
#include <QTemporaryDir>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

#include <signal.h>
#include <sys/resource.h>

using bookmark::Record;

namespace {

using bookmarktest::folder;
using bookmarktest::link;

BookmarkManager* store() { return BookmarkManager::instance(); }

QByteArray treeText()
{
    return QJsonDocument(BookmarkManager::recordToJson(store()->rootRecord())).toJson(QJsonDocument::Compact);
}

QStringList rootIds()
{
    QStringList ids;
    for (const Record& r : store()->rootRecord().children)
        ids << r.id;
    return ids;
}

} // namespace

class TestBookmarkManager : public QObject {
    Q_OBJECT

private:
    QString path_;

    QByteArray fileBytes() const
    {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QJsonObject fileObject() const { return QJsonDocument::fromJson(fileBytes()).object(); }
    void writeRaw(const QByteArray& bytes)
    {
        BookmarkManager::release();
        QFile file(path_);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QStringList asides() const
    {
        const QFileInfo info(path_);
        return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
    }
    void removeAsides()
    {
        const QFileInfo info(path_);
        for (const QString& name : asides())
            QFile::remove(info.absolutePath() + QLatin1Char('/') + name);
    }
    // bar(1): F { L1, S { L2 } }; other(2): L3. Ids 4..8 in that order.
    void buildFixture()
    {
        Record f = folder(QStringLiteral("F"), {link(QStringLiteral("L1"), QStringLiteral("http://a.test/1")),
                                                folder(QStringLiteral("S"), {link(QStringLiteral("L2"), QStringLiteral("http://a.test/2"))})});
        QCOMPARE(store()->insertRecord(1, f).id, QStringLiteral("4"));
        Record l3 = link(QStringLiteral("L3"), QStringLiteral("http://a.test/3"));
        QCOMPARE(store()->insertRecord(2, l3).id, QStringLiteral("8"));
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("kvbookmarks"));
        path_ = store()->filePath();
        QVERIFY(path_.endsWith(QLatin1String("/Bookmark.json")));
        QDir().mkpath(QFileInfo(path_).absolutePath());
    }
    void init()
    {
        BookmarkManager::release();
        QFile::remove(path_);
        removeAsides();
    }

    void missingFileGetsDefault()
    {
        store();
        const QJsonObject top = fileObject();
        QCOMPARE(top.value("version").toString(), QStringLiteral("1"));
        QCOMPARE(top.value("checksum").toString(), QStringLiteral(""));
        const QJsonObject roots = top.value("roots").toObject();
        QCOMPARE(roots.keys(), (QStringList{"bookmark_bar", "other", "synced"}));
        QCOMPARE(roots.value("bookmark_bar").toObject().value("id").toString(), QStringLiteral("1"));
        QCOMPARE(roots.value("synced").toObject().value("name").toString(), QStringLiteral("移动设备书签"));
        QCOMPARE(rootIds(), (QStringList{"1", "2", "3"}));
        QCOMPARE(store()->rootRecord().name, QStringLiteral("所有书签"));
        QVERIFY(asides().isEmpty());
    }

    void unusableFileKeptAside_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("zero bytes") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{\"roots\": {\"bookmark_bar\": ");
        QTest::newRow("an array") << QByteArray("[1, 2]");
        QTest::newRow("no roots") << QByteArray("{\"version\": \"1\", \"bookmarks\": []}");
    }
    void unusableFileKeptAside()
    {
        QFETCH(QByteArray, contents);
        writeRaw(contents);
        QCOMPARE(rootIds(), (QStringList{"1", "2", "3"}));
        QCOMPARE(asides().size(), 1);
        QFile aside(QFileInfo(path_).absolutePath() + QLatin1Char('/') + asides().first());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), contents);
        // The store works on the new default file; the kept one is left alone by saves.
        Record r = link(QStringLiteral("n"), QStringLiteral("http://n.test/"));
        QVERIFY(!store()->insertRecord(1, r).id.isEmpty());
        emit store()->bookmarksChanged();
        BookmarkManager::release();
        QList<int> ids;
        QVERIFY(store()->findIdsByUrl(QStringLiteral("http://n.test/"), ids));
        QCOMPARE(asides().size(), 1);
    }

    void readsForeignFiles_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("barName");
        QTest::addColumn<QString>("savedBarId");

        const QByteArray other = "\"other\":{\"id\":\"2\",\"name\":\"O\",\"type\":\"folder\",\"children\":[]}";
        const QByteArray synced = "\"synced\":{\"id\":\"3\",\"name\":\"M\",\"type\":\"folder\",\"children\":[]}";
        QTest::newRow("numeric version")
            << QByteArray("{\"version\":1,\"roots\":{\"bookmark_bar\":{\"id\":\"1\",\"name\":\"B\",\"type\":\"folder\","
                          "\"children\":[]}," + other + "," + synced + "}}")
            << QStringList{"1", "2", "3"} << "1" << "B" << "1";
        QTest::newRow("no version")
            << QByteArray("{\"roots\":{\"bookmark_bar\":{\"id\":\"1\",\"name\":\"B\",\"type\":\"folder\",\"children\":[]}}}")
            << QStringList{"1"} << "" << "B" << "1";
        QTest::newRow("root not an object")
            << QByteArray("{\"version\":\"7\",\"roots\":{\"bookmark_bar\":[1]," + other + "}}")
            << QStringList{"", "2"} << "7" << "书签栏" << "1";
        // Roots are written by id: the folder read as "other" with id 1 becomes the bar.
        QTest::newRow("swapped root ids")
            << QByteArray("{\"version\":\"1\",\"roots\":{\"bookmark_bar\":{\"id\":\"2\",\"name\":\"B\",\"type\":\"folder\","
                          "\"children\":[]},\"other\":{\"id\":\"1\",\"name\":\"O\",\"type\":\"folder\",\"children\":[]}}}")
            << QStringList{"2", "1"} << "1" << "O" << "1";
    }
    void readsForeignFiles()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, ids);
        QFETCH(QString, version);
        QFETCH(QString, barName);
        QFETCH(QString, savedBarId);
        writeRaw(contents);
        QCOMPARE(rootIds(), ids);
        QVERIFY(asides().isEmpty());
        QVERIFY(store()->writeToFile());
        const QJsonObject top = fileObject();
        QCOMPARE(top.value("version").toString(), version);
        const QJsonObject roots = top.value("roots").toObject();
        QCOMPARE(roots.keys(), (QStringList{"bookmark_bar", "other", "synced"}));
        QCOMPARE(roots.value("bookmark_bar").toObject().value("name").toString(), barName);
        QCOMPARE(roots.value("bookmark_bar").toObject().value("id").toString(), savedBarId);
    }

    // A file the store reads straight into its records holds, read so, just what it holds read
    // as a general JSON document (forced by a number among its members, which only the general
    // reader takes): the same records, ids, checksum and version.
    void directReadMatchesDocumentRead_data()
    {
        QTest::addColumn<QByteArray>("roots");
        QTest::addColumn<QByteArray>("top");
        auto bar = [](const QByteArray& children) {
            return "\"bookmark_bar\":{\"id\":\"1\",\"guid\":\"g1\",\"date_added\":\"5\",\"date_modified\":\"6\","
                   "\"name\":\"B\",\"type\":\"folder\",\"children\":[" + children + "]}";
        };
        QTest::newRow("escapes and characters")
            << bar("{\"id\":\"4\",\"name\":\"a\\\"b\\\\c\\/d\\n\\t\\u00e9\\u4E2D\",\"type\":\"url\",\"url\":\"http://a/\"},"
                   "{\"id\":\"5\",\"name\":\"病历 \xf0\x9f\x8f\xa5\",\"type\":\"url\",\"url\":\"http://b/?q=\xe4\xb8\xad\"}")
            << QByteArray("\"version\":\"1\"");
        QTest::newRow("any order, foreign members")
            << "\"workspace\":{\"id\":\"77\"},\"synced\":{\"children\":[],\"type\":\"folder\",\"id\":\"3\","
               "\"meta_info\":{\"a\":[\"x\",{\"b\":\"c\"},[]],\"a\":{}},\"name\":\"M\"},"
               + bar("{\"children\":[{\"type\":\"url\",\"url\":\"http://c/\",\"id\":\"9\"}],\"date_modified\":\"8\","
                     "\"type\":\"folder\",\"name\":\"F\",\"id\":\"6\"}")
            << QByteArray("\"sync_metadata\":\"x\",\"checksum\":\"abc\",\"version\":\"\"");
        QTest::newRow("children only where a folder has them")
            << bar("{\"id\":\"4\",\"type\":\"url\",\"url\":\"http://a/\",\"date_modified\":\"3\","
                   "\"children\":[{\"id\":\"99\",\"type\":\"url\",\"url\":\"http://x/\"}]},"
                   "{\"id\":\"5\",\"type\":\"folder\",\"date_modified\":\"3\",\"name\":\"no list\"},"
                   "{\"id\":\"6\",\"type\":\"folder\",\"children\":\"text\"},"
                   "{\"id\":\"7\",\"type\":\"folder\",\"children\":{\"id\":\"98\"}},"
                   "{\"id\":\"8\",\"type\":\"fold\\u0065r\",\"children\":[\"text\",[],{\"id\":\"10\",\"type\":\"separator\"}]}")
            << QByteArray();
        QTest::newRow("values that are no text")
            << bar("{\"id\":{\"n\":\"4\"},\"name\":[\"n\"],\"type\":\"url\",\"url\":{},\"guid\":[],\"date_added\":{}},"
                   "{\"id\":\"abc\",\"type\":\"url\",\"url\":\"http://a/\"},{\"id\":\" 12\",\"type\":\"url\"},"
                   "{\"id\":\"\",\"type\":{}}")
            << QByteArray("\"checksum\":{},\"version\":[]");
        QTest::newRow("blanks of every kind")
            << " \r\n\t" + bar("\r\n\t {\t\"id\" : \"4\" ,\r\n\"type\":\"url\"\n}\n") + "\t\r\n "
            << QByteArray("\"version\"\t:\t\"2\"");
    }
    void directReadMatchesDocumentRead()
    {
        QFETCH(QByteArray, roots);
        QFETCH(QByteArray, top);
        const QByteArray members = "\"roots\":{" + roots + "}" + (top.isEmpty() ? QByteArray() : "," + top);
        struct Read {
            QByteArray records;
            QByteArray saved;
            int nextId = 0;
        };
        auto readAs = [&](const QByteArray& bytes, bool general) {
            writeRaw(bytes);
            kvtest::LogCapture log;
            Read read;
            QJsonArray records;
            for (const Record& r : store()->rootRecord().children)
                records.append(BookmarkManager::recordToJson(r));
            read.records = QJsonDocument(records).toJson(QJsonDocument::Compact);
            read.nextId = store()->nextId();
            const bool tookDocument = log.contains(QStringLiteral("read as a general JSON document"));
            if (tookDocument != general)
                qWarning() << "read" << (tookDocument ? "as a document" : "directly") << bytes;
            read.saved = (store()->writeToFile() ? fileObject() : QJsonObject()).value("checksum").toString().toUtf8() + "|"
                         + fileObject().value("version").toString().toUtf8();
            return tookDocument == general ? read : Read();
        };
        const Read direct = readAs("{" + members + "}", false);
        const Read general = readAs("{\"forced\":0," + members + "}", true);
        QVERIFY(!direct.records.isEmpty());
        QCOMPARE(direct.records, general.records);
        QCOMPARE(direct.nextId, general.nextId);
        QCOMPARE(direct.saved, general.saved);
        QVERIFY(asides().isEmpty());
    }

    void foreignMembersDroppedAndOwnFileSavedUnchanged()
    {
        writeRaw("{\"checksum\":\"abc\",\"version\":\"1\",\"sync_metadata\":\"x\",\"roots\":{"
                 "\"bookmark_bar\":{\"id\":\"1\",\"guid\":\"g1\",\"date_added\":\"13300000000000000\",\"date_modified\":\"0\","
                 "\"name\":\"B\",\"type\":\"folder\",\"meta_info\":{},\"url\":\"http://x/\",\"children\":["
                 "{\"id\":\"4\",\"guid\":\"g4\",\"date_added\":\"1\",\"name\":\"a & <b>\",\"type\":\"url\","
                 "\"url\":\"http://a.test/\",\"date_modified\":\"9\",\"children\":[]}]},"
                 "\"other\":{\"id\":\"2\",\"guid\":\"g2\",\"date_added\":\"2\",\"date_modified\":\"2\",\"name\":\"O\","
                 "\"type\":\"folder\",\"children\":[]},"
                 "\"synced\":{\"id\":\"3\",\"guid\":\"g3\",\"date_added\":\"3\",\"date_modified\":\"3\",\"name\":\"M\","
                 "\"type\":\"folder\",\"children\":[]}}}");
        QVERIFY(store()->writeToFile());
        const QByteArray saved = fileBytes();
        const QJsonObject top = QJsonDocument::fromJson(saved).object();
        QCOMPARE(top.keys(), (QStringList{"checksum", "roots", "version"}));
        QCOMPARE(top.value("checksum").toString(), QStringLiteral("abc"));
        const QJsonObject bar = top.value("roots").toObject().value("bookmark_bar").toObject();
        QCOMPARE(bar.keys(), (QStringList{"children", "date_added", "date_modified", "guid", "id", "name", "type"}));
        QCOMPARE(bar.value("date_added").toString(), QStringLiteral("13300000000000000"));
        const QJsonObject child = bar.value("children").toArray().first().toObject();
        QCOMPARE(child.keys(), (QStringList{"date_added", "guid", "id", "name", "type", "url"}));
        QCOMPARE(child.value("name").toString(), QStringLiteral("a & <b>"));
        // Our own file read and saved again is the same bytes.
        BookmarkManager::release();
        QVERIFY(store()->writeToFile());
        QCOMPARE(fileBytes(), saved);
    }

    void idRules()
    {
        Record first = link(QStringLiteral("a"), QStringLiteral("http://a.test/"));
        QCOMPARE(store()->insertRecord(1, first).id, QStringLiteral("4"));
        QCOMPARE(first.id, QStringLiteral("4"));
        Record f = folder(QStringLiteral("F"), {link(QStringLiteral("x"), QStringLiteral("http://x.test/")),
                                                link(QStringLiteral("y"), QStringLiteral("http://y.test/"))});
        const Record stored = store()->insertRecord(2, f);
        QCOMPARE(stored.id, QStringLiteral("5"));
        QCOMPARE(stored.children.at(0).id, QStringLiteral("6"));
        QCOMPARE(stored.children.at(1).id, QStringLiteral("7"));
        // Removing the folder frees its whole subtree; the freed maximum is handed out again.
        QVERIFY(store()->removeRecord(5));
        Record out;
        QVERIFY(!store()->findRecord(6, out));
        Record next = link(QStringLiteral("b"), QStringLiteral("http://b.test/"));
        QCOMPARE(store()->insertRecord(1, next).id, QStringLiteral("5"));
        // Saved and read back, the ids stay.
        emit store()->bookmarksChanged();
        BookmarkManager::release();
        QVERIFY(store()->findRecord(5, out));
        QCOMPARE(out.name, QStringLiteral("b"));
        QCOMPARE(store()->nextId(), 6);
    }

    void refusalsChangeNothing_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("pId");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("result");

        const QString meaningless = "BookmarkManager::insertRecord Failed!the inserted record is meaningless!";
        QTest::newRow("insert URL upper case") << "insert" << 0 << 1 << "URL" << "http://n/" << meaningless << false;
        QTest::newRow("insert empty type") << "insert" << 0 << 1 << "" << "http://n/" << meaningless << false;
        QTest::newRow("insert link without address") << "insert" << 0 << 1 << "url" << "" << meaningless << false;
        QTest::newRow("insert under 0") << "insert" << 0 << 0 << "url" << "http://n/"
                                        << "BookmarkManager::insertRecord Failed!pId: 0 is illegal!" << false;
        QTest::newRow("insert under -5") << "insert" << 0 << -5 << "url" << "http://n/"
                                         << "BookmarkManager::insertRecord Failed!pId: -5 is illegal!" << false;
        QTest::newRow("insert under a link") << "insert" << 0 << 5 << "url" << "http://n/"
                                             << "BookmarkManager::insertRecord Failed!pId: 5 names no folder!" << false;
        QTest::newRow("insert under a missing id") << "insert" << 0 << 99 << "folder" << ""
                                                   << "BookmarkManager::insertRecord Failed!pId: 99 names no folder!" << false;
        for (int fixed : {1, 2, 3})
            QTest::addRow("remove root %d", fixed)
                << "remove" << fixed << 0 << "" << ""
                << QStringLiteral("BookmarkManager::removeRecord Failed!,id: %1 can't be removed!").arg(fixed) << false;
        QTest::newRow("remove 0") << "remove" << 0 << 0 << "" << ""
                                  << "BookmarkManager::removeRecord Failed!,cant'find id: 0 in bookmarks!" << true;
        QTest::newRow("remove missing") << "remove" << 42 << 0 << "" << ""
                                        << "BookmarkManager::removeRecord Failed!,cant'find id: 42 in bookmarks!" << true;
        QTest::newRow("rename other") << "rename" << 2 << 0 << "" << ""
                                      << "BookmarkManager::updateRecord Failed!,name can't be modified which id is 2!" << false;
        QTest::newRow("rename missing") << "rename" << 42 << 0 << "" << ""
                                        << "BookmarkManager::updateRecord Failed!,cant'find id: 42 in bookmarks!" << false;
        QTest::newRow("move to root") << "move" << 5 << 0 << "" << ""
                                      << "BookmarkManager::updateRecordUrl Failed!,can't update record to be a child of root!"
                                      << false;
        QTest::newRow("move missing") << "move" << 42 << 1 << "" << ""
                                      << "BookmarkManager::updateRecordUrl Failed!,can't find id: 42 in bookmarks!" << false;
        QTest::newRow("move a root") << "move" << 2 << 1 << "" << ""
                                     << "BookmarkManager::updateRecordUrl Failed!,pId can't be modified which id is 2!"
                                     << false;
        const QString badTarget = "BookmarkManager::updateRecordUrl Failed!,pId: %1 is no folder outside the moved record!";
        QTest::newRow("move into itself") << "move" << 4 << 4 << "" << "" << badTarget.arg(4) << false;
        QTest::newRow("move into a descendant") << "move" << 4 << 6 << "" << "" << badTarget.arg(6) << false;
        QTest::newRow("move onto a link") << "move" << 6 << 8 << "" << "" << badTarget.arg(8) << false;
        QTest::newRow("move into a missing folder") << "move" << 6 << 99 << "" << "" << badTarget.arg(99) << false;
        QTest::newRow("move to a negative id") << "move" << 5 << -1 << "" << "" << badTarget.arg(-1) << false;
    }
    void refusalsChangeNothing()
    {
        QFETCH(QString, op);
        QFETCH(int, id);
        QFETCH(int, pId);
        QFETCH(QString, type);
        QFETCH(QString, url);
        QFETCH(QString, log);
        QFETCH(bool, result);
        buildFixture();
        const QByteArray before = treeText();
        QTest::ignoreMessage(QtInfoMsg, log.toUtf8().constData());
        if (op == QLatin1String("insert")) {
            Record r = link(QStringLiteral("n"), url);
            r.type = type;
            r.id = QStringLiteral("77");
            QCOMPARE(store()->insertRecord(pId, r).id, QStringLiteral(""));
            QCOMPARE(r.id, QStringLiteral("77"));
        } else if (op == QLatin1String("remove")) {
            QCOMPARE(store()->removeRecord(id), result);
        } else if (op == QLatin1String("rename")) {
            store()->updateRecord(id, QStringLiteral("renamed"));
        } else {
            const Record moved = store()->updateRecordUrl(id, pId, QStringLiteral("renamed"), QStringLiteral("http://r/"));
            QCOMPARE(moved.id, QStringLiteral(""));
            QCOMPARE(moved.type, QStringLiteral(""));
        }
        QCOMPARE(treeText(), before);
        // No id was handed out or freed by the refusal.
        QCOMPARE(store()->nextId(), 9);
    }

    void renameAndMove()
    {
        buildFixture();
        Record s;
        QVERIFY(store()->findRecord(6, s));
        store()->updateRecord(7, QStringLiteral("deep"));
        Record l2;
        QVERIFY(store()->findRecord(7, l2));
        QCOMPARE(l2.name, QStringLiteral("deep"));
        Record s2;
        QVERIFY(store()->findRecord(6, s2));
        QCOMPARE(s2.date_modified, s.date_modified);

        // L1 into its own folder: last there, new id, guid and date kept.
        Record l1;
        QVERIFY(store()->findRecord(5, l1));
        const Record moved = store()->updateRecordUrl(5, 4, QStringLiteral("L1b"), QStringLiteral("http://a.test/1b"));
        QCOMPARE(moved.id, QStringLiteral("9"));
        QCOMPARE(moved.guid, l1.guid);
        QCOMPARE(moved.date_added, l1.date_added);
        Record f;
        QVERIFY(store()->findRecord(4, f));
        QCOMPARE(f.children.size(), 2);
        QCOMPARE(f.children.last().name, QStringLiteral("L1b"));

        // A folder moved to another root takes its subtree, renumbered.
        const Record sMoved = store()->updateRecordUrl(6, 2, QStringLiteral("S"), QString());
        QCOMPARE(sMoved.children.size(), 1);
        QCOMPARE(sMoved.children.first().name, QStringLiteral("deep"));
        QList<int> ids;
        QVERIFY(store()->findIdsByUrl(QStringLiteral("http://a.test/2"), ids));
        QCOMPARE(ids, QList<int>{sMoved.children.first().id.toInt()});
        QCOMPARE(store()->folderNames().keys(), (QList<int>{1, 2, 3, 4, sMoved.id.toInt()}));
    }

    void findIdsByUrl_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("found");
        QTest::newRow("same") << "http://a.test/p" << "http://a.test/p" << true;
        QTest::newRow("asked with slash") << "http://a.test/p" << "http://a.test/p/" << true;
        QTest::newRow("stored with slash") << "http://a.test/p/" << "http://a.test/p" << true;
        QTest::newRow("two slashes") << "http://a.test/p" << "http://a.test/p//" << false;
        QTest::newRow("case differs") << "http://a.test/p" << "http://a.test/P" << false;
    }
    void findIdsByUrl()
    {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        QFETCH(bool, found);
        Record r = link(QStringLiteral("p"), stored);
        store()->insertRecord(1, r);
        QList<int> ids{100};
        QCOMPARE(store()->findIdsByUrl(asked, ids), true);
        QCOMPARE(ids, found ? (QList<int>{100, 4}) : QList<int>{100});
    }

    void importedFolderNamesMadeUnique()
    {
        Record taken = folder(QStringLiteral("Imported"));
        store()->insertRecord(1, taken);
        Record deeper = folder(QStringLiteral("Imported (1)"));
        store()->insertRecord(2, deeper);
        Record a = folder(QStringLiteral("Imported"));
        store()->insertImportedRecord(a);
        Record b = folder(QStringLiteral("Imported"));
        store()->insertImportedRecord(b);
        QStringList names;
        store()->barFolderNames(names);
        QCOMPARE(names, (QStringList{"Imported", "Imported (1)", "Imported (2)"}));
        QVERIFY(!store()->isBookmarkBarEmpty());
    }

    void failedSaveKeepsFileAndMemory()
    {
        store();
        const QByteArray before = fileBytes();
        Record r = link(QStringLiteral("big"), QStringLiteral("http://big.test/"));
        store()->insertRecord(1, r);

        // A file-size limit makes the write fail even for root, whom permissions do not stop.
        kvtest::FileSizeLimit limit(64);
        QVERIFY(limit.isActive());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^BookmarkManager::writeToFile Can't save bookmark file:"));
        const bool saved = store()->writeToFile();
        limit.release();
        QVERIFY(!saved);
        QCOMPARE(fileBytes(), before);
        QList<int> ids;
        QVERIFY(store()->findIdsByUrl(QStringLiteral("http://big.test/"), ids));

        // The next save that can write carries the change.
        emit store()->bookmarksChanged();
        BookmarkManager::release();
        ids.clear();
        QVERIFY(store()->findIdsByUrl(QStringLiteral("http://big.test/"), ids));
    }

    void exportWritesTree()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        QVERIFY(icon.save(dir.filePath("icon.png")));
        FaviconManager::instance()->setFavicon(QStringLiteral("http://icon.test/"), dir.filePath("icon.png"));
        QFile broken(dir.filePath("broken.ico"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not an image");
        broken.close();
        FaviconManager::instance()->setFavicon(QStringLiteral("http://broken.test/"), dir.filePath("broken.ico"));

        Record f = folder(QStringLiteral("F"), {link(QStringLiteral("a & <b>"), QStringLiteral("http://icon.test/p?x=1&y=2")),
                                                link(QStringLiteral("断点"), QStringLiteral("http://broken.test/")),
                                                folder(QStringLiteral("E")),
                                                folder(QStringLiteral("S"), {folder(QStringLiteral("E2"))})});
        store()->insertRecord(1, f);
        Record l3 = link(QStringLiteral("L3"), QStringLiteral("http://none.test/"));
        store()->insertRecord(2, l3);

        const QString path = dir.filePath("out.html");
        QVERIFY(store()->exportHtmlBookmarks(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QByteArray header = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<!--This is an automatically generated file.\n"
                                  "    It will be read and overwritten.\n    DO NOT EDIT!-->\n"
                                  "<META CONTENT=\"text/html; charset=UTF-8\" HTTP-EQUIV=\"Content-Type\">\n";
        QVERIFY(bytes.startsWith(header));
        QVERIFY(bytes.contains("a &amp; &lt;b>"));
        QVERIFY(bytes.contains("断点"));

        // Read back with a parser of its own: the body is well-formed markup once wrapped.
        QDomDocument doc;
        QString why;
        QVERIFY2(doc.setContent("<X>" + bytes.mid(header.size()) + "</X>", &why), qPrintable(why));
        const QDomElement top = doc.documentElement();
        QCOMPARE(top.firstChildElement("TITLE").text(), QStringLiteral("Bookmarks"));
        const QDomElement rootList = top.firstChildElement("DL").firstChildElement("P");
        // Bar and other are written, the empty synced folder is not.
        QStringList rootNames, toolbar;
        for (QDomElement h3 = rootList.firstChildElement("DT"); !h3.isNull(); h3 = h3.nextSiblingElement("DT")) {
            rootNames << h3.firstChildElement("H3").text();
            toolbar << h3.firstChildElement("H3").attribute("PERSONAL_TOOLBAR_FOLDER");
        }
        QCOMPARE(rootNames, (QStringList{"书签栏", "其他书签"}));
        QCOMPARE(toolbar, (QStringList{"true", "true"}));
        const QDomElement barList = rootList.firstChildElement("DL").firstChildElement("P");
        const QDomElement fHead = barList.firstChildElement("DT").firstChildElement("H3");
        QCOMPARE(fHead.text(), QStringLiteral("F"));
        QVERIFY(!fHead.hasAttribute("PERSONAL_TOOLBAR_FOLDER"));
        QCOMPARE(fHead.attribute("ADD_DATE"), f.date_added);
        QCOMPARE(fHead.attribute("LAST_MODIFIED"), f.date_modified);
        const QDomElement fList = barList.firstChildElement("DL").firstChildElement("P");
        QStringList entries;
        QList<QByteArray> icons;
        for (QDomElement dt = fList.firstChildElement("DT"); !dt.isNull(); dt = dt.nextSiblingElement("DT")) {
            const QDomElement a = dt.firstChildElement("A");
            entries << (a.isNull() ? "folder " + dt.firstChildElement("H3").text() : a.text() + " " + a.attribute("HREF"));
            if (!a.isNull())
                icons << a.attribute("ICON").toLatin1();
        }
        // The empty folder E is dropped; S, holding only an empty folder, is kept with an empty list.
        QCOMPARE(entries, (QStringList{"a & <b> http://icon.test/p?x=1&y=2", "断点 http://broken.test/", "folder S"}));
        QImage read;
        QVERIFY(read.loadFromData(QByteArray::fromBase64(icons.at(0)), "PNG"));
        QCOMPARE(read.size(), QSize(16, 16));
        QCOMPARE(icons.at(1), QByteArray());

        // A second export replaces the file.
        store()->removeRecord(4);
        QVERIFY(store()->exportHtmlBookmarks(path));
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("broken.test"));
    }

    // Python's html.parser rebuilds the tree from the file: every non-empty folder and every link
    // with its texts and dates, the toolbar flag on the bar and other-bookmarks folders only, and
    // each icon a PNG.
    void exportWritesDatesInSeconds_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written");
        QTest::newRow("seconds") << "1705526400" << "1705526400";
        QTest::newRow("milliseconds") << "1705526400123" << "1705526400";
        QTest::newRow("Chrome microseconds since 1601") << "13350000000000000" << "1705526400";
        QTest::newRow("not a number") << "yesterday" << "yesterday";
    }

    void exportWritesDatesInSeconds()
    {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        Record l = link(QStringLiteral("L"), QStringLiteral("http://dates.test/"));
        l.date_added = stored;
        Record f = folder(QStringLiteral("F"), {l});
        f.date_added = f.date_modified = stored;
        store()->insertRecord(1, f);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("dates.html");
        QVERIFY(store()->exportHtmlBookmarks(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QByteArray date = "\"" + written.toUtf8() + "\"";
        QVERIFY2(bytes.contains("<H3 ADD_DATE=" + date + " LAST_MODIFIED=" + date + ">F</H3>")
                     || bytes.contains("<H3 LAST_MODIFIED=" + date + " ADD_DATE=" + date + ">F</H3>"), bytes.constData());
        QVERIFY2(bytes.contains("ADD_DATE=" + date) && bytes.contains(">L</A>"), bytes.constData());
        if (stored != written)
            QVERIFY(!bytes.contains(stored.toUtf8()));
    }

    void exportReadByPythonParser()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage icon(8, 8, QImage::Format_ARGB32);
        icon.fill(Qt::blue);
        QVERIFY(icon.save(dir.filePath("icon.png")));
        FaviconManager::instance()->setFavicon(QStringLiteral("http://py-icon.test/"), dir.filePath("icon.png"));

        Record f = folder(QStringLiteral("R&D <lab> \"q\""),
                          {link(QStringLiteral("a & <b>"), QStringLiteral("http://py-icon.test/p?x=1&y=<2>")),
                           link(QStringLiteral("Ünï 中文 ✓"), QStringLiteral("http://none.test/é")),
                           folder(QStringLiteral("Empty")),
                           folder(QStringLiteral("S"), {folder(QStringLiteral("E2"))}),
                           folder(QStringLiteral("Deep"), {folder(QStringLiteral("Deeper"), {link(QStringLiteral("d"), QStringLiteral("http://d.test/"))})})});
        QVERIFY(!store()->insertRecord(1, f).id.isEmpty());
        Record top = link(QStringLiteral("top"), QStringLiteral("http://top.test/"));
        QVERIFY(!store()->insertRecord(1, top).id.isEmpty());
        Record other = link(QStringLiteral("o"), QStringLiteral("http://py-icon.test/o"));
        QVERIFY(!store()->insertRecord(2, other).id.isEmpty());
        Record synced = folder(QStringLiteral("Sync"), {link(QStringLiteral("s"), QStringLiteral("http://s.test/"))});
        QVERIFY(!store()->insertRecord(3, synced).id.isEmpty());

        const QString path = dir.filePath("out.html");
        QVERIFY(store()->exportHtmlBookmarks(path));
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral(KV_EXPORT_TREE_SCRIPT), path});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        QJsonParseError error;
        QJsonArray read = QJsonDocument::fromJson(python.readAllStandardOutput(), &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);

        // Icons are checked and then left out of the comparison.
        int pngs = 0;
        std::function<void(QJsonArray&)> takeIcons = [&](QJsonArray& entries) {
            for (int i = 0; i < entries.size(); ++i) {
                QJsonObject entry = entries.at(i).toObject();
                if (entry.value("type") == QLatin1String("url")) {
                    const QByteArray bytes = QByteArray::fromBase64(entry.value("icon").toString().toLatin1());
                    if (QUrl(entry.value("url").toString()).host() == QLatin1String("py-icon.test")) {
                        QImage image;
                        QVERIFY(bytes.startsWith("\x89PNG\r\n\x1a\n"));
                        QVERIFY(image.loadFromData(bytes, "PNG"));
                        QCOMPARE(image.size(), QSize(8, 8));
                        ++pngs;
                    } else {
                        QCOMPARE(entry.value("icon").toString(), QString());
                    }
                    entry.remove("icon");
                } else {
                    QJsonArray children = entry.value("children").toArray();
                    takeIcons(children);
                    entry.insert("children", children);
                }
                entries.replace(i, entry);
            }
        };
        takeIcons(read);
        QCOMPARE(pngs, 2);

        std::function<QJsonArray(const Record&)> expected = [&](const Record& parent) {
            QJsonArray out;
            for (const Record& child : parent.children) {
                if (child.type == QLatin1String("folder") && !child.children.isEmpty())
                    out.append(QJsonObject{{"type", "folder"}, {"name", child.name}, {"date_added", child.date_added},
                                           {"date_modified", child.date_modified}, {"toolbar", child.id.toInt() < 3},
                                           {"children", expected(child)}});
                else if (child.type == QLatin1String("url"))
                    out.append(QJsonObject{{"type", "url"}, {"name", child.name}, {"url", child.url},
                                           {"date_added", child.date_added}});
            }
            return out;
        };
        const QJsonArray want = expected(store()->rootRecord());
        QCOMPARE(QJsonDocument(read).toJson(QJsonDocument::Compact), QJsonDocument(want).toJson(QJsonDocument::Compact));
        // The three roots, the toolbar flag on the first two only; no empty folder anywhere.
        QCOMPARE(read.size(), 3);
        QCOMPARE(read.at(0).toObject().value("toolbar").toBool(), true);
        QCOMPARE(read.at(1).toObject().value("toolbar").toBool(), true);
        QCOMPARE(read.at(2).toObject().value("toolbar").toBool(), false);
        QVERIFY(!QJsonDocument(read).toJson().contains("\"Empty\""));
    }

    // A process saving the store in a loop, killed at varying moments, always leaves a file the
    // next start loads as it is.
    void killedSaverLeavesLoadableFile()
    {
        BookmarkManager::release();
        for (int round = 0; round < 5; ++round) {
            QProcess writer;
            writer.setProgram(QStringLiteral(KORVANTA_TEST_BIN_DIR "/kv_test_bookmarkwriter"));
            writer.start();
            QVERIFY(writer.waitForStarted());
            QByteArray output;
            QTRY_VERIFY_WITH_TIMEOUT((output += writer.readAllStandardOutput()).contains("ready"), 20000);
            const qint64 grownTo = QFileInfo(path_).size() + 3000 * (round + 1);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path_).size() > grownTo, 20000);
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished());
            const QJsonObject top = fileObject();
            QVERIFY(top.value("roots").toObject().value("bookmark_bar").toObject().value("children").toArray().size() > 0);
        }
        QVERIFY(store()->rootRecord().children.size() == 3);
        QVERIFY(!store()->rootRecord().children.at(0).children.isEmpty());
        QVERIFY(!store()->rootRecord().children.at(1).children.isEmpty());
        QVERIFY(asides().isEmpty());
    }

    void exportRefused_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("empty path") << "";
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("file-size limit") << "limit";
    }
    void exportRefused()
    {
        QFETCH(QString, where);
        QTemporaryDir dir;
        Record r = link(QStringLiteral("x"), QStringLiteral("http://x.test/"));
        store()->insertRecord(1, r);
        if (where.isEmpty()) {
            QVERIFY(!store()->exportHtmlBookmarks(QString()));
            return;
        }
        const QString path = where == QLatin1String("missing") ? dir.filePath("no/such/out.html") : dir.filePath("out.html");
        const QByteArray old = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\nthe user's earlier export\n";
        if (where == QLatin1String("limit")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        kvtest::FileSizeLimit limit(where == QLatin1String("limit") ? 100 : RLIM_INFINITY);
        QVERIFY(limit.isActive());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^BookmarkManager::exportHtmlBookmarks Can't write"));
        const bool ok = store()->exportHtmlBookmarks(path);
        limit.release();
        QVERIFY(!ok);
        QFile file(path);
        if (where == QLatin1String("limit")) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), old);
        } else {
            QVERIFY(!file.exists());
        }
    }

    // The saved file is exactly what Qt's own writer makes of the same document, for every kind
    // of text a name or address may hold.
    void savedFileIsQtLayout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("Ward 7");
        QTest::newRow("empty") << QString();
        QTest::newRow("quote and backslash") << QStringLiteral("say \"hi\" \\ C:\\x\\");
        QTest::newRow("non-ASCII") << QStringLiteral("病历 Ünï € \u2028 \u007f");
        QTest::newRow("emoji") << QStringLiteral("ok \U0001F600");
        QTest::newRow("control characters") << QStringLiteral("a\tb\nc\u0001");
        QTest::newRow("lone surrogate") << (QStringLiteral("x") + QChar(0xd800) + QStringLiteral("y"));
    }
    void savedFileIsQtLayout()
    {
        QFETCH(QString, text);
        Record f = folder(text, {link(text, QStringLiteral("http://t.test/") + text), folder(QStringLiteral("empty"))});
        QVERIFY(!store()->insertRecord(1, f).id.isEmpty());
        Record l = link(QStringLiteral("other"), QStringLiteral("http://o.test/"));
        QVERIFY(!store()->insertRecord(2, l).id.isEmpty());
        QVERIFY(store()->writeToFile());
        const QByteArray saved = fileBytes();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(saved, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(saved, doc.toJson(QJsonDocument::Indented));
        // Read back to the same records (the in-memory root itself is made anew at each start).
        auto roots = [] {
            QJsonArray list;
            for (const Record& r : store()->rootRecord().children)
                list.append(BookmarkManager::recordToJson(r));
            return QJsonDocument(list).toJson(QJsonDocument::Compact);
        };
        const QByteArray before = roots();
        BookmarkManager::release();
        QCOMPARE(roots(), before);
    }

    void guidsAreRandomVersion4()
    {
        const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 2000; ++i) {
            const QString guid = BookmarkManager::createGuid();
            QVERIFY2(form.match(guid).hasMatch(), qPrintable(guid));
            seen.insert(guid);
        }
        QCOMPARE(seen.size(), 2000);
    }

    void bookmarkDataTravelsInVariants()
    {
        bookmark::BookmarkData data;
        data.type = QStringLiteral("url");
        data.id = QStringLiteral("4");
        const QVariant v = QVariant::fromValue(data);
        QCOMPARE(v.value<bookmark::BookmarkData>().id, QStringLiteral("4"));
        const bookmark::BookmarkData none = QVariant(5).value<bookmark::BookmarkData>();
        QVERIFY(!none.type.isNull() && none.type.isEmpty());
        QCOMPARE(QMetaType::type("bookmark::BookmarkData"), qMetaTypeId<bookmark::BookmarkData>());
    }
};

QTEST_GUILESS_MAIN(TestBookmarkManager)
#include "tst_bookmarkmanager.moc"
