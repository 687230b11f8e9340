// The bookmark pane over the real store in the test's home: the tree it builds, the name search,
// the command and parameter of every menu entry, the context menus of roots and folders, the
// delete order, the dialogs it runs and what they leave in the tree, edits the store refuses
// (no row may appear for them), fresh guids, HTML import and the export file name.
#include "../BookmarkRecords.h"
#include "BookmarkManager.h"
#include "Config.h"
#include "FaviconManager.h"
#include "Kv_Popup_General.h"
#include "Kv_Widget_Bookmark.h"
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QScopeGuard>
#include <QUuid>
#include <QWindow>
#include <QtTest>

using bookmark::BookmarkData;
using bookmark::Record;

namespace {

// Asked for at each use, as resetStore() replaces the instance before every test.
BookmarkManager* store() { return BookmarkManager::instance(); }

using bookmarktest::folder;
using bookmarktest::link;

// Builds a page as a caller would hand it to the pane. An empty id means it is not stored yet,
// while the id of a stored bookmark turns the same call into a move. parentId stays empty, since
// the target folder comes from the pane's current row or its dialog.
BookmarkData page(const QString& name, const QString& url, const QString& id = QString())
{
    BookmarkData d;
    d.type = QStringLiteral("url");
    d.name = name;
    d.url = url;
    d.id = id;
    return d;
}

// A fresh store: the bar holds a link before a folder (the pane lists folders first), three levels
// down sits "xabcx" beside "sibling", whose address (not name) contains "abc".
void resetStore()
{
    // The path is read before the release, because asking afterwards would already create the next
    // instance. With the file removed, the first store() below starts empty.
    const QString path = store()->filePath();
    BookmarkManager::release();
    QFile::remove(path);
    Record barLink = link("bar link", "http://bar.example/");
    Record f1 = folder("F1", {link("f1 link", "http://f1.example/"),
                              folder("F2", {link("xabcx", "http://x.example/"), link("sibling", "http://abc.example/sib")})});
    Record otherLink = link("other link", "http://other.example/");
    Record empty = folder("Empty folder");
    Record synced = link("synced link", "http://synced.example/");
    // The numbers are the ids of the roots: 1 is the bar, 2 the other bookmarks and 3 the synced
    // ones. A returned record without an id would mean that the store refused it. The link goes in
    // before F1 on purpose, so that the pane has something to reorder.
    QVERIFY(!store()->insertRecord(1, barLink).id.isEmpty());
    QVERIFY(!store()->insertRecord(1, f1).id.isEmpty());
    QVERIFY(!store()->insertRecord(2, otherLink).id.isEmpty());
    QVERIFY(!store()->insertRecord(2, empty).id.isEmpty());
    QVERIFY(!store()->insertRecord(3, synced).id.isEmpty());
    // Sent once by hand after the whole set of inserts, so that whatever listens to the store sees
    // the finished fixture.
    emit store()->bookmarksChanged();
}

// An invalid index yields a BookmarkData with empty fields instead of a crash. It works for source
// and proxy indexes alike.
BookmarkData dataOf(const QModelIndex& index)
{
    return index.data(Kv_Widget_Bookmark::DataRole).value<BookmarkData>();
}

// "name[children]" of every row below parent, rows joined by ",", top level by ";".
QString dump(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex())
{
    QStringList rows;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        QString text = index.data().toString();
        // Brackets appear only when there are rows below, so an empty folder prints like a
        // bookmark: "Empty folder".
        if (model->rowCount(index) > 0)
            text += "[" + dump(model, index) + "]";
        rows << text;
    }
    return rows.join(parent.isValid() ? "," : ";");
}

QString describe(const QList<QVariant>& args)
{
    const QVariant para = args.at(1);
    QString text;
    if (!para.isValid()) {
        text = "invalid";
    } else if (para.userType() == qMetaTypeId<BookmarkData>()) {
        const BookmarkData d = para.value<BookmarkData>();
        Record stored;
        // "stored" needs both the id and the name to match the store, so a stale id or an edit
        // that never arrived shows the bare id instead. The look-up happens when the line is made,
        // not when the signal was sent.
        const bool known = store()->findRecord(d.id.toInt(), stored) && stored.name == d.name;
        text = QStringList{d.type, d.name, d.url, d.parentId, known ? "stored" : "id " + d.id}.join("|");
    } else if (para.userType() == QMetaType::QStringList) {
        text = "[" + para.toStringList().join(",") + "]";
    } else if (para.userType() == QMetaType::QString) {
        text = para.toString();
    } else {
        text = QString("type %1").arg(para.typeName());
    }
    return QString::number(args.at(0).toInt()) + " " + text;
}

// One line per signal in the order sent, so a comparison checks the number, order and content of
// the commands together.
QStringList described(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& args : spy)
        out << describe(args);
    return out;
}

// Searches this menu's own entries and not its submenus, by exact text. The result is null when
// the entry is missing, so callers that are not sure check it before use.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A null item gives an empty list, so a row that is missing fails the comparison instead of
// crashing the test.
QStringList childNames(QStandardItem* item)
{
    QStringList names;
    for (int row = 0; item && row < item->rowCount(); ++row)
        names << item->child(row)->text();
    return names;
}

} // namespace

// Each test gets a fresh store and then a fresh pane over it. Rows are looked up by their
// displayed text, which works because the fixture's names are unique; a new fixture row must keep
// them so. Commands are recorded from cmdTriggered, and results are checked in the model as well
// as in the store.
class TestBookmarkPane : public QObject {
    Q_OBJECT

private:
    // Owned by the test: init() makes it and cleanup() deletes it. A test that puts it into a host
    // has to take it out again before the host dies.
    Kv_Widget_Bookmark* pane_ = nullptr;

    QTreeView* tree() const { return pane_->findChild<QTreeView*>("treeView"); }
    QMenu* menu(const char* name) const { return pane_->findChild<QMenu*>(name); }
    // Read from the store instead of being written out here, so the tests do not depend on how the
    // roots are called.
    QString barName() const { return store()->rootRecord().children.at(0).name; }
    QString otherName() const { return store()->rootRecord().children.at(1).name; }

    // Searches the source model, so a row hidden by the search filter is still found. The match
    // starts at the first row and goes down all levels, stopping at one hit. Null means there is
    // no such row, which many tests use as their check.
    QStandardItem* item(const QString& name) const
    {
        QStandardItemModel* model = pane_->sourceModel();
        const QModelIndexList found =
            model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : model->itemFromIndex(found.first());
    }

    // Gives the row's centre in screen coordinates. The view shows the proxy, so the source index
    // has to be mapped first. Scrolling brings the row into the viewport and opens collapsed
    // ancestors, without which its rectangle could be empty. A missing row gives a null point.
    QPoint globalCentre(const QString& name) const
    {
        QStandardItem* row = item(name);
        if (!row)
            return QPoint();
        auto* proxy = qobject_cast<QSortFilterProxyModel*>(tree()->model());
        const QModelIndex index = proxy->mapFromSource(row->index());
        tree()->scrollTo(index);
        return tree()->viewport()->mapToGlobal(tree()->visualRect(index).center());
    }

    // A right click at global: the cursor goes there, the view gets the context-menu event.
    bool rightClickAt(const QPoint& global)
    {
        QCursor::setPos(global);
        // The window system moves the pointer asynchronously, so the event is sent only once the
        // cursor has arrived. After three seconds without that the click counts as failed.
        if (!QTest::qWaitFor([&] { return QCursor::pos() == global; }, 3000))
            return false;
        QWidget* viewport = tree()->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, viewport->mapFromGlobal(global), global);
        // Delivered synchronously, so a menu opened in response is already visible when this
        // returns.
        QApplication::sendEvent(viewport, &event);
        return true;
    }

    // The open menu after a right click on the row, hidden again so that its action runs alone.
    QMenu* menuOfRow(const QString& name)
    {
        if (!rightClickAt(globalCentre(name)))
            return nullptr;
        // Whichever of the two menus is visible shows what kind of row the pane saw; null means
        // that none opened. Hiding it triggers no entry, and the pane keeps the row as its current
        // one, so an entry triggered afterwards acts on that row.
        for (const char* which : {"menuLink", "menuFolder"}) {
            QMenu* m = menu(which);
            if (m->isVisible()) {
                m->hide();
                return m;
            }
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // The tests reach into the file dialog's widgets, which exist only in Qt's own dialog.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        // The program makes its data folder at start-up.
        QVERIFY(QDir().mkpath(QFileInfo(store()->filePath()).absolutePath()));
        QDir().mkpath(QDir::homePath() + "/dialogs");
        Config::setDialogPath(QDir::homePath() + "/dialogs");
    }

    void init()
    {
        // The store is replaced while no pane exists, so none is left connected to the old
        // instance.
        resetStore();
        pane_ = new Kv_Widget_Bookmark;
        pane_->resize(350, 600);
        pane_->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane_));
        // Building the tree opens just the first root; the rest is opened here so that deep rows
        // can be seen and clicked.
        tree()->expandAll();
    }

    void cleanup()
    {
        delete pane_;
        pane_ = nullptr;
    }

    // Two roots (never the synced one), folders before bookmarks at every depth, each row's data.
    void treeShape()
    {
        QCOMPARE(dump(pane_->sourceModel()),
                 barName() + "[F1[F2[xabcx,sibling],f1 link],bar link];" + otherName() + "[Empty folder,other link]");
        QVERIFY(!item("synced link"));
        // A std::function because the lambda calls itself for each row's children. A failed check
        // returns from the current level only, but it still marks the test as failed.
        std::function<void(QStandardItem*, const QString&)> check = [&](QStandardItem* parent, const QString& parentId) {
            for (int row = 0; row < parent->rowCount(); ++row) {
                QStandardItem* child = parent->child(row);
                const BookmarkData d = dataOf(child->index());
                QCOMPARE(d.parentId, parentId);
                QCOMPARE(d.name, child->text());
                Record stored;
                QVERIFY2(store()->findRecord(d.id.toInt(), stored), qPrintable(d.name));
                QCOMPARE(stored.name, d.name);
                QCOMPARE(d.type, stored.type);
                // Addresses are compared for bookmarks only; a folder's data must carry an empty
                // one.
                QCOMPARE(d.url, d.type == "url" ? stored.url : QString());
                QVERIFY(!child->icon().isNull());
                check(child, d.id);
            }
        };
        // The two roots hang below parent id "0", which is also what the command for a root
        // reports.
        check(pane_->sourceModel()->invisibleRootItem(), "0");
        // Only the first root is expanded when the tree is built.
        pane_->hide();
        // Showing the pane builds the tree again, which undoes the expandAll() from init().
        pane_->show();
        auto* proxy = tree()->model();
        QVERIFY(tree()->isExpanded(proxy->index(0, 0)));
        QVERIFY(!tree()->isExpanded(proxy->index(1, 0)));
    }

    // A bookmark's row shows the cached favicon when its file exists, the default icon otherwise.
    void favicon()
    {
        const QString path = QDir::homePath() + "/red.png";
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(path));
        FaviconManager::instance()->setFavicon("http://bar.example/", path);
        // An address with a cached entry whose file was never written: the row must fall back to
        // the default icon instead of showing nothing.
        FaviconManager::instance()->setFavicon("http://f1.example/", QDir::homePath() + "/missing.png");
        // The icons were registered after the pane was built, so it is hidden and shown to make it
        // read them.
        pane_->hide();
        pane_->show();
        QCOMPARE(item("bar link")->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
        const QImage fallback = item("f1 link")->icon().pixmap(16, 16).toImage();
        QVERIFY(!fallback.isNull());
        QVERIFY(fallback.pixelColor(8, 8) != QColor(Qt::red));
    }

    // %1 stands for the bar's name and %2 for the other root's. With "link", F1 stays because "f1
    // link" fits below it, while F2 goes because neither "xabcx" nor "sibling" contains the text;
    // the empty folder goes too.
    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("visible");
        QTest::newRow("abc finds the name three levels down, not the address") << "abc" << "%1[F1[F2[xabcx]]]";
        QTest::newRow("case sensitive") << "ABC" << "";
        QTest::newRow("ancestors without a fit of their own") << "link" << "%1[F1[f1 link],bar link];%2[other link]";
        // Folders are matched by name like bookmarks, but a fit does not carry over to the
        // children: "xabcx" and "sibling" lack "F2" and stay hidden.
        QTest::newRow("a fitting folder shows no children by itself") << "F2" << "%1[F1[F2]]";
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QString, visible);
        auto* stack = pane_->findChild<QStackedWidget*>("stackedWidget");
        auto* field = pane_->findChild<QLineEdit*>("lineEditSearch");
        QTest::mouseClick(pane_->findChild<QToolButton*>("buttonSearch"), Qt::LeftButton);
        QCOMPARE(stack->currentWidget()->objectName(), QString("pageSearch"));
        // What the user types next goes into the field.
        QCOMPARE(pane_->focusWidget(), field);
        // Typed key by key, so the filter runs after every letter and not just for the finished
        // text.
        QTest::keyClicks(field, text);
        QCOMPARE(dump(tree()->model()), visible.arg(barName(), otherName()));
        if (text == "abc") {
            QStandardItem* deep = item("xabcx");
            auto* proxy = qobject_cast<QSortFilterProxyModel*>(tree()->model());
            // A row can pass the filter and still lie in a closed folder. A rectangle that is not
            // empty shows that its ancestors were opened as well.
            QVERIFY(!tree()->visualRect(proxy->mapFromSource(deep->index())).isEmpty());
        }
        // Leaving the search shows the whole tree again and keeps the field's text.
        QTest::mouseClick(pane_->findChild<QToolButton*>("buttonSearhBack"), Qt::LeftButton);
        QCOMPARE(stack->currentWidget()->objectName(), QString("pageGeneral"));
        QCOMPARE(field->text(), text);
        QCOMPARE(dump(tree()->model()), dump(pane_->sourceModel()));
        // Coming back applies the field's text at once.
        QTest::mouseClick(pane_->findChild<QToolButton*>("buttonSearch"), Qt::LeftButton);
        QCOMPARE(dump(tree()->model()), visible.arg(barName(), otherName()));
        // A new show opens on the header page, with the whole tree: no filter is left without its field.
        pane_->hide();
        pane_->show();
        QCOMPARE(stack->currentWidget()->objectName(), QString("pageGeneral"));
        QCOMPARE(dump(tree()->model()), dump(pane_->sourceModel()));
        QCOMPARE(field->text(), text);
    }

    // In the tab widget's floating pop-up the pane stays open while one of its menus has the focus.
    void menusKeepTheFloatingPaneOpen_data()
    {
        QTest::addColumn<QString>("menuName");
        QTest::newRow("more") << "menuMore";
        QTest::newRow("link") << "menuLink";
        QTest::newRow("folder") << "menuFolder";
    }
    void menusKeepTheFloatingPaneOpen()
    {
        QFETCH(QString, menuName);
        // Declared before giveBack, so it is destroyed after it. The pane has then already lost
        // its parent and is not deleted along with the host, which would leave cleanup() to delete
        // it a second time.
        Kv_Popup_General host;
        host.addPanel(pane_);
        // The pane goes back to the test (cleanup frees it) however the test ends.
        const auto giveBack = qScopeGuard([this] { pane_->setParent(nullptr); });
        host.resize(350, 600);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QMenu* opened = menu(menuName.toLatin1().constData());
        opened->popup(host.mapToGlobal(QPoint(40, 80)));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), opened->windowHandle(), 5000);
        // Lets the host react to losing the focus before it is looked at; a pop-up that closes
        // itself on this would otherwise still count as visible.
        QCoreApplication::processEvents();
        QVERIFY(host.isVisible());
        opened->hide();
    }

    // Expected lines are in the form made by describe(). Commands 1 to 3 carry one address, 6 and
    // 7 a list of addresses, 8 and 9 the folder's record, and 10 and 11 nothing. %1 and %bar are
    // filled in by commands(), because these rows are made before init() has built the store.
    void commands_data()
    {
        QTest::addColumn<QString>("menuName");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("expected");
        // F1 holds F2 and "f1 link". The bookmarks of F2 come first, in their order there, and
        // F1's own follows.
        const QString all = "http://x.example/,http://abc.example/sib,http://f1.example/";
        QTest::newRow("open in new page") << "link" << "bar link" << "open in new page"
                                          << QStringList{"1 http://bar.example/"};
        QTest::newRow("open in new window") << "link" << "bar link" << "open in new window"
                                            << QStringList{"2 http://bar.example/"};
        QTest::newRow("open in inprivate") << "link" << "f1 link" << "open in inprivate"
                                           << QStringList{"3 http://f1.example/"};
        // The clipboard is checked in commands() instead, since no command is expected.
        QTest::newRow("copy link sends nothing") << "link" << "f1 link" << "copy link" << QStringList{};
        QTest::newRow("open all: sub-folders' bookmarks first")
            << "folder" << "F1" << "open all"
            << QStringList{"1 http://x.example/", "1 http://abc.example/sib", "1 http://f1.example/"};
        QTest::newRow("open all in new window") << "folder" << "F1" << "open all in new window"
                                                << QStringList{"6 [" + all + "]"};
        QTest::newRow("open all in inprivate") << "folder" << "F1" << "open all in inprivate"
                                               << QStringList{"7 [" + all + "]"};
        // With nothing to open no command may be sent, not even one with an empty list. The entry
        // itself stays enabled.
        QTest::newRow("open all, nothing below") << "folder" << "Empty folder" << "open all" << QStringList{};
        QTest::newRow("open all in new window, nothing below")
            << "folder" << "Empty folder" << "open all in new window" << QStringList{};
        QTest::newRow("open all in inprivate, nothing below")
            << "folder" << "Empty folder" << "open all in inprivate" << QStringList{};
        // F2 lies in F1, so %1 becomes the id of F1, which the store gives out and which is not
        // known here.
        QTest::newRow("add current to this folder") << "folder" << "F2" << "add current to this folder"
                                                    << QStringList{"8 folder|F2||%1|stored"};
        QTest::newRow("add all to this folder") << "folder" << "F1" << "add all to this folder"
                                                << QStringList{"9 folder|F1||1|stored"};
        QTest::newRow("add current to a root") << "folder" << "%bar" << "add current to this folder"
                                               << QStringList{"8 folder|%bar||0|stored"};
        QTest::newRow("more: add current to favorites") << "more" << "" << "add current to favorites"
                                                        << QStringList{"10 invalid"};
        QTest::newRow("more: add all to favorites") << "more" << "" << "add all to favorites"
                                                    << QStringList{"11 invalid"};
    }
    void commands()
    {
        QFETCH(QString, menuName);
        QFETCH(QString, row);
        QFETCH(QString, entry);
        QFETCH(QStringList, expected);
        row.replace("%bar", barName());
        for (QString& e : expected) {
            e.replace("%bar", barName());
            // arg() is called only where there is a place for it, as Qt warns about an argument
            // without one.
            if (e.contains("%1"))
                e = e.arg(dataOf(item("F1")->index()).id);
        }
        QSignalSpy spy(pane_, &Kv_Widget_Bookmark::cmdTriggered);
        QMenu* m = nullptr;
        if (menuName == "more") {
            // Its entries do not depend on a row, so they can be triggered without opening the
            // menu.
            m = menu("menuMore");
        } else {
            m = menuOfRow(row);
            QVERIFY(m);
            QCOMPARE(m->objectName(), menuName == "link" ? QString("menuLink") : QString("menuFolder"));
            // The right click must have made this row the current one, as the entry triggered next
            // works on that.
            QCOMPARE(pane_->currentData().name, row);
        }
        QAction* action = actionNamed(m, entry);
        QVERIFY(action);
        QVERIFY(action->isEnabled());
        action->trigger();
        QCOMPARE(described(spy), expected);
        if (entry == "copy link")
            QCOMPARE(QApplication::clipboard()->text(QClipboard::Clipboard), QString("http://f1.example/"));
    }

    // Command 8 and 9 only for a folder, the link menu's open entries only for a bookmark.
    void commandsNeedTheRightRow()
    {
        // The slots are called directly and not through a menu, so this checks that they refuse
        // the wrong kind of row themselves. First a bookmark meets the folder commands, then a
        // folder the three bookmark commands.
        QSignalSpy spy(pane_, &Kv_Widget_Bookmark::cmdTriggered);
        pane_->setCurrentItem(item("bar link"));
        pane_->onAddCurPageToCurFolder();
        pane_->onAddPagesToCurFolder();
        pane_->setCurrentItem(item("F1"));
        pane_->onOpenBookMarkInNewPage();
        pane_->onOpenBookMarkInNewWindow();
        pane_->onOpenBookMarkInInprivate();
        QCOMPARE(spy.count(), 0);
    }

    void clicks()
    {
        QSignalSpy spy(pane_, &Kv_Widget_Bookmark::cmdTriggered);
        QWidget* viewport = tree()->viewport();
        // A click on a root or a folder sends nothing. The position is worked out again for each
        // click, since scrolling may have moved the rows.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, viewport->mapFromGlobal(globalCentre(barName())));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, viewport->mapFromGlobal(globalCentre("F1")));
        QCOMPARE(spy.count(), 0);
        // A single click on a bookmark sends command 0 with its address, and the header's add
        // button sends the same command 10 as the entry of the more menu.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, viewport->mapFromGlobal(globalCentre("xabcx")));
        QTest::mouseClick(pane_->findChild<QToolButton*>("buttonAddBookmark"), Qt::LeftButton);
        QCOMPARE(described(spy), (QStringList{"0 http://x.example/", "10 invalid"}));
        // A click moves the current row but keeps the current data.
        QCOMPARE(pane_->currentItem(), item("xabcx"));
        QVERIFY(pane_->currentData().name.isEmpty());
    }

    void contextMenus()
    {
        QMenu* folderMenu = menu("menuFolder");
        // The store does not let go of its roots, so their menu has rename and delete switched
        // off. Roots and folders share one QMenu: the check on F1 after this loop shows that both
        // entries are switched on again when it opens for a normal folder.
        for (const QString& root : {barName(), otherName()}) {
            QCOMPARE(menuOfRow(root), folderMenu);
            QVERIFY(!actionNamed(folderMenu, "rename")->isEnabled());
            QVERIFY(!actionNamed(folderMenu, "delete")->isEnabled());
        }
        QCOMPARE(menuOfRow("F1"), folderMenu);
        QVERIFY(actionNamed(folderMenu, "rename")->isEnabled());
        QVERIFY(actionNamed(folderMenu, "delete")->isEnabled());
        QCOMPARE(menuOfRow("other link"), menu("menuLink"));
        // The sizes cover everything in actions(), so a separator would count like an entry.
        QCOMPARE(menu("menuLink")->actions().size(), 7);
        QCOMPARE(folderMenu->actions().size(), 9);
        // Empty space below the rows: no menu, the current row stays.
        const QPoint below = tree()->viewport()->mapToGlobal(QPoint(20, tree()->viewport()->height() - 5));
        // Makes sure that the chosen point, five pixels above the lower edge, really is free of
        // rows; otherwise the checks after it would prove nothing.
        QVERIFY(!tree()->indexAt(tree()->viewport()->mapFromGlobal(below)).isValid());
        QVERIFY(rightClickAt(below));
        QVERIFY(!menu("menuLink")->isVisible());
        QVERIFY(!folderMenu->isVisible());
        // Still the row of the last menu opened above.
        QCOMPARE(pane_->currentData().name, QString("other link"));
    }

    // The store first, its change signal, the command with the id, and only then the row goes.
    void deleteOrder()
    {
        QStringList events;
        QSignalSpy cmds(pane_, &Kv_Widget_Bookmark::cmdTriggered);
        // Kept now, because the row that holds it is gone by the time the events are compared.
        const QString id = dataOf(item("bar link")->index()).id;
        // The lambda holds this function's locals by reference. With the pane as context the
        // connection ends in cleanup(), before the next resetStore() makes the store signal again.
        connect(store(), &BookmarkManager::bookmarksChanged, pane_, [&] {
            Record r;
            events << QString("changed stored=%1 row=%2").arg(store()->findRecord(id.toInt(), r)).arg(item("bar link") != nullptr);
        });
        connect(pane_, &Kv_Widget_Bookmark::cmdTriggered, this, [&](int cmd, QVariant para) {
            events << QString("%1 %2 row=%3").arg(cmd).arg(para.toString()).arg(item("bar link") != nullptr);
        });
        QMenu* m = menuOfRow("bar link");
        QVERIFY(m);
        actionNamed(m, "delete")->trigger();
        // At the change signal the record is already out of the store while the row still stands.
        // Command 5 follows with the id, also with the row in place, so a receiver can still look
        // at it.
        QCOMPARE(events, (QStringList{"changed stored=0 row=1", "5 " + id + " row=1"}));
        QVERIFY(!item("bar link"));
        QVERIFY(!pane_->currentItem());
        // The file on disk must have lost the bookmark as well, not just the store in memory.
        QFile file(store()->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("http://bar.example/"));

        // A folder goes with its rows; a root the store keeps stays, and nothing is sent.
        events.clear();
        QVERIFY(menuOfRow("F1"));
        actionNamed(menu("menuFolder"), "delete")->trigger();
        QVERIFY(!item("xabcx"));
        // One change and one command for the whole folder, not one for each row below it. Only the
        // number is checked, since the event texts speak of "bar link".
        QCOMPARE(events.size(), 2);
        events.clear();
        pane_->setCurrentItem(item(otherName()));
        // Called directly because the menu entry is disabled for roots. The store refuses, so the
        // row must stay too.
        pane_->onDelete();
        QVERIFY(events.isEmpty());
        QVERIFY(item(otherName()));
    }

    void exportName()
    {
        const QString dir = QDir::homePath() + "/dialogs";
        // A fixed date shows that month and day are padded to two digits: 5 March 2024 gives
        // 2024_03_05.
        QCOMPARE(Kv_Widget_Bookmark::proposedExportPath(QDate(2024, 3, 5)), dir + "/bookmarks_2024_03_05.html");
        QString proposed;
        kvtest::ModalAnswerer answer([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY(dialog);
            // value(0) gives an empty string when nothing is selected, so the comparison further
            // down fails instead of the test crashing.
            proposed = dialog->selectedFiles().value(0);
            static_cast<QDialog*>(dialog)->accept();
        });
        // Blocks until the answerer has accepted the dialog, so the file can be read right after
        // it.
        pane_->onExportHtml();
        QVERIFY(answer.answered());
        const QString today = dir + "/bookmarks_" + QDate::currentDate().toString("yyyy_MM_dd") + ".html";
        QCOMPARE(proposed, today);
        QFile file(today);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray html = file.readAll();
        // One bookmark directly on the bar and one three levels down show that the export covers
        // nested folders.
        QVERIFY(html.contains("http://bar.example/"));
        QVERIFY(html.contains("xabcx"));
        QCOMPARE(Config::getDialogPath(), dir);
    }

    void importHtml_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("a file") << "file";
        QTest::newRow("accepted without a file") << "none";
        QTest::newRow("cancelled") << "cancel";
    }
    void importHtml()
    {
        QFETCH(QString, answer);
        // Each row gets a folder of its own, different from the current dialog folder, so it can
        // be seen whether the pane remembered it.
        const QString folderPath = QDir::homePath() + "/import-" + answer;
        QDir().mkpath(folderPath);
        const QString path = folderPath + "/mine.html";
        QFile html(path);
        QVERIFY(html.open(QIODevice::WriteOnly));
        html.write("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
                   "<DT><A HREF=\"http://imported.example/\" ADD_DATE=\"1700000000\">imported link</A>\n</DL><p>\n");
        // Closed here so that the text is on disk before the import reads it from another handle.
        html.close();
        // Changed behind the pane's back: only a rebuild shows it.
        store()->removeRecord(dataOf(item("other link")->index()).id.toInt());
        const QString dialogPath = Config::getDialogPath();
        // Created after the removal above, so that only signals of the import are counted.
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        kvtest::ModalAnswerer answerer([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
            if (answer == "file") {
                // Typed, as a user would: the folder's listing is still loading.
                dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
                static_cast<QDialog*>(dialog)->accept();
            } else if (answer == "none") {
                // Ends the dialog as accepted while skipping accept(), which would insist on a
                // file. The pane then gets a positive result with nothing selected.
                static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
            } else {
                dialog->reject();
            }
        });
        pane_->onImportHtml();
        QVERIFY(answerer.answered());
        // A chosen file is read in the background and placed when read.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), answer == "cancel" ? 0 : 1, 20000);
        // An accepted dialog rebuilds the tree even without a file, so the removed link disappears
        // in both accepted cases. After cancelling, the outdated row is still there because
        // nothing was rebuilt.
        QCOMPARE(item("other link") != nullptr, answer == "cancel");
        QCOMPARE(item("imported link") != nullptr, answer == "file");
        // The folder is remembered only when a file was really chosen.
        QCOMPARE(Config::getDialogPath(), answer == "file" ? folderPath : dialogPath);
        // Config outlives the test, so the old folder is put back for the tests that follow.
        Config::setDialogPath(dialogPath);
    }

    void addFolder()
    {
        pane_->setCurrentItem(item("F1"));
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        kvtest::ModalAnswerer answer([](QWidget* w) {
            QVERIFY(w->property("isChild").toBool());
            w->findChild<QLineEdit*>("lineEdit")->setText("New F");
            QTest::mouseClick(w->findChild<QAbstractButton*>("btnSave"), Qt::LeftButton);
        });
        pane_->onAddFolder();
        QVERIFY(answer.answered());
        // After the sub-folders, before the first bookmark.
        QCOMPARE(childNames(item("F1")), (QStringList{"F2", "New F", "f1 link"}));
        // The new folder becomes the current row, and the checks below read its data from there:
        // its parent is F1 and its id is known to the store.
        QCOMPARE(pane_->currentItem(), item("New F"));
        const BookmarkData d = pane_->currentData();
        QCOMPARE(d.parentId, dataOf(item("F1")->index()).id);
        Record stored;
        QVERIFY(store()->findRecord(d.id.toInt(), stored));
        QCOMPARE(stored.type, QString("folder"));
        QCOMPARE(changed.count(), 1);
    }

    void rename()
    {
        // The right click makes F2 the current row, which the entry then renames.
        QVERIFY(menuOfRow("F2"));
        kvtest::ModalAnswerer answer([](QWidget* w) {
            w->findChild<QLineEdit*>("lineEdit")->setText("F2 renamed");
            QTest::mouseClick(w->findChild<QAbstractButton*>("buttonSave"), Qt::LeftButton);
        });
        actionNamed(menu("menuFolder"), "rename")->trigger();
        QVERIFY(answer.answered());
        // Finding the row by its new name already proves the displayed text. The row's data and
        // the stored record are separate copies and are checked on their own.
        QStandardItem* row = item("F2 renamed");
        QVERIFY(row);
        QCOMPARE(dataOf(row->index()).name, QString("F2 renamed"));
        Record stored;
        QVERIFY(store()->findRecord(dataOf(row->index()).id.toInt(), stored));
        QCOMPARE(stored.name, QString("F2 renamed"));
    }

    void modify()
    {
        QSignalSpy spy(pane_, &Kv_Widget_Bookmark::cmdTriggered);
        QVERIFY(menuOfRow("f1 link"));
        kvtest::ModalAnswerer answer([](QWidget* w) {
            // Compared letter for letter with the title the dialog shows.
            QCOMPARE(w->windowTitle(), QString("Modity bookmark"));
            w->findChild<QLineEdit*>("lineEditName")->setText("f1 changed");
            QTest::mouseClick(w->findChild<QAbstractButton*>("btnSave"), Qt::LeftButton);
        });
        actionNamed(menu("menuLink"), "modify")->trigger();
        QVERIFY(answer.answered());
        // Command 4 carries the changed record with its address and parent as before, and "stored"
        // shows that the store holds the new name under the same id.
        QCOMPARE(described(spy), (QStringList{"4 url|f1 changed|http://f1.example/|" +
                                              dataOf(item("F1")->index()).id + "|stored"}));
        QCOMPARE(childNames(item("F1")), (QStringList{"F2", "f1 changed"}));
        QCOMPARE(pane_->currentItem(), item("f1 changed"));
    }

    // The star's "add" for a page: a new bookmark row at the end of the chosen folder.
    void bookmarkDialogForPage()
    {
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        kvtest::ModalAnswerer answer([](QWidget* w) {
            QCOMPARE(w->windowTitle(), QString("Add new bookmark"));
            QCOMPARE(w->findChild<QLineEdit*>("lineEditAddr")->text(), QString("http://new.example/"));
            // Saved without typing or choosing anything, so the name comes from the page and the
            // folder is the preset one, the bar with id 1.
            QTest::mouseClick(w->findChild<QAbstractButton*>("btnSave"), Qt::LeftButton);
        });
        pane_->showBookmarkDialog(page("New page", "http://new.example/"), true);
        QVERIFY(answer.answered());
        QCOMPARE(childNames(item(barName())), (QStringList{"F1", "bar link", "New page"}));
        QCOMPARE(pane_->currentItem(), item("New page"));
        QCOMPARE(dataOf(item("New page")->index()).parentId, QString("1"));
        QCOMPARE(changed.count(), 2); // the dialog's and the pane's
    }

    // Every page a record of its own in the chosen folder, each with a unique guid.
    void addPages()
    {
        pane_->setCurrentItem(item("F2"));
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        pane_->addPagesToCurrentFolder({page("p1", "http://p1.example/"), page("p2", "http://p2.example/"),
                                        page("p3", "http://p3.example/")});
        // Three pages but one signal: the pages are inserted as a batch, so listeners do their
        // work once.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(childNames(item("F2")), (QStringList{"xabcx", "sibling", "p1", "p2", "p3"}));
        // After several pages the folder stays current, unlike with a single page, where the new
        // row becomes current.
        QCOMPARE(pane_->currentItem(), item("F2"));
        QSet<QString> guids;
        for (const QString& name : QStringList{"p1", "p2", "p3"}) {
            Record stored;
            QVERIFY(store()->findRecord(dataOf(item(name)->index()).id.toInt(), stored));
            // QUuid is null for text it cannot parse, so this rejects an empty guid and a
            // malformed one alike.
            QVERIFY2(!QUuid(stored.guid).isNull(), qPrintable(stored.guid));
            guids.insert(stored.guid);
        }
        QCOMPARE(guids.size(), 3);

        // One page to the current folder, and a move of an existing bookmark there.
        pane_->addPageToCurrentFolder(page("p4", "http://p4.example/"), true);
        QCOMPARE(pane_->currentItem(), item("p4"));
        Record p4;
        QVERIFY(store()->findRecord(dataOf(item("p4")->index()).id.toInt(), p4));
        QVERIFY(!QUuid(p4.guid).isNull());
        // The single page above made p4 the current row, so the folder has to be chosen again
        // before the move.
        pane_->setCurrentItem(item("F2"));
        const QString barLinkId = dataOf(item("bar link")->index()).id;
        // With the id of a stored bookmark and false, the call moves that bookmark and takes over
        // the new name. The bar must lose its row and F2 gain one at the end.
        pane_->addPageToCurrentFolder(page("bar link moved", "http://bar.example/", barLinkId), false);
        QCOMPARE(childNames(item(barName())), QStringList{"F1"});
        QCOMPARE(childNames(item("F2")).last(), QString("bar link moved"));
        QList<int> ids;
        QVERIFY(store()->findIdsByUrl("http://bar.example/", ids));
        // The row's id must be the one the store now lists for this address, so that later edits
        // of the moved row reach the right record.
        QCOMPARE(QString::number(ids.first()), dataOf(item("bar link moved")->index()).id);
    }

    void addPagesToNewFolder_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("saved") << true;
        QTest::newRow("cancelled") << false;
    }
    void addPagesToNewFolder()
    {
        QFETCH(bool, save);
        pane_->setCurrentItem(item("F1"));
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        {
            // No pages: no dialog at all.
            kvtest::ModalAnswerer never([](QWidget* w) { w->close(); });
            pane_->addPagesToNewFolder({});
            QVERIFY(!never.answered());
        }
        kvtest::ModalAnswerer answer([save](QWidget* w) {
            QTest::mouseClick(w->findChild<QAbstractButton*>(save ? "btnSave" : "btnCancle"), Qt::LeftButton);
        });
        pane_->addPagesToNewFolder({page("p1", "http://p1.example/"), page("p2", "http://p2.example/")});
        QVERIFY(answer.answered());
        // Cancelling the folder dialog drops the pages as well: no signal, no record, and the
        // current row stays where it was.
        if (!save) {
            QCOMPARE(changed.count(), 0);
            QCOMPARE(pane_->currentItem(), item("F1"));
            QList<int> ids;
            QVERIFY(!store()->findIdsByUrl("http://p1.example/", ids));
            return;
        }
        QCOMPARE(changed.count(), 2); // the folder dialog's and the pages'
        // Nothing was typed into the dialog, so this is the name it proposes.
        QStandardItem* created = item("New folder");
        QVERIFY(created);
        QCOMPARE(childNames(created), (QStringList{"p1", "p2"}));
        QCOMPARE(childNames(item("F1")), (QStringList{"F2", "New folder", "f1 link"}));
    }

    // Edits the store refuses (its record or target folder went away behind the pane) add no row
    // and leave the rows as they were.
    void refusedEdits_data()
    {
        QTest::addColumn<QString>("edit");
        // The texts are keys for refusedEdits(), which picks both the record to remove and the
        // edit to try by them.
        QTest::newRow("new page into a folder the store lost") << "insert";
        QTest::newRow("pages into a folder the store lost") << "insertMany";
        QTest::newRow("move into a folder the store lost") << "moveToLost";
        QTest::newRow("move of a bookmark the store lost") << "moveLost";
        QTest::newRow("modify of a bookmark the store lost") << "modifyLost";
    }
    void refusedEdits()
    {
        QFETCH(QString, edit);
        // Taken before the store is changed. The pane still shows the lost record afterwards, and
        // exactly these rows must be left at the end.
        const QString before = dump(pane_->sourceModel());
        // The ids are read from the rows while both sides still agree.
        const int f2 = dataOf(item("F2")->index()).id.toInt();
        const QString barLinkId = dataOf(item("bar link")->index()).id;
        QSignalSpy cmds(pane_, &Kv_Widget_Bookmark::cmdTriggered);
        pane_->setCurrentItem(item("F2"));
        // The first three edits lose their target folder F2; the other two lose the bookmark
        // itself.
        if (edit == "insert" || edit == "insertMany" || edit == "moveToLost")
            QVERIFY(store()->removeRecord(f2));
        else
            QVERIFY(store()->removeRecord(barLinkId.toInt()));
        // Taken after the removal, so the comparison at the end covers the edit alone and not the
        // preparation.
        const QByteArray storeBefore = QJsonDocument(BookmarkManager::recordToJson(store()->rootRecord())).toJson();
        if (edit == "insert") {
            pane_->addPageToCurrentFolder(page("p", "http://p.example/"), true);
        } else if (edit == "insertMany") {
            pane_->addPagesToCurrentFolder({page("p", "http://p.example/"), page("q", "http://q.example/")});
        } else if (edit == "moveToLost") {
            pane_->addPageToCurrentFolder(page("bar link", "http://bar.example/", barLinkId), false);
        } else if (edit == "moveLost") {
            // F1 still exists in the store, so the missing bookmark is the one reason left to
            // refuse the move.
            pane_->setCurrentItem(item("F1"));
            pane_->addPageToCurrentFolder(page("bar link", "http://bar.example/", barLinkId), false);
        } else {
            QVERIFY(menuOfRow("bar link"));
            kvtest::ModalAnswerer answer([](QWidget* w) {
                w->findChild<QLineEdit*>("lineEditName")->setText("renamed");
                QTest::mouseClick(w->findChild<QAbstractButton*>("btnSave"), Qt::LeftButton);
            });
            actionNamed(menu("menuLink"), "modify")->trigger();
            QVERIFY(answer.answered());
            // The command goes out once even though the store has no such record any more. The row
            // keeps its id and, by the comparison below, its old name.
            QCOMPARE(cmds.count(), 1);
            QCOMPARE(dataOf(item("bar link")->index()).id, barLinkId);
        }
        QCOMPARE(dump(pane_->sourceModel()), before);
        QCOMPARE(QJsonDocument(BookmarkManager::recordToJson(store()->rootRecord())).toJson(), storeBefore);
    }

    // Mode 1 alone means docked and offers closing. Every other tested value, including 2, gets
    // the pin text.
    void pinMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("tip");
        QTest::newRow("docked") << 1 << "close bookmark";
        QTest::newRow("floating") << 0 << "pin bookmark";
        QTest::newRow("other") << 2 << "pin bookmark";
    }
    void pinMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, tip);
        QSignalSpy clicked(pane_, &Kv_Widget_Bookmark::pinOrCloseClicked);
        pane_->setPinMode(mode);
        auto* button = pane_->findChild<QToolButton*>("buttonPinOrClose");
        QCOMPARE(button->toolTip(), tip);
        QVERIFY(!button->icon().isNull());
        QTest::mouseClick(button, Qt::LeftButton);
        // The button sends the same signal in all modes; it does not tell pinning from closing.
        QCOMPARE(clicked.count(), 1);
    }

    // The dialogs the pane runs open over the middle of the floating pane, also where a window
    // manager places the dialogs of tool windows by itself (run once more with one).
    void dialogsOverTheFloatingPane_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("new folder") << "new folder";
        QTest::newRow("modify") << "modify";
        QTest::newRow("bookmark of a page") << "page";
    }
    void dialogsOverTheFloatingPane()
    {
        QFETCH(QString, dialog);
        Kv_Popup_General host;
        host.addPanel(pane_);
        // Declared after the host, so it runs first and takes the pane out before the host is
        // destroyed with its children.
        const auto giveBack = qScopeGuard([this] { pane_->setParent(nullptr); });
        host.resize(368, 609);
        host.move(900, 150);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The result is carried out of the answer and verified at the end. A QVERIFY inside would
        // return early on failure and leave the dialog open, blocking the test.
        bool centred = false;
        kvtest::ModalAnswerer answerer([&](QWidget* modal) {
            const QPoint paneCentre = pane_->mapToGlobal(pane_->rect().center());
            // Waits, because a window manager may move the dialog after it is shown. Both axes may
            // be off by up to 30 pixels: an offset of (12, -25) passes, one of (31, 0) does not.
            centred = QTest::qWaitFor(
                [&] {
                    const QPoint off = modal->frameGeometry().center() - paneCentre;
                    return modal->isVisible() && qAbs(off.x()) <= 30 && qAbs(off.y()) <= 30;
                },
                3000);
            if (!centred)
                qWarning() << "dialog at" << modal->frameGeometry() << "pane centre" << paneCentre;
            // Escape first and then close(), so that the modal loop ends even if the dialog does
            // not react to the key.
            QTest::keyClick(modal, Qt::Key_Escape);
            modal->close();
        });
        if (dialog == "new folder") {
            QTest::mouseClick(pane_->findChild<QToolButton*>("buttonAddBkmkDir"), Qt::LeftButton);
        } else if (dialog == "modify") {
            pane_->setCurrentItem(item("bar link"));
            pane_->onModifyBookMark();
        } else {
            pane_->showBookmarkDialog(page("p", "http://p.example/"), true);
        }
        QVERIFY(answerer.answered());
        QVERIFY(centred);
    }

    // The header's icons, some shared with the other panes, come from the resources the pane registers.
    void headerIconsDraw()
    {
        int buttons = 0;
        // The pattern limits the search to buttons named by the pane and leaves out those that Qt
        // adds inside other widgets.
        for (QToolButton* button : pane_->findChildren<QToolButton*>(QRegularExpression("^button"))) {
            // Asks for a pixmap and not just for an icon, which shows that the image really can be
            // drawn at this size.
            QVERIFY2(!button->icon().pixmap(24, 24).isNull(), qPrintable(button->objectName()));
            ++buttons;
        }
        // Without the count, a search that found nothing would pass with no icon checked.
        QCOMPARE(buttons, 6);
    }

    void settingsAndMoreMenu()
    {
        QMenu* more = menu("menuMore");
        QAction* bar = actionNamed(more, "show bookmark bar");
        QAction* button = actionNamed(more, "show bookmark button in toolbar");
        QVERIFY(bar && button);
        // Kept so that the setting can be put back further down, as Config outlives this test.
        const bool shown = Config::getShowBookmark();
        QCOMPARE(bar->isChecked(), shown);
        bar->trigger();
        QCOMPARE(Config::getShowBookmark(), !shown);
        QCOMPARE(bar->isChecked(), !shown);
        // Changed through Config and not through the menu: the check mark has to follow by itself.
        // Setting false and then true gives at least one real change, whatever the value was
        // before.
        Config::setShowBookmarkButton(false);
        QVERIFY(!button->isChecked());
        Config::setShowBookmarkButton(true);
        QVERIFY(button->isChecked());
        Config::setShowBookmark(shown);

        // The menu hangs from the more button's bottom-right corner.
        more->popup(QPoint(0, 0));
        QVERIFY(more->isVisible());
        auto* moreButton = pane_->findChild<QToolButton*>("buttonMore");
        // The position passed to popup() does not count: the menu's top right corner must end up
        // at the button's bottom right corner.
        QCOMPARE(more->geometry().topRight(), pane_->mapToGlobal(moreButton->geometry().bottomRight()));
        more->hide();
    }

    void grab()
    {
        const QString folder = QDir::homePath() + "/grabs";
        QVERIFY(QDir().mkpath(folder));
        pane_->move(100, 100);
        tree()->expandAll();
        QVERIFY(pane_->grab().save(folder + "/bookmarkpane.png"));
        // Prepares the menu for F1 but leaves it hidden, which is why it is opened again for the
        // picture.
        QVERIFY(menuOfRow("F1"));
        menu("menuFolder")->popup(globalCentre("F1"));
        QVERIFY(QTest::qWaitForWindowExposed(menu("menuFolder")));
        const QRect area = pane_->frameGeometry().united(menu("menuFolder")->geometry());
        // Taken from the screen because the menu is a window of its own, which the pane's grab()
        // would not contain. The area joins both rectangles, so a menu that reaches beyond the
        // pane is not cut off.
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        QVERIFY(screen.save(folder + "/bookmarkpane_menu.png"));
        menu("menuFolder")->hide();
        qInfo() << "grabs in" << folder;
    }
};

QTEST_MAIN(TestBookmarkPane)
#include "tst_bookmarkpane.moc"
