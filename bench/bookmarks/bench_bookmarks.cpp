// A Bookmark.json of 20 000 links in 500 folders on the bookmark bar: the store's load and one save
// against a bare QJsonDocument parse and a bare toJson plus write of the same tree; a bar rebuild
// with all of them against the same tool bar of plain menus and text-only actions; importing their
// bookmark HTML export, and two deeply nested files (links with descriptions, nested folders),
// against a bare htmlcxx parse of the same file. Medians of several runs.
#include "BenchResult.h"
#include "BookmarkManager.h"
#include "Kv_Control_BkmkBar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

#include <htmlcxx/html/ParserDom.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {
constexpr int kFolders = 500;
constexpr int kLinksPerFolder = 40;

double medianMs(int runs, const std::function<void()>& step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void dropDeferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

bookmark::Record makeRecord(const QString& type, const QString& name, const QString& url)
{
    bookmark::Record r;
    r.guid = BookmarkManager::createGuid();
    r.date_added = BookmarkManager::currentTimeText(false);
    r.name = name;
    r.type = type;
    r.url = url;
    if (type == QLatin1String("folder"))
        r.date_modified = r.date_added;
    return r;
}

// The same folders and links as plain menus of text-only actions on a bare tool bar.
void plainRebuild(QToolBar* bar, QList<QMenu*>& menus, const bookmark::Record& barFolder)
{
    bar->clear();
    qDeleteAll(menus);
    menus.clear();
    for (const bookmark::Record& folder : barFolder.children) {
        auto* menu = new QMenu(bar);
        for (const bookmark::Record& link : folder.children)
            menu->addAction(link.name);
        menu->menuAction()->setText(folder.name);
        bar->addAction(menu->menuAction());
        menus << menu;
    }
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvbenchbookmarks"));
    const QString path = BookmarkManager::instance()->filePath();
    // A fresh store in a folder that exists.
    BookmarkManager::release();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    BookmarkManager* store = BookmarkManager::instance();
    for (int f = 0; f < kFolders; ++f) {
        bookmark::Record folder = makeRecord("folder", QStringLiteral("Ward %1").arg(f), QString());
        for (int l = 0; l < kLinksPerFolder; ++l) {
            const int n = f * kLinksPerFolder + l;
            folder.children << makeRecord("url", QStringLiteral("Patient chart %1 of ward %2").arg(n).arg(f),
                                          QStringLiteral("http://host%1.test/chart/%2").arg(n % 50).arg(n));
        }
        store->insertRecord(1, folder);
    }
    if (!store->writeToFile()) {
        PrintResult("bookmarks_load", -1, 1, "ms", "<=", 1.5);
        return 1;
    }
    std::printf("file: %s, %lld bytes\n", qPrintable(path), static_cast<long long>(QFileInfo(path).size()));

    // Load: the store reads the file at creation.
    const double load = medianMs(7, [] {
        BookmarkManager::release();
        BookmarkManager::instance();
    });
    QJsonObject parsed;
    const double loadBase = medianMs(7, [&] { parsed = QJsonDocument::fromJson(readAll(path)).object(); });
    PrintResult("bookmarks_load", load, loadBase, "ms", "<=", 1.5);

    // One save of the whole tree.
    store = BookmarkManager::instance();
    const double save = medianMs(7, [&] { store->writeToFile(); });
    const QString barePath = QDir(QFileInfo(path).absolutePath()).filePath(QStringLiteral("bare.json"));
    const double saveBase = medianMs(7, [&] {
        const QByteArray bytes = QJsonDocument(parsed).toJson(QJsonDocument::Indented);
        QFile file(barePath);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    });
    PrintResult("bookmarks_save", save, saveBase, "ms", "<=", 2);

    // A bar rebuild with every folder and link on it.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new Kv_Control_BkmkBar(&window);
    auto* plain = new QToolBar(&window);
    layout->addWidget(bar);
    layout->addWidget(plain);
    window.resize(1200, 120);
    window.show();
    QCoreApplication::processEvents();
    bar->loadBookmarks();
    dropDeferred();
    const double rebuild = medianMs(5, [&] {
        bar->loadBookmarks();
        dropDeferred();
    });
    bookmark::Record barFolder;
    for (const bookmark::Record& root : store->rootRecord().children)
        if (root.id == QLatin1String("1"))
            barFolder = root;
    QList<QMenu*> menus;
    plainRebuild(plain, menus, barFolder);
    const double rebuildBase = medianMs(5, [&] { plainRebuild(plain, menus, barFolder); });
    PrintResult("bookmarks_bar_rebuild", rebuild, rebuildBase, "ms", "<=", 2);

    // Importing the tree's own export.
    const QString html = QDir(QFileInfo(path).absolutePath()).filePath(QStringLiteral("export.html"));
    if (!store->exportHtmlBookmarks(html)) {
        PrintResult("bookmarks_import_html", -1, 1, "ms", "<=", 2);
        return 1;
    }
    std::printf("export: %lld bytes\n", static_cast<long long>(QFileInfo(html).size()));
    const double import = medianMs(3, [&] {
        QString error;
        BookmarkManager::instance()->importHtmlBookmarks(html, error);
    });
    const double importBase = medianMs(3, [&] {
        htmlcxx::HTML::ParserDom parser;
        const std::string text = readAll(html).toStdString();
        parser.parseTree(text);
    });
    PrintResult("bookmarks_import_html", import, importBase, "ms", "<=", 2);

    // Files that nest deeply: links each followed by an unclosed description (every "DD" holds
    // all that follows it), and folders each inside the one before.
    QByteArray described = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    for (int i = 0; i < 20000; ++i)
        described += "<DT><A HREF=\"http://ward.test/chart/" + QByteArray::number(i) + "\" ADD_DATE=\"1600000000\">"
                     "Patient chart " + QByteArray::number(i) + "</A>\n<DD>Ward round notes, bed "
                     + QByteArray::number(i % 40) + ", reviewed by the attending physician\n";
    described += "</DL><p>\n";
    QByteArray nested = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    for (int i = 0; i < 40000; ++i)
        nested += "<DT><H3 ADD_DATE=\"1\" LAST_MODIFIED=\"2\">F" + QByteArray::number(i) + "</H3>\n<DL><p>\n";
    for (int i = 0; i < 40000; ++i)
        nested += "</DL><p>\n";
    nested += "</DL><p>\n";
    const struct {
        const char* name;
        QByteArray bytes;
    } deep[] = {{"bookmarks_import_html_described", described}, {"bookmarks_import_html_nested", nested}};
    for (const auto& file : deep) {
        const QString deepPath = QDir(QFileInfo(path).absolutePath()).filePath(QStringLiteral("deep.html"));
        QFile out(deepPath);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file.bytes) != file.bytes.size())
            return 1;
        out.close();
        std::printf("%s: %lld bytes\n", file.name, static_cast<long long>(file.bytes.size()));
        // Into a fresh empty store, made and released outside the measured part. One run each: the
        // bare parse of the described file alone takes a minute or more.
        std::vector<double> times;
        for (int run = 0; run < 1; ++run) {
            BookmarkManager::release();
            QFile::remove(path);
            BookmarkManager* fresh = BookmarkManager::instance();
            QElapsedTimer timer;
            timer.start();
            fresh->placeHtmlImport(BookmarkManager::readHtmlBookmarks(deepPath));
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double deepImport = times[0];
        const double deepBase = medianMs(1, [&] {
            htmlcxx::HTML::ParserDom parser;
            const std::string text = readAll(deepPath).toStdString();
            parser.parseTree(text);
        });
        PrintResult(file.name, deepImport, deepBase, "ms", "<=", 2);
    }
    return 0;
}
