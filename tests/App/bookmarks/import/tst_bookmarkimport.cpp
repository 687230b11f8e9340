// The bookmark imports on fixtures written here: Chrome's "Bookmarks" file in a temporary
// configuration folder, a Favorites folder of ".url" files, and bookmark HTML files (a browser's
// export, this program's own export, unusual layouts, icons). Trees are compared by shape.
#include "BookmarkManager.h"
#include "FaviconManager.h"
#include "LogCapture.h"
#include "ShellFolders.h"
#include "paths.h"

#include <htmlcxx/html/ParserDom.h>

#include <functional>
#include <vector>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

using bookmark::Record;

namespace {

BookmarkManager* store() { return BookmarkManager::instance(); }

const Record& bar() { return store()->rootRecord().children.at(0); }

// name[children] for folders, name<url> for links, name{type} for anything else.
QString shape(const Record& r)
{
    if (r.type == QLatin1String("url"))
        return r.name + QLatin1Char('<') + r.url + QLatin1Char('>');
    if (r.type != QLatin1String("folder"))
        return r.name + QLatin1Char('{') + r.type + QLatin1Char('}');
    QStringList children;
    for (const Record& c : r.children)
        children << shape(c);
    return r.name + QLatin1Char('[') + children.join(QLatin1Char(',')) + QLatin1Char(']');
}

QStringList barShapes()
{
    QStringList list;
    for (const Record& c : bar().children)
        list << shape(c);
    return list;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void putOnBar(const QString& name, const QString& url)
{
    Record r;
    r.guid = BookmarkManager::createGuid();
    r.date_added = QStringLiteral("1");
    r.name = name;
    r.type = QStringLiteral("url");
    r.url = url;
    QVERIFY(!store()->insertRecord(1, r).id.isEmpty());
}

QByteArray pngBytes(QRgb colour)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The shape of a Chrome file's root nodes: bar { Bar1, BarFolder { Inner }, Bar2 }, other { O1 },
// synced { S1 }.
QJsonObject chromeLink(const QString& name, const QString& url, const QString& date = QStringLiteral("13312345678901234"))
{
    return QJsonObject{{"date_added", date}, {"guid", "00000000-0000-4000-8000-000000000001"}, {"id", "7"},
                       {"name", name},       {"type", "url"},   {"url", url},
                       {"meta_info", QJsonObject{{"x", "y"}}}};
}

QJsonObject chromeFolder(const QString& name, const QString& id, const QJsonArray& children)
{
    return QJsonObject{{"children", children}, {"date_added", "13300000000000000"}, {"date_modified", "13300000000000001"},
                       {"guid", "00000000-0000-4000-8000-000000000002"}, {"id", id}, {"name", name}, {"type", "folder"}};
}

QJsonObject chromeRoots(bool withBar, bool withOther, bool withSynced)
{
    QJsonObject roots;
    if (withSynced)
        roots.insert("synced", chromeFolder("Mobile", "3", {chromeLink("S1", "http://s.test/1")}));
    if (withOther)
        roots.insert("other", chromeFolder("Other", "2", {chromeLink("O1", "http://o.test/1")}));
    if (withBar)
        roots.insert("bookmark_bar",
                     chromeFolder("Bar", "1",
                                  {chromeLink("Bar1", "http://b.test/1"),
                                   chromeFolder("BarFolder", "5", {chromeLink("Inner", "http://b.test/in")}),
                                   chromeLink("Bar2", "http://b.test/2")}));
    return roots;
}

const char kBrowserExport[] =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n"
    "<!-- This is an automatically generated file.\r\n"
    "     It will be read and overwritten.\r\n"
    "     DO NOT EDIT! -->\r\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\r\n"
    "<TITLE>Bookmarks</TITLE>\r\n"
    "<H1>Bookmarks</H1>\r\n"
    "<DL><p>\r\n"
    "    <DT><H3 ADD_DATE=\" 1600000000 \" LAST_MODIFIED=\"1600000001\" PERSONAL_TOOLBAR_FOLDER=\"true\">Bar</H3>\r\n"
    "    <DL><p>\r\n"
    "        <DT><A HREF=\"http://a.test/1\" ADD_DATE=\"1600000002\">One</A>\r\n"
    "        <DT><H3 ADD_DATE=\"1600000003\" LAST_MODIFIED=\"1600000004\">Sub</H3>\r\n"
    "        <DL><p>\r\n"
    "            <DT><A HREF=\"http://a.test/2\" ADD_DATE=\"1600000005\">Two</A>\r\n"
    "        </DL><p>\r\n"
    "        <DT><A HREF=\"http://a.test/3\" ADD_DATE=\"1600000006\">Three</A>\r\n"
    "    </DL><p>\r\n"
    "    <DT><H3 ADD_DATE=\"1600000007\" LAST_MODIFIED=\"1600000008\">Other</H3>\r\n"
    "    <DL><p>\r\n"
    "        <DT><A HREF=\"http://b.test/1\" ADD_DATE=\"1600000009\">Four</A>\r\n"
    "    </DL><p>\r\n"
    "    <DT><A HREF=\"http://c.test/loose\" ADD_DATE=\"1600000010\">Loose</A>\r\n"
    "</DL><p>\r\n";

const char kPlain[] =
    "<TITLE>Bookmarks</TITLE>\n"
    "<H1>Bookmarks</H1>\n"
    "<DL>\n"
    "    <H3 ADD_DATE=\"1600000000\" LAST_MODIFIED=\"1600000001\">Bar</H3>\n"
    "    <DL>\n"
    "        <A HREF=\"http://a.test/1\" ADD_DATE=\"1600000002\">One</A>\n"
    "        <H3 ADD_DATE=\"1600000003\" LAST_MODIFIED=\"1600000004\">Sub</H3>\n"
    "        <DL>\n"
    "            <A HREF=\"http://a.test/2\" ADD_DATE=\"1600000005\">Two</A>\n"
    "        </DL>\n"
    "        <A HREF=\"http://a.test/3\" ADD_DATE=\"1600000006\">Three</A>\n"
    "    </DL>\n"
    "    <H3 ADD_DATE=\"1600000007\" LAST_MODIFIED=\"1600000008\">Other</H3>\n"
    "    <DL>\n"
    "        <A HREF=\"http://b.test/1\" ADD_DATE=\"1600000009\">Four</A>\n"
    "    </DL>\n"
    "    <A HREF=\"http://c.test/loose\" ADD_DATE=\"1600000010\">Loose</A>\n"
    "</DL>\n";

const QString kExpectedImport = QStringLiteral(
    "Imported[Bar[One<http://a.test/1>,Sub[Two<http://a.test/2>],Three<http://a.test/3>],"
    "Other[Four<http://b.test/1>],Loose<http://c.test/loose>]");

} // namespace

class TestBookmarkImport : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString config_;

    QString chromeFile() const { return config_ + QStringLiteral("/google-chrome/Default/Bookmarks"); }
    void writeChrome(const QJsonObject& roots)
    {
        writeFile(chromeFile(), QJsonDocument(QJsonObject{{"checksum", "abc"}, {"roots", roots}, {"version", 1}}).toJson());
    }
    QString html(const QByteArray& bytes, const QString& name = QStringLiteral("b.html"))
    {
        const QString path = dir_.filePath(name);
        writeFile(path, bytes);
        return path;
    }
    bool importHtml(const QString& path)
    {
        QString error;
        const bool ok = store()->importHtmlBookmarks(path, error);
        if (!ok)
            qWarning() << error;
        return ok && error.isEmpty();
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("kvbookmarkimport"));
        QVERIFY(dir_.isValid());
        QDir().mkpath(QString::fromStdString(GetAppDataPath()));
    }
    void init()
    {
        BookmarkManager::release();
        QFile::remove(store()->filePath());
        BookmarkManager::release();
        config_ = dir_.filePath(QStringLiteral("config-%1").arg(QTest::currentTestFunction()));
        QDir(config_).removeRecursively();
        QDir().mkpath(config_);
        shellfolders::setLocalAppDataPath(config_);
        shellfolders::setFavoritesPath(QString());
    }

    void noFavoritesFolderHere()
    {
        QString error;
        QVERIFY(!store()->importIEFavorites(error));
        QCOMPARE(error, QStringLiteral("Get windows favorite folder path failed!"));
        QVERIFY(bar().children.isEmpty());
    }

    // ---- Chrome ----

    void chromeRootsInOrder()
    {
        putOnBar(QStringLiteral("Mine"), QStringLiteral("http://mine.test/"));
        writeChrome(chromeRoots(true, true, true));
        QString error = QStringLiteral("untouched");
        QVERIFY(store()->importChromeBookmarks(error));
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(barShapes(),
                 (QStringList{"Mine<http://mine.test/>",
                              "Import from chrome[Bar[Bar1<http://b.test/1>,BarFolder[Inner<http://b.test/in>],"
                              "Bar2<http://b.test/2>],Other[O1<http://o.test/1>],Mobile[S1<http://s.test/1>]]"}));
        const Record& chrome = bar().children.at(1);
        QCOMPARE(chrome.date_modified, QString());
        // Chrome's own dates and guids stay as they were; ids are ours.
        const Record& barFolder = chrome.children.at(0);
        QCOMPARE(barFolder.date_added, QStringLiteral("13300000000000000"));
        QCOMPARE(barFolder.date_modified, QStringLiteral("13300000000000001"));
        QCOMPARE(barFolder.children.at(0).date_added, QStringLiteral("13312345678901234"));
        QList<int> ids;
        QVERIFY(store()->findIdsByUrl(QStringLiteral("http://b.test/1"), ids));
        QCOMPARE(ids.size(), 1);
        QVERIFY(ids.first() > 4);
        QCOMPARE(barFolder.children.at(0).guid, QStringLiteral("00000000-0000-4000-8000-000000000001"));
        // Saved and read back as it is.
        QVERIFY(store()->writeToFile());
        const QString before = shape(bar());
        BookmarkManager::release();
        QCOMPARE(shape(bar()), before);
    }

    void chromeOnlyOtherAndRepeats()
    {
        putOnBar(QStringLiteral("Mine"), QStringLiteral("http://mine.test/"));
        writeChrome(chromeRoots(false, true, false));
        for (int run = 0; run < 3; ++run) {
            QString error;
            QVERIFY(store()->importChromeBookmarks(error));
        }
        QCOMPARE(barShapes(), (QStringList{"Mine<http://mine.test/>", "Import from chrome[Other[O1<http://o.test/1>]]",
                                           "Import from chrome (1)[Other[O1<http://o.test/1>]]",
                                           "Import from chrome (2)[Other[O1<http://o.test/1>]]"}));
    }

    void chromeEmptyBarGetsBarLinksTwice()
    {
        writeChrome(chromeRoots(true, true, false));
        QString error;
        QVERIFY(store()->importChromeBookmarks(error));
        QCOMPARE(barShapes(),
                 (QStringList{"Bar1<http://b.test/1>", "Bar2<http://b.test/2>",
                              "Import from chrome[Bar[Bar1<http://b.test/1>,BarFolder[Inner<http://b.test/in>],"
                              "Bar2<http://b.test/2>],Other[O1<http://o.test/1>]]"}));
    }

    void chromeFailures_data()
    {
        QTest::addColumn<int>("fixture");
        QTest::addColumn<QString>("error");
        QTest::newRow("no profile folder") << 0 << "Get chrome data path failed!";
        QTest::newRow("profile without Bookmarks") << 1 << "Get chrome data path failed!";
        QTest::newRow("a folder named Bookmarks") << 2 << "Open chrome bookmark file failed!";
        QTest::newRow("not JSON") << 3 << "Parse chrome bookmark file failed!";
        QTest::newRow("no configuration folder") << 4 << "Get chrome data path failed!";
    }
    void chromeFailures()
    {
        QFETCH(int, fixture);
        QFETCH(QString, error);
        putOnBar(QStringLiteral("Mine"), QStringLiteral("http://mine.test/"));
        if (fixture >= 1)
            QDir().mkpath(QFileInfo(chromeFile()).absolutePath());
        if (fixture == 2)
            QDir().mkpath(chromeFile());
        if (fixture == 3)
            writeFile(chromeFile(), "{\"roots\": {");
        if (fixture == 4)
            shellfolders::setLocalAppDataPath(dir_.filePath(QStringLiteral("nowhere")));
        const QString before = shape(store()->rootRecord());
        QString text;
        QVERIFY(!store()->importChromeBookmarks(text));
        QCOMPARE(text, error);
        QCOMPARE(shape(store()->rootRecord()), before);
    }

    // ---- Favorites ----

    void favoritesFolder_data()
    {
        QTest::addColumn<bool>("emptyBar");
        QTest::newRow("empty bar") << true;
        QTest::newRow("bar with a link") << false;
    }
    void favoritesFolder()
    {
        QFETCH(bool, emptyBar);
        if (!emptyBar)
            putOnBar(QStringLiteral("Mine"), QStringLiteral("http://mine.test/"));
        const QString fav = config_ + QStringLiteral("/Favorites");
        writeFile(fav + QStringLiteral("/news.site.url"), "[InternetShortcut]\r\nURL=http://news.test/a?b=1,2\r\n");
        writeFile(fav + QStringLiteral("/Example.URL"), "[InternetShortcut]\r\nURL=http://upper.test/\r\n");
        writeFile(fav + QStringLiteral("/notes.txt"), "text");
        writeFile(fav + QStringLiteral("/Links/a.url"), "[InternetShortcut]\nURL=http://links.test/a\n");
        writeFile(fav + QStringLiteral("/Links/nourl.url"), "[Other]\nURL=http://elsewhere.test/\n");
        writeFile(fav + QStringLiteral("/Links/Deeper/b.url"), "[InternetShortcut]\nURL=http://links.test/b\n");
        QDir().mkpath(fav + QStringLiteral("/Empty"));
        // A link back to an ancestor: followed, the walk would never end.
        QVERIFY(QFile::link(fav, fav + QStringLiteral("/Links/Deeper/back")));
        shellfolders::setFavoritesPath(fav);

        kvtest::LogCapture log;
        QString error;
        QVERIFY(store()->importIEFavorites(error));
        QVERIFY(error.isEmpty());
        const QString ie = QStringLiteral(
            "Import from IE[Empty[],Links[Deeper[b<http://links.test/b>],a<http://links.test/a>,nourl<>],"
            "{},news<http://news.test/a?b=1,2>,{}]");
        if (emptyBar) {
            QCOMPARE(barShapes(), (QStringList{"a<http://links.test/a>", ie}));
            // The link without an address is refused on the bar by the store, and logged.
            QVERIFY(log.contains(QStringLiteral("Failed!the inserted record is meaningless!")));
        } else {
            QCOMPARE(barShapes(), (QStringList{"Mine<http://mine.test/>", ie}));
        }
        const Record& folder = bar().children.last();
        QVERIFY(!folder.date_modified.isEmpty());
        QVERIFY(!folder.date_added.isEmpty());
    }

    void favoriteToJsonNodes()
    {
        const QString fav = config_ + QStringLiteral("/Fav");
        writeFile(fav + QStringLiteral("/x.url"), "[InternetShortcut]\nURL=http://x.test/\n");
        QVERIFY(store()->favoriteToJson(fav + QStringLiteral("/missing")).isEmpty());
        const QJsonObject folder = store()->favoriteToJson(fav);
        QCOMPARE(folder.value("type").toString(), QStringLiteral("folder"));
        QCOMPARE(folder.value("name").toString(), QStringLiteral("Fav"));
        QCOMPARE(folder.value("id").toString(), QStringLiteral("0"));
        QVERIFY(!folder.value("date_modified").toString().isEmpty());
        const QJsonObject link = folder.value("children").toArray().at(0).toObject();
        QCOMPARE(link.keys(), (QStringList{"date_added", "guid", "id", "name", "type", "url"}));
        QCOMPARE(link.value("url").toString(), QStringLiteral("http://x.test/"));
    }

    // ---- HTML ----

    void htmlcxxAttributeNames()
    {
        htmlcxx::HTML::ParserDom parser;
        const auto& dom = parser.parseTree(
            "<H3 ADD_DATE=\"1\" LAST_MODIFIED=\"2\" PERSONAL_TOOLBAR_FOLDER=\"true\">F</H3>"
            "<A HREF=\"http://h.test/\" ADD_DATE=\"3\" ICON=\"data:x\">L</A>");
        QMap<QString, QMap<QString, QString>> seen;
        for (auto it = dom.begin(); it != dom.end(); ++it) {
            it->parseAttributes();
            if (!it->isTag() || it->tagName().empty())
                continue;
            for (const auto& attribute : it->attributes())
                seen[QString::fromStdString(it->tagName())].insert(QString::fromStdString(attribute.first),
                                                                   QString::fromStdString(attribute.second));
        }
        QCOMPARE(seen.value("H3").value("date"), QStringLiteral("1"));
        QCOMPARE(seen.value("H3").value("modified"), QStringLiteral("2"));
        QVERIFY(seen.value("H3").contains("add"));
        QCOMPARE(seen.value("A").value("href"), QStringLiteral("http://h.test/"));
        QCOMPARE(seen.value("A").value("date"), QStringLiteral("3"));
        QCOMPARE(seen.value("A").value("icon"), QStringLiteral("data:x"));
    }

    void browserExportAndPlainGiveOneTree_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("DT, p, CR LF and META") << QByteArray(kBrowserExport);
        QTest::newRow("plain") << QByteArray(kPlain);
    }
    void browserExportAndPlainGiveOneTree()
    {
        QFETCH(QByteArray, file);
        putOnBar(QStringLiteral("Mine"), QStringLiteral("http://mine.test/"));
        QVERIFY(importHtml(html(file)));
        QCOMPARE(barShapes(), (QStringList{"Mine<http://mine.test/>", kExpectedImport}));
        const Record& barFolder = bar().children.at(1).children.at(0);
        // Folder dates are trimmed; links keep theirs as given.
        QCOMPARE(barFolder.date_added, QStringLiteral("1600000000"));
        QCOMPARE(barFolder.date_modified, QStringLiteral("1600000001"));
        QCOMPARE(barFolder.children.at(0).date_added, QStringLiteral("1600000002"));
    }

    void everyFolderAndLinkWithDecodedNames()
    {
        // Folders and links with and without dates, names and addresses with character references.
        putOnBar(QStringLiteral("Mine"), QStringLiteral("http://mine.test/"));
        QVERIFY(importHtml(html(
            "<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n<TITLE>Bookmarks</TITLE>\r\n<H1>Bookmarks</H1>\r\n<DL><p>\r\n"
            "    <DT><H3 ADD_DATE=\"1600000000\">R&amp;D</H3>\r\n    <DL><p>\r\n"
            "        <DT><A HREF=\"http://a.test/?x=1&amp;y=2\" ADD_DATE=\"1600000001\">Tom&#39;s &lt;list&gt;</A>\r\n"
            "        <DT><H3>&#x4E2D;&#25991; &amp;amp;</H3>\r\n        <DL><p>\r\n"
            "            <DT><A HREF=\"http://b.test/\">No date &amp; &bogus; &#xD800;</A>\r\n"
            "        </DL><p>\r\n"
            "    </DL><p>\r\n"
            "    <DT><H3 LAST_MODIFIED=\"1600000002\">Dated later</H3>\r\n    <DL><p>\r\n"
            "        <DT><A HREF=\"http://c.test/\" ADD_DATE=\"1600000003\">C</A>\r\n"
            "    </DL><p>\r\n"
            "</DL><p>\r\n")));
        QCOMPARE(barShapes(), (QStringList{"Mine<http://mine.test/>",
            QStringLiteral("Imported[R&D[Tom's <list><http://a.test/?x=1&y=2>,"
                           "\u4E2D\u6587 &amp;[No date & &bogus; &#xD800;<http://b.test/>]],"
                           "Dated later[C<http://c.test/>]]")}));
        const Record& rd = bar().children.at(1).children.at(0);
        QCOMPARE(rd.date_added, QStringLiteral("1600000000"));
        QCOMPARE(rd.date_modified, QStringLiteral("1600000000"));
        QVERIFY(rd.children.at(1).date_added.toLongLong() > 1600000000);
        QVERIFY(rd.children.at(1).children.at(0).date_added.toLongLong() > 1600000000);
    }

    // Folders nested deeper than the store's file can hold are taken into the deepest one kept: the
    // link at the bottom survives the next start, and the store is read, not kept aside.
    void deepNestingKeepsEveryLink()
    {
        QByteArray bytes = "<H1>B</H1><DL><H3>Bar</H3><DL>";
        for (int i = 0; i < 3000; ++i)
            bytes += "<DT><H3>F" + QByteArray::number(i) + "</H3><DL><p>";
        bytes += "<DT><A HREF=\"http://deep.test/\">Deep</A>";
        for (int i = 0; i < 3000; ++i)
            bytes += "</DL><p>";
        bytes += "</DL></DL>";
        QVERIFY(importHtml(html(bytes)));
        QVERIFY(store()->writeToFile());
        BookmarkManager::release();
        QVERIFY(QDir(QFileInfo(store()->filePath()).absolutePath()).entryList({"*.unreadable-*"}).isEmpty());
        int depth = 0;
        bool found = false;
        std::function<void(const bookmark::Record&, int)> walk = [&](const bookmark::Record& r, int d) {
            depth = qMax(depth, d);
            if (r.name == QLatin1String("Deep") && r.url == QLatin1String("http://deep.test/"))
                found = true;
            for (const bookmark::Record& c : r.children)
                walk(c, d + 1);
        };
        walk(store()->rootRecord(), 0);
        QVERIFY(found);
        QVERIFY2(depth < 300, qPrintable(QString::number(depth)));
    }

    void emptyBarTakesTheFirstLevelFoldersApart()
    {
        QVERIFY(importHtml(html(kBrowserExport)));
        // The first-level folders' entries stand on the bar; the loose link is dropped.
        QCOMPARE(barShapes(), (QStringList{"One<http://a.test/1>", "Sub[Two<http://a.test/2>]", "Three<http://a.test/3>",
                                           "Four<http://b.test/1>"}));
        BookmarkManager::release();
        QFile::remove(store()->filePath());
        BookmarkManager::release();
        // Sub-folders of the same name are told apart on the bar.
        QVERIFY(importHtml(html("<H1>B</H1><DL><H3 ADD_DATE=\"1\" LAST_MODIFIED=\"1\">Bar</H3><DL>"
                                "<H3 ADD_DATE=\"1\" LAST_MODIFIED=\"1\">Sub</H3><DL><A HREF=\"http://x.test/1\" ADD_DATE=\"1\">X</A></DL>"
                                "</DL><H3 ADD_DATE=\"1\" LAST_MODIFIED=\"1\">Other</H3><DL>"
                                "<H3 ADD_DATE=\"1\" LAST_MODIFIED=\"1\">Sub</H3><DL><A HREF=\"http://y.test/1\" ADD_DATE=\"1\">Y</A></DL>"
                                "</DL></DL>")));
        QCOMPARE(barShapes(), (QStringList{"Sub[X<http://x.test/1>]", "Sub (1)[Y<http://y.test/1>]"}));
    }

    void secondImportNamedApart()
    {
        putOnBar(QStringLiteral("Mine"), QStringLiteral("http://mine.test/"));
        QVERIFY(importHtml(html(kPlain)));
        QVERIFY(importHtml(html(kPlain)));
        QCOMPARE(barShapes().size(), 3);
        QCOMPARE(bar().children.at(1).name, QStringLiteral("Imported"));
        QCOMPARE(bar().children.at(2).name, QStringLiteral("Imported (1)"));
    }

    void ownExportImports()
    {
        Record sub;
        sub.type = QStringLiteral("folder");
        sub.name = QStringLiteral("R&D <lab> 研究");
        sub.date_added = sub.date_modified = QStringLiteral("1500000000");
        Record link;
        link.type = QStringLiteral("url");
        link.name = QStringLiteral("Ünï & co");
        link.url = QStringLiteral("http://own.test/?a=1&b=2");
        link.date_added = QStringLiteral("1500000001");
        sub.children << link;
        QVERIFY(!store()->insertRecord(1, sub).id.isEmpty());
        Record other = link;
        other.name = QStringLiteral("Elsewhere");
        other.url = QStringLiteral("http://own.test/other");
        QVERIFY(!store()->insertRecord(2, other).id.isEmpty());
        // An icon for the link's host, so the export writes a real ICON value.
        const QString iconFile = dir_.filePath(QStringLiteral("own.png"));
        writeFile(iconFile, pngBytes(qRgb(1, 2, 3)));
        FaviconManager::instance()->setFavicon(QStringLiteral("http://own.test/"), iconFile);
        const QString exported = dir_.filePath(QStringLiteral("own.html"));
        QVERIFY(store()->exportHtmlBookmarks(exported));

        FaviconManager::instance()->setFavicon(QStringLiteral("http://own.test/"), QStringLiteral("/nonexistent"));
        QVERIFY(importHtml(exported));
        // Character references are decoded: the names and addresses come back as they were.
        QCOMPARE(shape(bar().children.last()),
                 QStringLiteral("Imported[书签栏[R&D <lab> 研究[Ünï & co<http://own.test/?a=1&b=2>]],"
                                "其他书签[Elsewhere<http://own.test/other>]]"));
        // Its icons carry no media type: none is stored.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(FaviconManager::instance()->getFavicon(QStringLiteral("http://own.test/")), QStringLiteral("/nonexistent"));
    }

    void layoutsTheImportKeepsAsItFinds_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("emptyBar");
        QTest::addColumn<QStringList>("bar");
        const QStringList mine{"Mine<http://mine.test/>"};
        const QByteArray wrapped = QByteArray("<HTML><HEAD><TITLE>t</TITLE></HEAD><BODY><H1>B</H1>") + kPlain + "</BODY></HTML>";
        QTest::newRow("HTML wrapper") << wrapped << false << (mine + QStringList{"Imported[]"});
        QTest::newRow("HTML wrapper, empty bar") << wrapped << true << QStringList();
        QTest::newRow("folder without LAST_MODIFIED")
            << QByteArray("<H1>B</H1><DL><H3 ADD_DATE=\"1\">NoDate</H3><DL><A HREF=\"http://lost.test/\" ADD_DATE=\"2\">Lost</A>"
                          "</DL><A HREF=\"http://kept.test/\" ADD_DATE=\"3\">Kept</A></DL>")
            << false << (mine + QStringList{"Imported[NoDate[Lost<http://lost.test/>],Kept<http://kept.test/>]"});
        QTest::newRow("A without ADD_DATE")
            << QByteArray("<H1>B</H1><DL><A HREF=\"http://no.test/\">No</A><A HREF=\"http://yes.test/\" ADD_DATE=\"3\"></A></DL>")
            << false << (mine + QStringList{"Imported[No<http://no.test/>,<http://yes.test/>]"});
        QTest::newRow("last folder with no list")
            << QByteArray("<H1>B</H1><DL><A HREF=\"http://k.test/\" ADD_DATE=\"3\">K</A>"
                          "<H3 ADD_DATE=\"1\" LAST_MODIFIED=\"2\">Last</H3></DL>")
            << false << (mine + QStringList{"Imported[K<http://k.test/>,Last[]]"});
        QTest::newRow("nothing recognised") << QByteArray("<p>hello</p>") << false << mine;
        // What the walk passes over (blank text, comments, end tags that close nothing open) does
        // not move a link or its name, and a commented-out link is no link.
        QTest::newRow("stray end tags, comments and blank text")
            << QByteArray("<H1>B</H1>\n<DL><p>\n  <DT><A HREF=\"http://s.test/\" ADD_DATE=\"1\"><!-- note -->\n  Stray</A></DT>\n"
                          "  </p></dt></B><!-- <A HREF=\"http://c.test/\" ADD_DATE=\"2\">C</A> -->\n"
                          "  <DT><H3 ADD_DATE=\"1\" LAST_MODIFIED=\"2\">F</H3>\n  </DT>\n  <DL><p>\n"
                          "    <DT><A HREF=\"http://i.test/\" ADD_DATE=\"3\">\n    </A>In</DT>\n  </DL><p>\n</DL>")
            << false << (mine + QStringList{"Imported[Stray<http://s.test/>,F[<http://i.test/>]]"});
        // An end tag that closes an element further up ends the ones still open inside it.
        QTest::newRow("end tags closing past open elements")
            << QByteArray("<H1>B</H1><DL><H3 ADD_DATE=\"1\" LAST_MODIFIED=\"2\">F</H3><DL><B><I>"
                          "<A HREF=\"http://x.test/\" ADD_DATE=\"3\">X</A></dl ><A HREF=\"http://y.test/\" ADD_DATE=\"4\">Y"
                          "</DL></I><A HREF=\"http://z.test/\" ADD_DATE=\"5\">Z</A></DL>")
            << false << (mine + QStringList{"Imported[F[X<http://x.test/>],<http://y.test/>]"});
    }
    void layoutsTheImportKeepsAsItFinds()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, emptyBar);
        QFETCH(QStringList, bar);
        if (!emptyBar)
            putOnBar(QStringLiteral("Mine"), QStringLiteral("http://mine.test/"));
        QVERIFY(importHtml(html(file)));
        QCOMPARE(barShapes(), bar);
    }

    // Enough items of equal depth that an unstable sort would reorder them.
    // A link's address and date as the HTML parser reads its attributes, in the plain form of
    // the files and in the others: names in any case and order, split at '_', the first of a
    // repeated name, values in single quotes, unquoted, with blanks around '=' or inside quotes.
    void linkAttributesAsTheParserReadsThem_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("date");
        QTest::newRow("plain") << QByteArray("<A HREF=\"http://a.test/\" ADD_DATE=\"5\">") << "http://a.test/" << "5";
        QTest::newRow("lower case, other order") << QByteArray("<a add_date=\"6\" href=\"http://b.test/\">") << "http://b.test/" << "6";
        QTest::newRow("repeated name") << QByteArray("<A HREF=\"http://c.test/1\" HREF=\"http://c.test/2\" ADD_DATE=\"7\">")
                                       << "http://c.test/1" << "7";
        QTest::newRow("last part of a name") << QByteArray("<A X_HREF=\"http://d.test/\" ADD_DATE=\"8\">") << "http://d.test/" << "8";
        QTest::newRow("first part of a name, empty") << QByteArray("<A DATE_X=\"9\" HREF=\"http://e.test/\" ADD_DATE=\"10\">")
                                                     << "http://e.test/" << "";
        QTest::newRow("blanks inside the quotes") << QByteArray("<A HREF=\" http://f.test/ \" ADD_DATE=\"11\">") << "http://f.test/" << "11";
        QTest::newRow("single quotes") << QByteArray("<A HREF='http://g.test/' ADD_DATE='12'>") << "http://g.test/" << "12";
        QTest::newRow("unquoted") << QByteArray("<A HREF=http://h.test/ ADD_DATE=13>") << "http://h.test/" << "13";
        QTest::newRow("blanks around =") << QByteArray("<A HREF = \"http://i.test/\" ADD_DATE = \"14\">") << "http://i.test/" << "14";
        QTest::newRow("references") << QByteArray("<A HREF=\"http://j.test/?a=1&amp;b=2\" ADD_DATE=\"15\">") << "http://j.test/?a=1&b=2" << "15";
        QTest::newRow("tab and line feed") << QByteArray("<A\tHREF=\"http://k.test/\"\nADD_DATE=\"16\">") << "http://k.test/" << "16";
    }
    void linkAttributesAsTheParserReadsThem()
    {
        QFETCH(QByteArray, tag);
        QFETCH(QString, url);
        QFETCH(QString, date);
        putOnBar(QStringLiteral("Mine"), QStringLiteral("http://mine.test/"));
        QVERIFY(importHtml(html("<H1>B</H1><DL>" + tag + "L</A></DL>")));
        const Record& imported = bar().children.last();
        QCOMPARE(imported.children.size(), 1);
        const Record& link = imported.children.first();
        QCOMPARE((QStringList{link.type, link.name, link.url, link.date_added}), (QStringList{"url", "L", url, date}));
    }

    void siblingsKeepDocumentOrder()
    {
        putOnBar(QStringLiteral("Mine"), QStringLiteral("http://mine.test/"));
        QByteArray file = "<H1>B</H1><DL><H3 ADD_DATE=\"1\" LAST_MODIFIED=\"1\">Bar</H3><DL>";
        QStringList expected;
        for (int i = 0; i < 40; ++i) {
            const QByteArray n = QByteArray::number(i);
            if (i % 5 == 4) {
                file += "<H3 ADD_DATE=\"1\" LAST_MODIFIED=\"1\">F" + n + "</H3><DL><A HREF=\"http://f.test/" + n
                        + "\" ADD_DATE=\"1\">in" + n + "</A></DL>";
                expected << QStringLiteral("F%1[in%1<http://f.test/%1>]").arg(i);
            } else {
                file += "<A HREF=\"http://l.test/" + n + "\" ADD_DATE=\"1\">L" + n + "</A>";
                expected << QStringLiteral("L%1<http://l.test/%1>").arg(i);
            }
        }
        file += "</DL><H3 ADD_DATE=\"1\" LAST_MODIFIED=\"1\">Second</H3><DL><A HREF=\"http://s.test/\" ADD_DATE=\"1\">S</A></DL></DL>";
        QVERIFY(importHtml(html(file)));
        QCOMPARE(barShapes().last(), QStringLiteral("Imported[Bar[") + expected.join(QLatin1Char(','))
                                         + QStringLiteral("],Second[S<http://s.test/>]]"));
    }

    void iconsLandInTheCache()
    {
        putOnBar(QStringLiteral("Mine"), QStringLiteral("http://mine.test/"));
        const QByteArray first = pngBytes(qRgb(255, 0, 0));
        const QByteArray second = pngBytes(qRgb(0, 0, 255));
        const QByteArray file = "<H1>B</H1><DL>"
                                "<A HREF=\"http://icons.test/a\" ADD_DATE=\"1\" ICON=\"data:image/png;base64," + first.toBase64() + "\">A1</A>"
                                "<A HREF=\"http://icons.test/a\" ADD_DATE=\"2\" ICON=\"data:image/png;base64," + second.toBase64() + "\">A2</A>"
                                "</DL>";
        QVERIFY(importHtml(html(file)));
        QCOMPARE(barShapes().last(), QStringLiteral("Imported[A1<http://icons.test/a>,A2<http://icons.test/a>]"));
        QString icon;
        QTRY_VERIFY_WITH_TIMEOUT(!(icon = FaviconManager::instance()->getFavicon(QStringLiteral("http://icons.test/"))).isEmpty(), 10000);
        const QString cache = QDir(QString::fromStdString(GetCachePath())).absolutePath();
        QCOMPARE(QFileInfo(icon).absoluteFilePath(), cache + QStringLiteral("/icons.test.png"));
        QFile stored(icon);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), second);
    }

#ifdef KV_ZH_CATALOGUE
    void zhCatalogueNamesTheFolders()
    {
        QTranslator zh;
        QVERIFY(zh.load(QStringLiteral(KV_ZH_CATALOGUE)));
        QCoreApplication::installTranslator(&zh);
        putOnBar(QStringLiteral("Mine"), QStringLiteral("http://mine.test/"));
        writeChrome(chromeRoots(false, true, false));
        QString error;
        QVERIFY(store()->importChromeBookmarks(error));
        const QString fav = config_ + QStringLiteral("/Favorites");
        QDir().mkpath(fav);
        shellfolders::setFavoritesPath(fav);
        QVERIFY(store()->importIEFavorites(error));
        QVERIFY(importHtml(html(kPlain)));
        QCoreApplication::removeTranslator(&zh);
        QCOMPARE(bar().children.at(1).name, QStringLiteral("从Chrome导入"));
        QCOMPARE(bar().children.at(2).name, QStringLiteral("从 IE 导入"));
        QCOMPARE(bar().children.at(3).name, QStringLiteral("已导入"));
    }
#endif

    void htmlFailures()
    {
        QString error;
        QVERIFY(!store()->importHtmlBookmarks(dir_.filePath(QStringLiteral("missing.html")), error));
        QCOMPARE(error, QStringLiteral("The file to be imported does not exist!"));
        QVERIFY(!store()->importHtmlBookmarks(html(QByteArray(), QStringLiteral("empty.html")), error));
        QCOMPARE(error, QStringLiteral("The file to be imported is empty!"));
        QVERIFY(bar().children.isEmpty());
    }

    void deepFilesImportInTheBackground_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("depth");  // of the folder chain under "Imported"
        QTest::addColumn<int>("links");  // on the first level
        // 40 000 folders, each inside the one before.
        const int folders = 40000;
        QByteArray nested = "<H1>B</H1><DL>";
        for (int i = 0; i < folders; ++i)
            nested += "<DT><H3 ADD_DATE=\"1\" LAST_MODIFIED=\"2\">F" + QByteArray::number(i) + "</H3><DL>";
        nested += "<DT><A HREF=\"http://deep.test/\" ADD_DATE=\"3\">deep</A>";
        for (int i = 0; i < folders; ++i)
            nested += "</DL>";
        nested += "</DL>";
        // Nested deeper than the store's file can hold: the chain stops at 200 folders (the first
        // of the deeper ones, emptied, leads the deepest folder's list) and the link is kept there.
        QTest::newRow("40 000 nested folders") << nested << 200 << 0;
        // 20 000 links, each followed by a description: every unclosed DD holds all that follows.
        QByteArray described = "<H1>B</H1><DL>";
        for (int i = 0; i < 20000; ++i)
            described += "<DT><A HREF=\"http://d.test/" + QByteArray::number(i) + "\" ADD_DATE=\"1\">L</A><DD>about " +
                         QByteArray::number(i) + "\n";
        described += "</DL>";
        QTest::newRow("20 000 links with descriptions") << described << 0 << 20000;
    }
    void deepFilesImportInTheBackground()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, depth);
        QFETCH(int, links);
        putOnBar(QStringLiteral("Mine"), QStringLiteral("http://mine.test/"));
        const QString path = html(file, QStringLiteral("deep.html"));
        // The event loop of the calling thread runs while the file is read.
        int turns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++turns; });
        ticker.start(0);
        bool finished = false, ok = false;
        QObject context;
        BookmarkManager::importHtmlBookmarksInBackground(path, &context, [&](bool done, const QString&) {
            QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
            ok = done;
            finished = true;
        });
        QVERIFY(!finished);
        QTRY_VERIFY_WITH_TIMEOUT(finished, 120000);
        QVERIFY(ok);
        QVERIFY(turns > 0);
        QCOMPARE(bar().children.size(), 2);
        const bookmark::Record* folder = &bar().children.at(1);
        QCOMPARE(folder->name, QStringLiteral("Imported"));
        int seen = 0;
        while (!folder->children.isEmpty() && folder->children.first().type == QLatin1String("folder")) {
            folder = &folder->children.first();
            ++seen;
        }
        QCOMPARE(seen, depth);
        if (depth) {
            bool found = false;
            std::vector<const bookmark::Record*> pending{&bar().children.at(1)};
            while (!pending.empty() && !found) {
                const bookmark::Record* r = pending.back();
                pending.pop_back();
                found = r->url == QLatin1String("http://deep.test/");
                for (const bookmark::Record& c : r->children)
                    pending.push_back(&c);
            }
            QVERIFY(found);
        } else
            QCOMPARE(bar().children.at(1).children.size(), links);
    }
};

QTEST_GUILESS_MAIN(TestBookmarkImport)
#include "tst_bookmarkimport.moc"
