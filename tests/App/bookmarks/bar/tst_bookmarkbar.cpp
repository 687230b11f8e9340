// The bookmark bar and its folder menus on a real store: the order of buttons and entries, the
// "Empty" placeholders, which right-click entries are offered where, the folder a new folder goes
// into, the commands the bar sends, the star, the names elided on the bar, and the folder menus
// closing when a right-click choice is made outside them.
#include "../BookmarkRecords.h"
#include "BookmarkManager.h"
#include "BookmarkMenu.h"
#include "Config.h"
#include "Kv_Control_BkmkBar.h"
#include "Kv_Popup_Addbkmk.h"
#include "Kv_UtilsHelper.h"
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

#include <sys/stat.h>

#include <functional>
#include <memory>

using bookmark::BookmarkData;
using bookmark::Record;

namespace {

using bookmarktest::folder;
using bookmarktest::link;

// Callers ask for the instance at each use and keep no pointer to it, because emptyStore()
// releases it before every test.
BookmarkManager* store() { return BookmarkManager::instance(); }

QString urlOf(const QString& name) { return QStringLiteral("http://%1.test/").arg(name.toLower()); }

// The entries' texts, with "|" for a separator.
QStringList texts(const QList<QAction*>& actions)
{
    QStringList out;
    for (QAction* a : actions)
        out << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return out;
}

// Compares the whole text as the action holds it, so a name with '&' is looked up in its doubled
// form ("R&&D") and an elided one in its shortened form. The first match wins and nullptr means
// none. A separator's text is empty, which is why callers deal with an empty name before coming
// here.
QAction* byText(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* a : actions)
        if (a->text() == text)
            return a;
    return nullptr;
}

// Which entries of a right-click menu are usable, in the menu's order: "1" usable, "0" not.
QString enabledPattern(QMenu* menu)
{
    // Separators add no character, so a position counts entries only. In the bar's menu "11101111"
    // has its 0 in fourth place, which is "Rename", although a separator stands before "Modify".
    QString out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            out += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return out;
}

// Runs f once popup is on the screen, from inside the loop that shows it; gives up after 5 s.
void whenShown(QWidget* popup, std::function<void()> f)
{
    // A timer is used because the call that shows the popup may not return until the popup closes.
    // It must therefore be started before that call, and it ticks inside the loop that call runs.
    // It has no parent and deletes itself.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QPointer<QWidget> guard(popup);
    QElapsedTimer since;
    since.start();
    QObject::connect(timer, &QTimer::timeout, [timer, guard, f, since] {
        // Keeps waiting only while the popup exists, is hidden and the 5 s are not over. When the
        // time runs out f is not called, so a result it should have filled stays empty and the
        // caller's own comparison fails.
        if (guard && !guard->isVisible() && since.elapsed() < 5000)
            return;
        // Stopped before f runs: f may open a dialog or another menu with its own event loop, and
        // a timer still ticking there would call f a second time. The deletion is deferred because
        // this lambda, with f inside it, belongs to the timer's connection.
        timer->stop();
        timer->deleteLater();
        if (guard && guard->isVisible())
            f();
    });
    timer->start();
}

// A point of the menu's own margin, where no entry lies.
QPoint marginPoint(QMenu* menu)
{
    // Walks down the middle of the menu and takes the first point without an action. With the 6
    // pixels openMenu() adds at the top, that is normally y = 0. The result (-1, -1) means the
    // entries fill the whole height; rightClickMenu() checks for it.
    for (int y = 0; y < menu->height(); ++y)
        if (!menu->actionAt(QPoint(menu->width() / 2, y)))
            return QPoint(menu->width() / 2, y);
    return QPoint(-1, -1);
}

// Clicks the entry with the mouse instead of calling QAction::trigger(), so the menu closes as it
// does for a user and a caller waiting in the menu's loop can go on.
void clickEntry(QMenu* menu, const QString& text)
{
    QAction* a = byText(menu->actions(), text);
    QVERIFY2(a, qPrintable(text));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
}

// A right-click on widget at pos, as the window system delivers it.
void rightClick(QWidget* widget, const QPoint& pos)
{
    // sendEvent() delivers at once and returns when the handler does. If the handler runs the
    // context menu in its own loop, this call comes back only after that menu has closed, so
    // whatever closes it must be armed beforehand.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
}

// Reads the saved file instead of asking the store, so a test sees what really reached the disk. A
// file that cannot be opened gives an empty object, which then fails the comparison of names.
QJsonObject fileRoots()
{
    QFile file(store()->filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("roots").toObject();
}

// Gives the direct children only, in stored order. That differs from what the bar shows: the seed
// reads A, F1, B, F2 here, while the bar puts F1 and F2 before A and B.
QStringList fileNames(const QJsonObject& node)
{
    QStringList names;
    for (const QJsonValue& v : node.value("children").toArray())
        names << v.toObject().value("name").toString();
    return names;
}

// Searches depth first below from, whose own name is not tested, and copies the first match. The
// copies do not follow later changes in the store, so a test searches again after an edit. On
// false, out and parent are left as they were.
bool findByName(const Record& from, const QString& name, Record& out, Record* parent = nullptr)
{
    for (const Record& child : from.children) {
        if (child.name == name) {
            out = child;
            if (parent)
                *parent = from;
            return true;
        }
        // The parent pointer is handed down, so it is filled at the level where the match lies:
        // for "X" the parent is F1, not the bar's folder.
        if (findByName(child, name, out, parent))
            return true;
    }
    return false;
}

} // namespace

// Each test starts from a newly seeded store and builds its own window with makeBar(). Tests act
// through real mouse and context-menu events, and since a menu or dialog can hold the call that
// opened it, the reaction is always prepared first, with whenShown() or a ModalAnswerer. Results
// are then read from the bar's actions, from the store's records or from the file on disk.
class TestBookmarkBar : public QObject {
    Q_OBJECT

private:
    // Owns the window, and through it the bar, which is its child. Resetting it deletes both, and
    // bar_ then turns null by itself.
    std::unique_ptr<QWidget> host_;
    QPointer<Kv_Control_BkmkBar> bar_;
    // The store's file, noted once in initTestCase() after the application name is set.
    QString path_;

    // Leaves neither an instance nor a file, so the next store() call starts from nothing. The
    // release comes first: if the file went before it, anything written during the release would
    // bring the file back.
    void emptyStore()
    {
        BookmarkManager::release();
        QFile::remove(path_);
    }

    // bar: A, F1 { X, S {}, Y }, B, F2 {}; other: O.
    void seed()
    {
        Record a = link("A", urlOf("A"));
        Record f1 = folder("F1", {link("X", urlOf("X")), folder("S"), link("Y", urlOf("Y"))});
        Record b = link("B", urlOf("B"));
        Record f2 = folder("F2");
        Record o = link("O", urlOf("O"));
        // Folder 1 is the bar and folder 2 is "other bookmarks"; a returned record without an id
        // means the insertion failed. The order of this list becomes the stored order, which many
        // tests compare against.
        for (Record* r : {&a, &f1, &b, &f2})
            QVERIFY(!store()->insertRecord(1, *r).id.isEmpty());
        QVERIFY(!store()->insertRecord(2, o).id.isEmpty());
        // Puts the seed on disk, because fileRoots() reads the file and the commands test compares
        // its content before and after.
        QVERIFY(store()->writeToFile());
    }

    // Replaces any earlier window by a new one with a bar in it. With load false the window stays
    // hidden and the bar empty, for the test that watches the first show. Returns nullptr when the
    // window never gets exposed, so callers wrap the call in QVERIFY.
    Kv_Control_BkmkBar* makeBar(bool load = true)
    {
        host_.reset(new QWidget);
        host_->resize(900, 80);
        auto* layout = new QVBoxLayout(host_.get());
        bar_ = new Kv_Control_BkmkBar(host_.get());
        layout->addWidget(bar_);
        // The stretch takes the spare height of the 80 pixel window and keeps the bar at its top.
        layout->addStretch();
        if (load) {
            host_->show();
            // Menus and clicks are placed with mapToGlobal(), which needs a window that is really
            // on the screen.
            if (!QTest::qWaitForWindowExposed(host_.get()))
                return nullptr;
            // The test builds the bar itself rather than waiting for the first-show timer.
            for (QTimer* t : bar_->findChildren<QTimer*>())
                t->stop();
            // With the timers stopped, this is the only load until a change is signalled. A late
            // second load could replace the actions while a test still holds pointers to them.
            bar_->loadBookmarks();
            // The buttons take their places in the bar's next layout pass.
            bar_->layout()->activate();
            QApplication::processEvents();
        }
        return bar_;
    }

    // Looks the button up anew on each call. A rebuild makes new actions, so a pointer taken
    // before a change to the store must not be used after it.
    QAction* barAction(const QString& text) { return byText(bar_->actions(), text); }
    // Gives nullptr both when the bar has no such button and when the button has no folder menu,
    // as for a link.
    BookmarkMenu* folderMenu(const QString& barFolder)
    {
        QAction* a = barAction(barFolder);
        return a ? qobject_cast<BookmarkMenu*>(a->menu()) : nullptr;
    }
    BookmarkMenu* openMenu(BookmarkMenu* menu)
    {
        // A margin above and below the entries, as a style may give the menu.
        menu->setContentsMargins(0, 6, 0, 6);
        // popup() returns at once, unlike exec(), so the menu stays open while the test goes on.
        // The margin has to be set before this, since marginPoint() looks for it in the shown
        // menu.
        menu->popup(bar_->mapToGlobal(QPoint(0, bar_->height())));
        return QTest::qWaitForWindowExposed(menu) ? menu : nullptr;
    }
    // A menu's entries as its user finds them: a folder menu is filled when it is first opened.
    QList<QAction*> entries(QMenu* menu)
    {
        // Accepting null lets a test chain this onto folderMenu(); a missing menu then shows up as
        // an empty list in the comparison.
        if (!menu)
            return {};
        menu->popup(bar_->mapToGlobal(QPoint(0, bar_->height())));
        if (!QTest::qWaitForWindowExposed(menu))
            qWarning("menu not shown");
        // The entries outlive the hiding, so they can be read, and their sub-menus followed,
        // without a popup left open on the screen.
        menu->hide();
        return menu->actions();
    }
    // The menu behind an entry path such as "F1" or "F1/S" or "other", shown on the screen.
    BookmarkMenu* shownMenu(const QString& path)
    {
        // "F1/S" is split into F1 and S: folderMenu() finds the first, entries() opens and hides
        // it so that the entry S exists, and S's own menu is then opened. Only the last menu stays
        // on the screen. A step that finds nothing ends in nullptr.
        const QStringList parts = path.split('/');
        BookmarkMenu* menu = parts.first() == "other" ? qobject_cast<BookmarkMenu*>(barAction("Other bookmarks")->menu())
                                                      : folderMenu(parts.first());
        for (int i = 1; menu && i < parts.size(); ++i) {
            QAction* a = byText(entries(menu), parts.at(i));
            menu = a ? qobject_cast<BookmarkMenu*>(a->menu()) : nullptr;
        }
        return menu ? openMenu(menu) : nullptr;
    }
    // Right-clicks what the bar shows for text ("" for empty space) and, with the context menu
    // open, runs f.
    void rightClickBar(const QString& text, std::function<void()> f)
    {
        // Armed before the right-click, which does not return while the context menu is open. For
        // the same reason f has to end with the menu closed, by hiding it or by clicking an entry.
        whenShown(bar_->contextMenu(), f);
        if (text.isEmpty()) {
            // Five pixels from the right edge, at half height. The check below makes sure that no
            // button has grown into that place, as it would with a narrower window or more seeded
            // links.
            const QPoint empty(bar_->width() - 5, bar_->height() / 2);
            QVERIFY(!bar_->actionAt(empty));
            rightClick(bar_, empty);
            return;
        }
        QAction* a = barAction(text);
        QVERIFY2(a, qPrintable(text));
        // Each button is a widget of its own, so the event goes to the button in its own
        // coordinates, not to the bar.
        QWidget* button = bar_->widgetForAction(a);
        rightClick(button, button->rect().center());
    }
    // Right-clicks the entry text of a shown folder menu ("" for its margin) and runs f.
    void rightClickMenu(BookmarkMenu* menu, const QString& text, std::function<void()> f)
    {
        // The folder menu must already be open, since entry positions are taken from it. Its
        // entries are not widgets: the event goes to the menu itself, and the position alone tells
        // which entry is meant.
        whenShown(menu->contextMenu(), f);
        if (text.isEmpty()) {
            const QPoint margin = marginPoint(menu);
            QVERIFY(margin.y() >= 0);
            rightClick(menu, margin);
            return;
        }
        QAction* a = byText(menu->actions(), text);
        QVERIFY2(a, qPrintable(text));
        rightClick(menu, menu->actionGeometry(a).center());
    }

private slots:
    void initTestCase()
    {
        // The name is set before the first store() call, so that a path or setting derived from it
        // belongs to this test and not to the real application.
        QCoreApplication::setApplicationName(QStringLiteral("kvbookmarkbar"));
        path_ = store()->filePath();
        // missingOtherFolder() writes the file directly, and QFile creates no directories.
        QDir().mkpath(QFileInfo(path_).absolutePath());
        // The bar follows this setting, so a stored "off" would keep it hidden and every click on
        // it would miss.
        Config::setShowBookmark(true);
    }
    void init()
    {
        emptyStore();
        seed();
    }
    void cleanup()
    {
        // Runs after a failed test too, so a bar left behind cannot react to the next test's
        // store. The events handled below are those still queued from this test.
        host_.reset();
        QApplication::processEvents();
    }

    // Names are stored with a single '&' and must reach button and entry doubled.
    void ampersandsShowAsThemselves()
    {
        // '&' in a name is no mnemonic: the button and the entries show it, with no letter underlined.
        Record rd = link("R&D", urlOf("rd"));
        Record ab = folder("A&B", {link("C&D", urlOf("cd")), folder("E&F")});
        QVERIFY(!store()->insertRecord(1, rd).id.isEmpty());
        QVERIFY(!store()->insertRecord(1, ab).id.isEmpty());
        QVERIFY(makeBar());
        auto* button = qobject_cast<QToolButton*>(bar_->widgetForAction(barAction("R&&D")));
        // QKeySequence::mnemonic() finds nothing in "R&&D", but would give Alt+D for "R&D".
        QVERIFY(button);
        // Drawn with mnemonics shown: "&&" is one '&', a lone '&' would underline the next letter.
        QVERIFY(QKeySequence::mnemonic(button->text()).isEmpty());
        // Undoing the doubling must give back the stored name: "R&&D" becomes "R&D". The check
        // above alone would also pass for a text that had lost its '&'.
        QCOMPARE(QString(button->text()).replace(QLatin1String("&&"), QLatin1String("&")), QStringLiteral("R&D"));
        BookmarkMenu* menu = shownMenu("A&&B");
        QVERIFY(menu);
        for (const QString& shown : {QStringLiteral("C&&D"), QStringLiteral("E&&F")}) {
            QAction* entry = byText(menu->actions(), shown);
            QVERIFY2(entry, qPrintable(texts(menu->actions()).join(' ')));
            QVERIFY(QKeySequence::mnemonic(entry->text()).isEmpty());
        }
        menu->hide();
    }

    void barOrderAndEmptyMenus()
    {
        QVERIFY(makeBar());
        // The seed is stored as A, F1, B, F2. The bar puts "Other bookmarks" and a separator
        // first, then the folders, then the links, keeping the stored order within each group.
        QCOMPARE(texts(bar_->actions()), (QStringList{"Other bookmarks", "|", "F1", "F2", "A", "B"}));
        // An action's data holds the record behind the button. For the fixed folder the record's
        // name is in lower case, unlike the button's text, and its parent is empty.
        const BookmarkData other = barAction("Other bookmarks")->data().value<BookmarkData>();
        QCOMPARE((QStringList{other.type, other.id, other.name, other.url, other.parentId}),
                 (QStringList{"folder", "2", "other bookmarks", "", ""}));
        const BookmarkData f1 = barAction("F1")->data().value<BookmarkData>();
        QCOMPARE((QStringList{f1.type, f1.name, f1.parentId}), (QStringList{"folder", "F1", "1"}));
        const BookmarkData b = barAction("B")->data().value<BookmarkData>();
        QCOMPARE((QStringList{b.type, b.name, b.url, b.parentId}), (QStringList{"url", "B", urlOf("B"), "1"}));
        QVERIFY(!barAction("B")->menu());

        // Folders first, then links, each group in stored order; entries know their folder.
        BookmarkMenu* menu = folderMenu("F1");
        QVERIFY(menu);
        QCOMPARE(texts(entries(menu)), (QStringList{"S", "X", "Y"}));
        // An entry knows its folder by parentId, while the menu's own action carries the folder
        // itself.
        QCOMPARE(byText(menu->actions(), "X")->data().value<BookmarkData>().parentId, f1.id);
        QCOMPARE(menu->menuAction()->data().value<BookmarkData>().id, f1.id);
        QVERIFY(menu->toolTipsVisible());
        auto* s = qobject_cast<BookmarkMenu*>(byText(menu->actions(), "S")->menu());
        QVERIFY(s);
        // As a child of the outer menu, the sub-folder's menu is deleted together with it.
        QCOMPARE(s->parent(), menu);
        // The cast gives both elements of the list one type. The placeholder must be disabled and
        // carry no data, so that it cannot be taken for a bookmark.
        for (QMenu* empty : {static_cast<QMenu*>(s), barAction("F2")->menu()}) {
            QCOMPARE(texts(entries(empty)), QStringList{"Empty"});
            QVERIFY(!empty->actions().first()->isEnabled());
            QVERIFY(empty->actions().first()->data().isNull());
        }
        QCOMPARE(texts(entries(barAction("Other bookmarks")->menu())), QStringList{"O"});
        // This style makes a long menu scroll instead of breaking into columns;
        // longFoldersScroll() checks the effect.
        QCOMPARE(QString(menu->styleSheet()), QStringLiteral("QMenu{menu-scrollable: 1;}"));

        // An emptied other folder shows the placeholder; the mobile folder never shows.
        Record o;
        QVERIFY(findByName(store()->rootRecord(), "O", o));
        QVERIFY(store()->removeRecord(o.id.toInt()));
        Record m = link("M", urlOf("M"));
        QVERIFY(!store()->insertRecord(3, m).id.isEmpty());
        // The bar is rebuilt on this signal. The test edits the store directly and so sends the
        // signal itself.
        emit store()->bookmarksChanged();
        QCOMPARE(texts(entries(barAction("Other bookmarks")->menu())), QStringList{"Empty"});
        QVERIFY(!barAction("M"));
        // A folder button opens its menu on a plain click.
        for (QToolButton* button : bar_->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
            QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
    }

    // A plain click on a folder button opens its menu under it.
    void folderButtonOpensItsMenuBelowIt()
    {
        QVERIFY(makeBar());
        QWidget* button = bar_->widgetForAction(barAction("F2"));
        QMenu* menu = folderMenu("F2");
        // A position that stands for "not shown yet"; the wait after the click ends when the
        // callback has replaced it.
        QPoint shownAt(-1, -1);
        whenShown(menu, [&] {
            shownAt = menu->pos();
            menu->hide();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        // The callback notes the position while the menu is open and hides it. The expected place
        // is the lower left corner of the button: its origin moved down by its height, in screen
        // coordinates.
        QTRY_VERIFY(shownAt != QPoint(-1, -1));
        QCOMPARE(shownAt, button->mapToGlobal(QPoint(0, button->height())));
    }

    // A folder menu is filled when it is opened, not by the rebuild: the bar's button opens its
    // folder with its entries, and a sub-folder's entry opens the sub-folder with its own.
    void foldersFilledAsOpened()
    {
        Record s;
        QVERIFY(findByName(store()->rootRecord(), "S", s));
        Record z = link("Z", urlOf("Z"));
        QVERIFY(!store()->insertRecord(s.id.toInt(), z).id.isEmpty());
        QVERIFY(makeBar());
        QMenu* f1 = folderMenu("F1");
        // The menu exists right after the rebuild but has no entries, which shows that filling is
        // left to the opening.
        QVERIFY(f1 && f1->actions().isEmpty());
        QStringList seenTop, seenSub;
        // Two steps, one inside the other. Once F1 is shown, the watch for S is armed and S is
        // clicked; once S is shown, both menus are hidden, which lets the click on the bar's
        // button finish.
        whenShown(f1, [&] {
            seenTop = texts(f1->actions());
            QAction* entry = byText(f1->actions(), "S");
            QVERIFY(entry && entry->menu());
            QMenu* sub = entry->menu();
            QVERIFY(sub->actions().isEmpty());
            // sub is copied because it is local to the outer callback, which may have returned
            // when this one runs. The other names belong to the test function, which is still
            // waiting.
            whenShown(sub, [&, sub] {
                seenSub = texts(sub->actions());
                sub->hide();
                f1->hide();
            });
            QTest::mouseClick(f1, Qt::LeftButton, {}, f1->actionGeometry(entry).center());
        });
        QTest::mouseClick(bar_->widgetForAction(barAction("F1")), Qt::LeftButton);
        QTRY_VERIFY(!seenSub.isEmpty());
        QCOMPARE(seenTop, (QStringList{"S", "X", "Y"}));
        QCOMPARE(seenSub, QStringList{"Z"});
    }

    void emptyBarFolder()
    {
        // Takes away the seed that init() has just written, so the bar is built from a store
        // without any file. The fixed button and its separator must still be there.
        emptyStore();
        QVERIFY(makeBar());
        QCOMPARE(texts(bar_->actions()), (QStringList{"Other bookmarks", "|"}));
        QCOMPARE(texts(entries(barAction("Other bookmarks")->menu())), QStringList{"Empty"});
    }

    // A file without the other-bookmarks folder: its button has no menu and cannot be deleted.
    void missingOtherFolder()
    {
        // The instance has to be gone before the file is written, so that the next store() call
        // reads this content and not the seed.
        emptyStore();
        QFile file(path_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Holds the bar's folder with id 1 and the mobile one with id 3, but none with id 2.
        file.write(R"({"checksum": "", "version": "1", "roots": {
            "bookmark_bar": {"id": "1", "type": "folder", "name": "B", "guid": "g1", "date_added": "1",
                             "date_modified": "1", "children": []},
            "synced": {"id": "3", "type": "folder", "name": "M", "guid": "g3", "date_added": "1",
                       "date_modified": "1", "children": []}}})");
        file.close();
        QVERIFY(makeBar());
        QCOMPARE(texts(bar_->actions()), (QStringList{"Other bookmarks", "|"}));
        QVERIFY(!barAction("Other bookmarks")->menu());
        QString seen;
        rightClickBar("Other bookmarks", [&] {
            seen = enabledPattern(bar_->contextMenu());
            bar_->contextMenu()->hide();
        });
        // Rename and Delete (fourth and fifth entries) stay off for the fixed folder.
        QCOMPARE(seen.mid(3, 2), QStringLiteral("00"));
        // The button still stands for folder 2 although the store has no such record, so the
        // right-click has an item to refer to.
        QCOMPARE(bar_->currentItem().id, QStringLiteral("2"));
    }

    void loadsASecondAfterTheFirstShow()
    {
        QVERIFY(makeBar(false));
        // Nothing is loaded as long as the window has not been shown.
        QVERIFY(bar_->actions().isEmpty());
        QElapsedTimer since;
        since.start();
        host_->show();
        QTRY_VERIFY_WITH_TIMEOUT(!bar_->actions().isEmpty(), 5000);
        // The limit is 900 ms and not a full second, because Qt's coarse timers may fire up to 5%
        // early.
        QVERIFY2(since.elapsed() >= 900, qPrintable(QString::number(since.elapsed())));
        // Later shows do not load again; changes do.
        host_->hide();
        host_->show();
        const QList<QAction*> before = bar_->actions();
        emit store()->bookmarksChanged();
        // The lists hold pointers, so a rebuild is noticed even though the texts stay the same.
        QVERIFY(bar_->actions() != before);
    }

    void linkTextAndTooltip()
    {
        // 168 characters, far too long for the bar, so the text has to be cut.
        const QString longName = QString("Patient records of the ward ").repeated(6);
        Record l = link(longName, "http://ward.test/a%20b?x=1");
        store()->insertRecord(1, l);
        QVERIFY(makeBar());
        // The new link is stored after A and B, and links come last on the bar, so the last action
        // is the one to look at.
        QAction* a = bar_->actions().last();
        const QFont font = a->font();
        // The limit grows with the device pixel ratio and is cut to whole pixels: 178 at a ratio
        // of 1, 267 at 1.5.
        const int width = int(bar_->devicePixelRatioF() * 178);
        QCOMPARE(a->text(), Kv_UtilsHelper::GetElidedText(longName, font, width, Qt::ElideRight));
        QVERIFY(a->text().endsWith(QChar(0x2026)));
        QVERIFY(QFontMetrics(font).horizontalAdvance(a->text()) <= width);
        const QStringList tip = a->toolTip().split('\n');
        // The tooltip has two lines, the name elided to 470 pixels and the address with its
        // escapes decoded, so "%20" is shown as a space.
        QCOMPARE(tip.size(), 2);
        QCOMPARE(tip.at(0), Kv_UtilsHelper::GetElidedText(longName, font, 470, Qt::ElideRight));
        QCOMPARE(tip.at(1), QStringLiteral("http://ward.test/a b?x=1"));
        // In a menu the limit is 400 pixels.
        Record inMenu = link(longName, urlOf("m"));
        Record f1;
        QVERIFY(findByName(store()->rootRecord(), "F1", f1));
        store()->insertRecord(f1.id.toInt(), inMenu);
        emit store()->bookmarksChanged();
        BookmarkMenu* menu = shownMenu("F1");
        QVERIFY(menu);
        // F1 holds S, X, Y and then the new link, so it is again the last entry.
        QAction* entry = menu->actions().last();
        QCOMPARE(entry->text(), Kv_UtilsHelper::GetElidedText(longName, entry->font(), 400, Qt::ElideRight));
        QCOMPARE(entry->toolTip(), Kv_UtilsHelper::GetElidedText(longName, entry->font(), 470, Qt::ElideRight)
                                       + QLatin1Char('\n') + urlOf("m"));
        menu->hide();
    }

    // A name made of markup is shown as its characters: an image tag in it opens no file (a FIFO
    // would hold the window until killed).
    void markupNameShownAsText()
    {
        const QString fifo = QDir::temp().filePath(QStringLiteral("kv-bar-%1.fifo").arg(QCoreApplication::applicationPid()));
        // mkfifo() fails when the path exists, so a leftover under the same process id is removed
        // first.
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString name = QStringLiteral("<img src=\"%1\"> Ward <b>7</b>").arg(fifo);
        Record l = link(name, urlOf("fifo"));
        store()->insertRecord(1, l);
        QVERIFY(makeBar());
        QAction* a = bar_->actions().last();
        QWidget* button = bar_->widgetForAction(a);
        QVERIFY(button);
        const QPoint centre = button->rect().center();
        // The tooltip is asked for with the event Qt sends after hovering, which saves moving the
        // cursor and waiting.
        QHelpEvent help(QEvent::ToolTip, centre, button->mapToGlobal(centre));
        QApplication::sendEvent(button, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        // Reads the tooltip's text as HTML and compares the plain result. Only a name whose markup
        // was escaped comes back whole; a real tag would vanish from the plain text.
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        QCOMPARE(shown.toPlainText(), name + QLatin1Char('\n') + urlOf("fifo"));
        QToolTip::hideText();
        QFile::remove(fifo);
    }

    // Run again with QT_SCALE_FACTOR=1.5: the bar's names are elided to 267 pixels.
    void elidedByDevicePixelRatio()
    {
        // An unset variable reads as 0, so an ordinary run skips the test. The width comes from
        // outside and is not calculated here, which keeps the check independent of the bar's own
        // formula.
        const int expected = qEnvironmentVariableIntValue("KV_EXPECT_BAR_TEXT_WIDTH");
        if (!expected)
            QSKIP("runs under a scale factor (KV_EXPECT_BAR_TEXT_WIDTH)");
        const QString longName = QString("W").repeated(80);
        Record l = link(longName, urlOf("w"));
        store()->insertRecord(1, l);
        QVERIFY(makeBar());
        QCOMPARE(bar_->devicePixelRatioF(), 1.5);
        QAction* a = bar_->actions().last();
        const QFontMetrics metrics(a->font());
        QCOMPARE(a->text(), metrics.elidedText(longName, Qt::ElideRight, expected));
        QVERIFY(metrics.horizontalAdvance(a->text()) <= expected);
        // Proves that the ratio was applied: a text cut to the unscaled 178 pixels would also pass
        // the upper limit of 267.
        QVERIFY(metrics.horizontalAdvance(a->text()) > 178);
    }

    // Entries in order: open in new tab page, open in new window, modify, rename, delete,
    // add new bookmark, new folder, show bookmark bar.
    void barContextMenu_data()
    {
        // An item in "before" is right-clicked first, so that the menu already holds another
        // item's state when the one in "under" is tried.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("under");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("itemName");
        QTest::addColumn<QString>("itemParent");
        QTest::newRow("link") << "" << "A" << "11101111" << "A" << "1";
        QTest::newRow("folder") << "" << "F1" << "00011111" << "F1" << "1";
        QTest::newRow("other bookmarks") << "F1" << "Other bookmarks" << "00000111" << "other bookmarks" << "";
        // Empty space after a click on A: nothing of A may remain. The current item has no name,
        // but its parent is the bar's folder, which is where a new bookmark or folder belongs.
        QTest::newRow("empty space") << "A" << "" << "00000111" << "" << "1";
    }
    void barContextMenu()
    {
        QFETCH(QString, before);
        QFETCH(QString, under);
        QFETCH(QString, pattern);
        QFETCH(QString, itemName);
        QFETCH(QString, itemParent);
        QVERIFY(makeBar());
        // The same menu object serves both right-clicks, so its entries have to be switched on and
        // off again each time.
        QMenu* menu = bar_->contextMenu();
        QCOMPARE(texts(menu->actions()),
                 (QStringList{"Open in new tab page", "Open in new window", "|", "Modify", "Rename", "Delete", "|",
                              "Add new bookmark", "New folder", "Show bookmark bar"}));
        if (!before.isEmpty())
            rightClickBar(before, [menu] { menu->hide(); });
        QString seen;
        rightClickBar(under, [&] {
            seen = enabledPattern(menu);
            menu->hide();
        });
        QCOMPARE(seen, pattern);
        QCOMPARE(bar_->currentItem().name, itemName);
        QCOMPARE(bar_->currentItem().parentId, itemParent);
        QAction* show = byText(menu->actions(), "Show bookmark bar");
        QVERIFY(show->isCheckable());
        QVERIFY(show->isChecked());
        QCOMPARE(show->shortcut(), QKeySequence("Ctrl+Shift+B"));
    }

    // Entries in order: open in new tab page, open in new window, modify, rename, delete,
    // add new bookmark, new folder.
    void folderMenuContextMenu_data()
    {
        QTest::addColumn<QString>("menuPath");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("under");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("itemName");
        QTest::newRow("link") << "F1" << "" << "X" << "1110111" << "X";
        QTest::newRow("sub-folder: nothing to open") << "F1" << "" << "S" << "0010111" << "S";
        // The placeholder is no bookmark, so only the two adding entries are usable and the
        // current item has no name.
        QTest::newRow("placeholder") << "F1/S" << "" << "Empty" << "0000011" << "";
        // On the margin the item is the folder whose menu is open, even after a right-click on X.
        QTest::newRow("margin of a folder") << "F1" << "X" << "" << "0001111" << "F1";
        QTest::newRow("margin of other bookmarks: no delete") << "other" << "O" << "" << "0001011" << "other bookmarks";
    }
    void folderMenuContextMenu()
    {
        QFETCH(QString, menuPath);
        QFETCH(QString, before);
        QFETCH(QString, under);
        QFETCH(QString, pattern);
        QFETCH(QString, itemName);
        QVERIFY(makeBar());
        BookmarkMenu* menu = shownMenu(menuPath);
        QVERIFY(menu);
        QMenu* context = menu->contextMenu();
        QCOMPARE(texts(context->actions()), (QStringList{"Open in new tab page", "Open in new window", "|", "Modify",
                                                         "Rename", "Delete", "|", "Add new bookmark", "New folder"}));
        // Over the menu when the context menu closes: the folder menus stay open.
        QCursor::setPos(menu->geometry().center());
        // The window system may move the cursor with a delay, and what happens when the context
        // menu closes depends on where it is.
        QTRY_COMPARE(QCursor::pos(), menu->geometry().center());
        if (!before.isEmpty())
            rightClickMenu(menu, before, [context] { context->hide(); });
        QString seen;
        rightClickMenu(menu, under, [&] {
            seen = enabledPattern(context);
            context->hide();
        });
        QCOMPARE(seen, pattern);
        QCOMPARE(menu->currentItem().name, itemName);
        QVERIFY(menu->isVisible());
        menu->hide();
    }

    void deleteOutsideTheMenuClosesTheFolderMenus()
    {
        QVERIFY(makeBar());
        QSignalSpy commands(bar_.data(), &Kv_Control_BkmkBar::cmdTriggered);
        // Deleting the bookmark rebuilds the bar and may destroy this menu, so it is held by a
        // QPointer and the check below accepts both "gone" and "hidden".
        QPointer<BookmarkMenu> top = shownMenu("F1");
        QVERIFY(top);
        // 60 pixels to the right of and below the menu's corner, so the cursor lies outside it
        // when the choice is made.
        const QPoint outside = top->geometry().bottomRight() + QPoint(60, 60);
        QCursor::setPos(outside);
        QTRY_COMPARE(QCursor::pos(), outside);
        rightClickMenu(top, "X", [&] { clickEntry(top->contextMenu(), "Delete"); });
        QVERIFY(!top || !top->isVisible());
        Record x;
        QVERIFY(!findByName(store()->rootRecord(), "X", x));
        // Index 1 is F1, counted in the stored order A, F1, B, F2.
        QCOMPARE(fileNames(fileRoots().value("bookmark_bar").toObject().value("children").toArray().at(1).toObject()),
                 (QStringList{"S", "Y"}));
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands.first().at(0).toInt(), int(BkmkBarCmd_Changed));
        // The rebuilt bar's menu no longer has it.
        QCOMPARE(texts(entries(folderMenu("F1"))), (QStringList{"S", "Y"}));
    }

    void deleteOnTheBar_data()
    {
        QTest::addColumn<QString>("under");
        QTest::addColumn<QStringList>("barAfter");
        QTest::newRow("link") << "A" << QStringList{"F1", "B", "F2"};
        QTest::newRow("folder with its contents") << "F1" << QStringList{"A", "B", "F2"};
    }
    void deleteOnTheBar()
    {
        QFETCH(QString, under);
        QFETCH(QStringList, barAfter);
        QVERIFY(makeBar());
        // Counted before the deletion: removing F1 takes its sub-folder S along, so the number
        // must fall by two.
        const int idsBefore = store()->folderNames().size();
        rightClickBar(under, [this] { clickEntry(bar_->contextMenu(), "Delete"); });
        QCOMPARE(fileNames(fileRoots().value("bookmark_bar").toObject()), barAfter);
        // Drops "Other bookmarks" and the separator. Both lists are then sorted because their
        // orders differ: after A is deleted the file has F1, B, F2, while the bar shows F1, F2, B.
        QStringList shown = texts(bar_->actions()).mid(2);
        std::sort(shown.begin(), shown.end());
        std::sort(barAfter.begin(), barAfter.end());
        QCOMPARE(shown, barAfter);
        if (under == "F1") {
            Record x;
            QVERIFY(!findByName(store()->rootRecord(), "X", x));
            QCOMPARE(store()->folderNames().size(), idsBefore - 2);
        }
    }

    // Where "New folder" puts the folder: into a folder that was right-clicked, beside a link,
    // into the bar from empty space.
    void newFolderParent_data()
    {
        QTest::addColumn<QString>("menuPath");
        QTest::addColumn<QString>("under");
        QTest::addColumn<QString>("parentName");
        // The parent is compared by its stored name, and this is the name the store gives the
        // bar's own folder.
        QTest::newRow("empty bar space") << "" << "" << "书签栏";
        QTest::newRow("folder on the bar") << "" << "F1" << "F1";
        QTest::newRow("link on the bar") << "" << "A" << "书签栏";
        QTest::newRow("link in a folder menu") << "F1" << "X" << "F1";
        QTest::newRow("sub-folder in a folder menu") << "F1" << "S" << "S";
    }
    void newFolderParent()
    {
        QFETCH(QString, menuPath);
        QFETCH(QString, under);
        QFETCH(QString, parentName);
        QVERIFY(makeBar());
        QString dialogClass;
        // Set up before the right-click, since the dialog may hold the click that opened it.
        kvtest::ModalAnswerer answer([&](QWidget* dialog) {
            dialogClass = dialog->metaObject()->className();
            auto* name = dialog->findChild<QLineEdit*>("lineEdit");
            auto* save = dialog->findChild<QAbstractButton*>("btnSave");
            // When a field cannot be found the dialog is closed, so that the test fails on its
            // checks and does not hang in the dialog.
            if (!name || !save) {
                dialog->close();
                return;
            }
            name->setText("N");
            save->click();
        });
        if (menuPath.isEmpty()) {
            rightClickBar(under, [this] { clickEntry(bar_->contextMenu(), "New folder"); });
        } else {
            BookmarkMenu* menu = shownMenu(menuPath);
            QVERIFY(menu);
            rightClickMenu(menu, under, [menu] { clickEntry(menu->contextMenu(), "New folder"); });
        }
        QTRY_VERIFY(answer.answered());
        QCOMPARE(dialogClass, QStringLiteral("Kv_Dialog_AddBkmkFolder"));
        Record created, parent;
        // The parent is taken from the store's tree, so the check shows where the folder really
        // went, whatever the dialog displayed.
        QTRY_VERIFY(findByName(store()->rootRecord(), "N", created, &parent));
        QCOMPARE(created.type, QStringLiteral("folder"));
        QCOMPARE(parent.name, parentName);
    }

    // What the bar asks of its window, and the dialogs it runs on the way.
    void commands_data()
    {
        QTest::addColumn<QString>("menuPath");
        QTest::addColumn<QString>("under");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("dialog");
        // An empty choice means a plain click on the item itself, and an empty menu path means the
        // item is on the bar. An empty dialog means that none may appear.
        QTest::newRow("bar link clicked") << "" << "B" << "" << int(BkmkBarCmd_Open) << urlOf("B") << "";
        QTest::newRow("menu link clicked") << "F1" << "Y" << "" << int(BkmkBarCmd_Open) << urlOf("Y") << "";
        QTest::newRow("bar: new tab page") << "" << "A" << "Open in new tab page" << int(BkmkBarCmd_OpenInNewPage) << urlOf("A") << "";
        QTest::newRow("bar: new window") << "" << "A" << "Open in new window" << int(BkmkBarCmd_OpenInNewWindow) << urlOf("A") << "";
        QTest::newRow("menu: new tab page") << "F1" << "X" << "Open in new tab page" << int(BkmkBarCmd_OpenInNewPage) << urlOf("X") << "";
        QTest::newRow("menu: new window") << "F1" << "X" << "Open in new window" << int(BkmkBarCmd_OpenInNewWindow) << urlOf("X") << "";
        // Adding the current page sends no address, whether it is chosen on empty space or on a
        // link; the item's own address must not slip in.
        QTest::newRow("bar: add new bookmark") << "" << "" << "Add new bookmark" << int(BkmkBarCmd_AddCurPage) << "" << "";
        QTest::newRow("menu: add new bookmark") << "F1" << "X" << "Add new bookmark" << int(BkmkBarCmd_AddCurPage) << "" << "";
        QTest::newRow("bar: show bookmark bar") << "" << "" << "Show bookmark bar" << int(BkmkBarCmd_ToggleBar) << "" << "";
        // A cancelled "Modify" still sends the change command, without an address, while the file
        // stays as it was.
        QTest::newRow("bar: modify, cancelled") << "" << "A" << "Modify" << int(BkmkBarCmd_Changed) << "" << "Kv_Dialog_ModifyBkmk:Modity bookmark";
        QTest::newRow("menu: modify, cancelled") << "F1" << "X" << "Modify" << int(BkmkBarCmd_Changed) << "" << "Kv_Dialog_ModifyBkmk:Modity bookmark";
    }
    void commands()
    {
        QFETCH(QString, menuPath);
        QFETCH(QString, under);
        QFETCH(QString, choice);
        QFETCH(int, cmd);
        QFETCH(QString, url);
        QFETCH(QString, dialog);
        QVERIFY(makeBar());
        const QByteArray fileBefore = QJsonDocument(fileRoots()).toJson();
        QSignalSpy commands(bar_.data(), &Kv_Control_BkmkBar::cmdTriggered);
        QString seenDialog;
        // Notes the class and title of a dialog and closes it without saving. If none comes up the
        // note stays empty, which is what most rows expect.
        kvtest::ModalAnswerer answer([&](QWidget* d) {
            seenDialog = QString(d->metaObject()->className()) + ":" + d->windowTitle();
            d->close();
        });
        BookmarkMenu* menu = menuPath.isEmpty() ? nullptr : shownMenu(menuPath);
        if (!menuPath.isEmpty())
            QVERIFY(menu);
        if (choice.isEmpty() && !menu)
            QTest::mouseClick(bar_->widgetForAction(barAction(under)), Qt::LeftButton);
        else if (choice.isEmpty())
            clickEntry(menu, under);
        else if (!menu)
            rightClickBar(under, [&] { clickEntry(bar_->contextMenu(), choice); });
        else
            rightClickMenu(menu, under, [&] { clickEntry(menu->contextMenu(), choice); });
        // Exactly one command must arrive; a second one sent for the same choice would fail here
        // or in the checks after it.
        QTRY_COMPARE(commands.size(), 1);
        QCOMPARE(commands.first().at(0).toInt(), cmd);
        QCOMPARE(commands.first().at(1).toString(), url);
        QCOMPARE(seenDialog, dialog);
        // None of these changes the store.
        QCOMPARE(QJsonDocument(fileRoots()).toJson(), fileBefore);
    }

    void renameRunsTheDialogOverTheBar()
    {
        QVERIFY(makeBar());
        QPoint shownAt;
        QString shownName;
        kvtest::ModalAnswerer answer([&](QWidget* d) {
            shownAt = d->pos();
            auto* edit = d->findChild<QLineEdit*>("lineEdit");
            // The dialog must open with the present name filled in; the new one is then typed over
            // it.
            shownName = edit ? edit->text() : QString();
            if (edit)
                edit->setText("Ward");
            if (auto* save = d->findChild<QAbstractButton*>("buttonSave"))
                save->click();
            else
                d->close();
        });
        rightClickBar("F1", [this] { clickEntry(bar_->contextMenu(), "Rename"); });
        QTRY_VERIFY(answer.answered());
        QCOMPARE(shownName, QStringLiteral("F1"));
        QCOMPARE(shownAt.y(), bar_->mapToGlobal(bar_->pos()).y());
        QTRY_VERIFY(barAction("Ward"));
        // The renamed folder keeps its place, second in the stored order.
        QCOMPARE(fileNames(fileRoots().value("bookmark_bar").toObject()), (QStringList{"A", "Ward", "B", "F2"}));
    }

    void starAddsOnceAndShowsThePopup()
    {
        QVERIFY(makeBar());
        QSignalSpy commands(bar_.data(), &Kv_Control_BkmkBar::cmdTriggered);
        // Both spies are attached before the first call, so the signals sent while the pop-up
        // opens are counted.
        QSignalSpy visible(bar_.data(), &Kv_Control_BkmkBar::addBkmkWindowVisibleChanged);
        Kv_Popup_Addbkmk* popup = bar_->addBookmarkPopup();
        QVERIFY(!popup->isVisible());
        const QString page = QStringLiteral("http://ward.test/chart");
        QVERIFY(!bar_->isBookmarked(page));
        const QPoint anchor = host_->mapToGlobal(QPoint(700, 10));
        bar_->showAddBookmarkPopup(anchor, page, "Chart");
        QVERIFY(bar_->isBookmarked(page));
        // An address with and without its final slash counts as the same page.
        QVERIFY(bar_->isBookmarked(page + "/"));
        QTRY_VERIFY(popup->isVisible());
        // The card's right edge at the anchor, inside the shadow band (none without a compositor).
        const QMargins shadow = popup->shadowMargins();
        // With a shadow of 10 on each side, a width of 320 and the anchor at x = 700, the window
        // starts at 390 and ends at 710, so the card inside ends at 700. Vertically the card
        // starts 5 pixels below the anchor.
        QCOMPARE(popup->pos(), QPoint(anchor.x() + shadow.left() - popup->width(), anchor.y() + 5 - shadow.top()));
        QCOMPARE(visible.size(), 1);
        QCOMPARE(visible.first().at(0).toBool(), true);
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands.first().at(0).toInt(), int(BkmkBarCmd_Changed));
        QCOMPARE(fileNames(fileRoots().value("bookmark_bar").toObject()), (QStringList{"A", "F1", "B", "F2", "Chart"}));
        const QJsonObject added =
            fileRoots().value("bookmark_bar").toObject().value("children").toArray().last().toObject();
        QCOMPARE(added.value("url").toString(), page);
        // 36 characters is the length of a UUID with its dashes and without braces.
        QCOMPARE(added.value("guid").toString().size(), 36);
        QVERIFY(barAction("Chart"));

        // Pressed again on the same page: nothing added, the pop-up and the refresh all the same.
        popup->hide();
        QCOMPARE(visible.last().at(0).toBool(), false);
        bar_->showAddBookmarkPopup(anchor, page + "/", "Chart again");
        QTRY_VERIFY(popup->isVisible());
        // The second press sends the change command again, though the folder still has five
        // entries.
        QCOMPARE(commands.size(), 2);
        QCOMPARE(fileNames(fileRoots().value("bookmark_bar").toObject()).size(), 5);
        // The pop-up's removal reaches the window as a refresh of the star.
        auto* remove = popup->findChild<QAbstractButton*>("button_delete");
        QVERIFY(remove);
        remove->click();
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(commands.size(), 3);
        QCOMPARE(commands.last().at(0).toInt(), int(BkmkBarCmd_Changed));
        QVERIFY(!bar_->isBookmarked(page));
        QCOMPARE(fileNames(fileRoots().value("bookmark_bar").toObject()), (QStringList{"A", "F1", "B", "F2"}));
    }

    // On a folder menu's margin "Delete" acts on the folder itself.
    void deleteFromAFolderMenusMargin()
    {
        QVERIFY(makeBar());
        BookmarkMenu* menu = shownMenu("F1");
        QVERIFY(menu);
        // The margin stands for the folder whose menu is open, so the whole of F1 goes, not one of
        // its entries.
        rightClickMenu(menu, "", [menu] { clickEntry(menu->contextMenu(), "Delete"); });
        QTRY_COMPARE(fileNames(fileRoots().value("bookmark_bar").toObject()), (QStringList{"A", "B", "F2"}));
        QVERIFY(!barAction("F1"));
    }

    void iconsFollowThePage()
    {
        Record f1;
        QVERIFY(findByName(store()->rootRecord(), "F1", f1));
        // A second link with A's address, inside a folder, to tell the bar's own buttons from menu
        // entries.
        Record inMenu = link("A in menu", urlOf("A"));
        store()->insertRecord(f1.id.toInt(), inMenu);
        QVERIFY(makeBar());
        QPixmap red(16, 16);
        red.fill(Qt::red);
        bar_->updateBookmarkIcons(urlOf("A"), red);
        QCOMPARE(barAction("A")->icon().pixmap(16, 16).toImage().pixel(8, 8), QColor(Qt::red).rgb());
        QVERIFY(barAction("B")->icon().pixmap(16, 16).toImage().pixel(8, 8) != QColor(Qt::red).rgb());
        // The menu is first filled here, after the icon was set, and its entry with the same
        // address has not taken the red icon: the update reached the bar's button only.
        QAction* entry = byText(entries(folderMenu("F1")), "A in menu");
        QVERIFY(entry->icon().pixmap(16, 16).toImage().pixel(8, 8) != QColor(Qt::red).rgb());
        // Exact address only.
        QPixmap blue(16, 16);
        blue.fill(Qt::blue);
        bar_->updateBookmarkIcons(urlOf("A").chopped(1), blue);
        QCOMPARE(barAction("A")->icon().pixmap(16, 16).toImage().pixel(8, 8), QColor(Qt::red).rgb());
        bar_->setIconScale(1.5, 2.0);
        // The factors apply to a base of 16 pixels: 16 × 1.5 = 24 wide and 16 × 2.0 = 32 high.
        QCOMPARE(bar_->iconSize(), QSize(24, 32));
    }

    // Buttons that do not fit go into the tool bar's own overflow menu, which offers the same
    // right-click entries and opens to the left of its button.
    void overflowMenu()
    {
        QVERIFY(makeBar());
        host_->resize(260, 80);
        // This is the object name QToolBar gives its own extension button, which appears only once
        // the layout has found that the buttons do not fit.
        QTRY_VERIFY(bar_->findChild<QToolButton*>("qt_toolbar_ext_button")
                    && bar_->findChild<QToolButton*>("qt_toolbar_ext_button")->isVisible());
        auto* more = bar_->findChild<QToolButton*>("qt_toolbar_ext_button");
        QMenu* context = bar_->contextMenu();
        QString seen;
        QPointer<QMenu> overflow;
        int overflowRight = 0;
        // The overflow menu belongs to the tool bar and has no accessor here, so it is recognised
        // as the active popup that is not the context menu.
        auto* poll = new QTimer(this);
        poll->setInterval(10);
        connect(poll, &QTimer::timeout, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || menu == context)
                return;
            // Stopped before the right-click opens another loop, in which a further tick would
            // start the same steps again.
            poll->stop();
            overflow = menu;
            overflowRight = menu->geometry().right();
            QAction* b = byText(menu->actions(), "B");
            QVERIFY(b);
            whenShown(context, [&] {
                seen = enabledPattern(context);
                context->hide();
            });
            rightClick(menu, menu->actionGeometry(b).center());
        });
        poll->start();
        // Press and release are sent separately because the menu may open on the press and hold
        // that call until it closes; the polling above does its work in the meantime.
        QTest::mousePress(more, Qt::LeftButton);
        QTest::mouseRelease(more, Qt::LeftButton);
        QTRY_VERIFY(!seen.isEmpty());
        QCOMPARE(seen, QStringLiteral("11101111"));
        QCOMPARE(bar_->currentItem().name, QStringLiteral("B"));
        QVERIFY(overflow);
        QVERIFY(overflow->toolTipsVisible());
        // The menu's right edge must lie to the left of the button's left edge.
        QVERIFY(overflowRight < more->mapToGlobal(QPoint(0, 0)).x());
        // Closing the right-click menu closes the overflow menu with it.
        QTRY_VERIFY(!overflow->isVisible());
        delete poll;
    }

    // A folder longer than the screen scrolls in one column, on the bar and in a sub-folder,
    // instead of growing past the screen or into more columns.
    void longFoldersScroll_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("bar folder") << "Long";
        QTest::newRow("sub-folder") << "F1/S";
    }
    void longFoldersScroll()
    {
        QFETCH(QString, path);
        QList<Record> links;
        for (int i = 0; i < 150; ++i)
            links << link(QStringLiteral("Chart %1").arg(i), urlOf(QStringLiteral("c%1").arg(i)));
        if (path == "Long") {
            Record longFolder = folder("Long", links);
            QVERIFY(!store()->insertRecord(1, longFolder).id.isEmpty());
        } else {
            Record s;
            QVERIFY(findByName(store()->rootRecord(), "S", s));
            // Here the links go into the existing sub-folder one by one, so the long list is
            // reached through F1's menu.
            for (Record& l : links)
                QVERIFY(!store()->insertRecord(s.id.toInt(), l).id.isEmpty());
        }
        QVERIFY(makeBar());
        BookmarkMenu* menu = shownMenu(path);
        QVERIFY(menu);
        // The available geometry leaves out panels and docks, so the menu has to fit into what a
        // user can really see.
        const QRect screen = menu->screen()->availableGeometry();
        QVERIFY2(menu->height() <= screen.height(), qPrintable(QString::number(menu->height())));
        // Every entry must start at the same x as the first; a second column would start further
        // right.
        const int column = menu->actionGeometry(menu->actions().first()).x();
        for (QAction* entry : menu->actions())
            QCOMPARE(menu->actionGeometry(entry).x(), column);
        menu->hide();
    }

    void followsTheShowBookmarkSetting()
    {
        QVERIFY(makeBar());
        QAction* show = byText(bar_->contextMenu()->actions(), "Show bookmark bar");
        // No rebuild and no signal from the test is needed: the bar and its check mark follow the
        // setting at once.
        Config::setShowBookmark(false);
        QVERIFY(!bar_->isVisible());
        QVERIFY(!show->isChecked());
        // Also leaves the setting on, as initTestCase() made it.
        Config::setShowBookmark(true);
        QVERIFY(bar_->isVisible());
        QVERIFY(show->isChecked());
    }
};

// Creates the QApplication the widgets need and runs the private slots as tests. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestBookmarkBar)
#include "tst_bookmarkbar.moc"
