// The bookmark dialogs on the test display against the real store: renaming a folder, adding a
// folder under a bookmark-bar folder, adding and modifying a bookmark; what each writes to
// Bookmark.json, what it announces, and what it leaves alone when refused or cancelled.
#include "BookmarkFileFixture.h"
#include "KvUiSupport.h"
#include "Kv_Dialog_AddBkmkFolder.h"
#include "Kv_Dialog_ModifyBkmk.h"
#include "Kv_Dialog_RenameBkmk.h"

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

using namespace fixture;

namespace {

// treeIds, currentFolder and selectFolder read a row's folder id through this role, so it has to
// stay the one the dialogs store the id under. With a different role data() has nothing to give
// and toInt() turns that into 0.
const int kFolderIdRole = Qt::UserRole + 1;

// Whole seconds, because the date fields of the file are compared in that unit; one reading before
// a click and one after it bracket the stored value.
qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

// findChild searches by type and object name at any depth below the dialog, so the name must be
// spelled as the dialog sets it. A miss gives null and puts the name into the test log.
template <typename T> T* child(QWidget* dialog, const char* name)
{
    T* widget = dialog->findChild<T*>(QLatin1String(name));
    if (!widget)
        qWarning("no child %s", name);
    return widget;
}

// The folder ids of a dialog's tree, depth first.
void collectIds(const QAbstractItemModel* model, const QModelIndex& parent, QList<int>& ids)
{
    // Rows are visited in model order and a folder is noted before its children, so a nested
    // folder follows its parent in the list. The expected lists in the tests rely on this order.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        ids << index.data(kFolderIdRole).toInt();
        collectIds(model, index, ids);
    }
}

// The invalid index stands for the invisible root, so the walk begins with the top rows and covers
// the whole tree.
QList<int> treeIds(QWidget* dialog)
{
    QList<int> ids;
    QTreeView* view = child<QTreeView>(dialog, "treeView");
    collectIds(view->model(), QModelIndex(), ids);
    return ids;
}

// Gives -1 when the tree has no current row; id("none") gives the same number, so a test can
// expect "nothing selected" like any other folder.
int currentFolder(QWidget* dialog)
{
    const QModelIndex index = child<QTreeView>(dialog, "treeView")->currentIndex();
    return index.isValid() ? index.data(kFolderIdRole).toInt() : -1;
}

// The match starts at the first top row and descends through children, so a folder is found at any
// depth, and one hit is enough. A failing QVERIFY returns from this helper only: the test is
// marked failed, but its function runs on.
void selectFolder(QWidget* dialog, int id)
{
    QTreeView* view = child<QTreeView>(dialog, "treeView");
    const QModelIndexList found = view->model()->match(view->model()->index(0, 0), kFolderIdRole, id, 1,
                                                       Qt::MatchRecursive | Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    view->setCurrentIndex(found.first());
}

// Only rows with children are tested, since a leaf has nothing to expand. The first collapsed
// folder ends the walk with false; an empty tree counts as expanded.
bool allExpanded(QTreeView* view, const QModelIndex& parent = QModelIndex())
{
    for (int row = 0; row < view->model()->rowCount(parent); ++row) {
        const QModelIndex index = view->model()->index(row, 0, parent);
        if (view->model()->rowCount(index) > 0 && (!view->isExpanded(index) || !allExpanded(view, index)))
            return false;
    }
    return true;
}

// Sends a press and a release to the middle of the button, so the dialog runs the same path as for
// a user's click, including whatever is connected to it.
void click(QWidget* dialog, const char* button) { QTest::mouseClick(child<QPushButton>(dialog, button), Qt::LeftButton); }

} // namespace

// Each test opens a dialog on a freshly built tree, acts on its widgets by object name, and then
// compares three things: the store's change signal, the dialog's own finished signal and the
// stored file.
class TestBookmarkDialogs : public QObject {
    Q_OBJECT

private:
    // Filled again by init() before every test function and every data row, so ids must be read
    // from here while a test runs and not kept from an earlier one.
    Tree tree_;

    // The fixture's ids by name; "" stays empty, a number stays itself.
    QString idText(const QString& which) const
    {
        // The _data functions run before init() has built the tree for their test, so their rows
        // can't hold real ids. They hold these names, which the test body turns into ids once
        // tree_ is filled.
        const QMap<QString, int> ids{{"barFolder", tree_.barFolder},   {"barSub", tree_.barSub},
                                     {"barLink", tree_.barLink},       {"subLink", tree_.subLink},
                                     {"otherFolder", tree_.otherFolder}, {"otherLink", tree_.otherLink},
                                     {"syncedFolder", tree_.syncedFolder}, {"syncedLink", tree_.syncedLink}};
        return ids.contains(which) ? QString::number(ids.value(which)) : which;
    }
    // "none" becomes -1, the value currentFolder() gives without a selection. Other text goes
    // through idText(), so "barSub" gives that folder's id and "2" gives 2.
    int id(const QString& which) const { return which == QLatin1String("none") ? -1 : idText(which).toInt(); }

private slots:
    // Runs once, before the first test. The style sheet is set before any dialog is built, so all
    // are shown and grabbed with it. The store's file has to lie under the home directory the
    // process sees; if it doesn't, the failure here keeps the test functions from running.
    void initTestCase()
    {
        qApp->setStyleSheet(KvUi::styleSheet());
        resetStore();
        QVERIFY(store()->filePath().startsWith(QDir::homePath()));
    }
    // Runs before each test function and each data row, so no test sees what another one wrote.
    // Finding syncedLink first means that the tree is stored before a test takes its "before"
    // bytes; if that fails, the test itself is skipped.
    void init()
    {
        resetStore();
        tree_ = buildTree();
        QVERIFY(fileRecord(tree_.syncedLink).found());
    }

    // A save writes only when the text differs from "BarFolder". The comparison is case sensitive,
    // so "barfolder" counts as a new name, and an empty name is accepted here, unlike in the
    // modify dialog.
    void renameFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("written");
        QTest::newRow("new name") << "Renamed" << "buttonSave" << true;
        QTest::newRow("unchanged name") << "BarFolder" << "buttonSave" << false;
        QTest::newRow("empty name passed on") << "" << "buttonSave" << true;
        QTest::newRow("differs only in case") << "barfolder" << "buttonSave" << true;
        QTest::newRow("cancel after typing") << "Renamed" << "buttonCancel" << false;
    }
    void renameFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(bool, written);

        Kv_Dialog_RenameBkmk dialog(QStringLiteral("BarFolder"), tree_.barFolder);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit* edit = child<QLineEdit>(&dialog, "lineEdit");
        QCOMPARE(edit->text(), QStringLiteral("BarFolder"));
        // The name field has the focus as soon as the dialog is up, so typing needs no click
        // first.
        QCOMPARE(dialog.focusWidget(), edit);

        // Both spies start after the dialog is shown and before the click, so they count only what
        // the button sets off.
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        QSignalSpy finished(&dialog, &Kv_Dialog_RenameBkmk::renameFinished);
        // Taken before the text is set, so the comparison at the end would also catch a write made
        // while typing.
        const QByteArray before = fileBytes();
        edit->setText(typed);
        click(&dialog, button.toLatin1().constData());

        // The dialog closes whether or not something was written; an unchanged name is no reason
        // to stay open.
        QVERIFY(!dialog.isVisible());
        if (written) {
            // Exactly one announcement: a second one would mean that a single rename was stored or
            // reported twice.
            QCOMPARE(changed.count(), 1);
            QCOMPARE(finished.count(), 1);
            // The outer first() is the first emission, the inner one its first argument, which is
            // the new name exactly as typed.
            QCOMPARE(finished.first().first().toString(), typed);
            QCOMPARE(fileRecord(tree_.barFolder).node.value("name").toString(), typed);
        } else {
            QCOMPARE(changed.count(), 0);
            QCOMPARE(finished.count(), 0);
            // Comparing all bytes is stricter than comparing the name: a rewrite that only touched
            // a date or the order of entries would fail too.
            QCOMPARE(fileBytes(), before);
        }
    }

    // Ids that lie in the bookmark bar select themselves. Everything else falls back to the bar's
    // root, 1: no id, an unknown one, a link, and folders of the other bookmarks, which this
    // dialog does not offer.
    void addFolderPreselects_data()
    {
        QTest::addColumn<QString>("folderId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no folder id") << "" << "1";
        QTest::newRow("bookmark bar") << "1" << "1";
        QTest::newRow("bar sub-folder") << "barSub" << "barSub";
        QTest::newRow("bar folder") << "barFolder" << "barFolder";
        QTest::newRow("other bookmarks") << "2" << "1";
        QTest::newRow("folder of the other bookmarks") << "otherFolder" << "1";
        QTest::newRow("unknown id") << "999" << "1";
        QTest::newRow("a link, not a folder") << "barLink" << "1";
    }
    void addFolderPreselects()
    {
        QFETCH(QString, folderId);
        QFETCH(QString, expected);

        // The constructor takes the id as text, so an empty string can stand for "no folder
        // given".
        Kv_Dialog_AddBkmkFolder dialog(idText(folderId));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The bookmark bar's folders only, in store order; links are no rows.
        QCOMPARE(treeIds(&dialog), (QList<int>{1, tree_.barFolder, tree_.barSub}));
        // The current row is what a save uses as the parent, so a wrong preselection would put the
        // folder in the wrong place without any further click.
        QCOMPARE(currentFolder(&dialog), id(expected));
        QVERIFY(allExpanded(child<QTreeView>(&dialog, "treeView")));
        QCOMPARE(child<QLineEdit>(&dialog, "lineEdit")->text(), QStringLiteral("New folder"));
        // The items are not editable, so a double click or key press in the tree can't start
        // renaming a folder inside this dialog.
        QVERIFY(!(child<QTreeView>(&dialog, "treeView")->model()->flags(
                      child<QTreeView>(&dialog, "treeView")->model()->index(0, 0)) & Qt::ItemIsEditable));
    }

    // Only the window that is active can hold the keyboard focus, so this test waits for
    // activation and not just for exposure as the others do.
    void addFolderSelectsNameOnMouseFocus()
    {
        Kv_Dialog_AddBkmkFolder dialog(QString{});
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QLineEdit* edit = child<QLineEdit>(&dialog, "lineEdit");
        QTreeView* view = child<QTreeView>(&dialog, "treeView");
        // The focus is moved to the tree first so that the click below is a real change of focus.
        // The empty selection is checked as well, or the final comparison could pass on a
        // selection that was there before.
        view->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(view->hasFocus());
        QVERIFY(edit->selectedText().isEmpty());

        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(edit->width() - 4, edit->height() / 2));
        // A plain click in a line edit sets the cursor and leaves nothing selected, so the full
        // selection has to come from the dialog. It may be made after the mouse event is finished,
        // hence the retrying comparison.
        QTRY_COMPARE(edit->selectedText(), QStringLiteral("New folder"));
        QVERIFY(edit->hasFocus());
        QVERIFY(fixture::grab(&dialog, QStringLiteral("addbkmkfolder")));
    }

    // The parent is a name for idText() or a root id. The last row shows that this dialog, like
    // the rename dialog, stores an empty name and does not refuse it.
    void addFolderSaves_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("name");
        QTest::newRow("under the bookmark bar") << "1" << "Projects";
        QTest::newRow("under a sub-folder") << "barSub" << "Deep";
        QTest::newRow("empty name stored as typed") << "barFolder" << "";
    }
    void addFolderSaves()
    {
        QFETCH(QString, parent);
        QFETCH(QString, name);

        // The parent is chosen through the constructor's preselection alone; the test does not
        // touch the tree before saving.
        Kv_Dialog_AddBkmkFolder dialog(idText(parent));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        QSignalSpy finished(&dialog, &Kv_Dialog_AddBkmkFolder::createFolderFinished);
        // Read before the click, because its size is the index the new folder must get: with three
        // children at 0 to 2, the new one is at 3. Links count as children here too.
        const QStringList siblingsBefore = fileChildren(id(parent));
        child<QLineEdit>(&dialog, "lineEdit")->setText(name);
        // t0 and t1 enclose the save, and the stored dates must fall between them, both ends
        // included. If the click stays within one second, all the values are equal.
        const qint64 t0 = nowSeconds();
        click(&dialog, "btnSave");
        const qint64 t1 = nowSeconds();

        QVERIFY(!dialog.isVisible());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(finished.count(), 1);
        // The signal carries the parent's id first and the new record second.
        QCOMPARE(finished.first().at(0).toInt(), id(parent));
        const auto made = qvariant_cast<bookmark::Record>(finished.first().at(1));
        // If the argument were not a Record, the cast would give a default one. The id must also
        // be above that of syncedLink, so it can't be syncedLink's own or a lower one used again.
        QVERIFY(made.id.toInt() > tree_.syncedLink);

        const FileRecord saved = fileRecord(made.id.toInt());
        QVERIFY(saved.found());
        QCOMPARE(saved.parentId, QString::number(id(parent)));
        QCOMPARE(saved.index, siblingsBefore.size()); // the last child
        QCOMPARE(saved.node.value("type").toString(), QStringLiteral("folder"));
        QCOMPARE(saved.node.value("name").toString(), name);
        // The announced record and the stored one must agree, since a receiver of the signal works
        // with the guid it was given.
        QCOMPARE(saved.node.value("guid").toString(), made.guid);
        QVERIFY2(isBareUuid(made.guid), qPrintable(made.guid));
        // The file keeps both dates as text, so they are turned into numbers before the range
        // check; the key is passed on as the message to show which of the two failed.
        for (const char* key : {"date_added", "date_modified"}) {
            const qint64 seconds = saved.node.value(QLatin1String(key)).toString().toLongLong();
            QVERIFY2(seconds >= t0 && seconds <= t1, key);
        }
        // The dialog's own tree shows the new folder under its parent too.
        QTreeView* view = child<QTreeView>(&dialog, "treeView");
        const QModelIndex parentIndex = view->model()->match(view->model()->index(0, 0), kFolderIdRole, id(parent), 1,
                                                             Qt::MatchRecursive | Qt::MatchExactly).value(0);
        // The tree has rows for folders only while the stored index counts links as well, so the
        // two numbers can differ. The new folder comes last in both, so the last row is the one to
        // look at.
        const int rows = view->model()->rowCount(parentIndex);
        QCOMPARE(view->model()->index(rows - 1, 0, parentIndex).data().toString(), name);
    }

    void addFolderCancelWritesNothing()
    {
        Kv_Dialog_AddBkmkFolder dialog(QStringLiteral("1"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        QSignalSpy finished(&dialog, &Kv_Dialog_AddBkmkFolder::createFolderFinished);
        const QByteArray before = fileBytes();
        child<QLineEdit>(&dialog, "lineEdit")->setText(QStringLiteral("Never"));
        // The object name is spelled this way in the dialog; changing it here alone would make the
        // lookup fail.
        click(&dialog, "btnCancle");
        QVERIFY(!dialog.isVisible());
        // Counts can't be negative, so a sum of 0 means that neither signal was sent.
        QCOMPARE(changed.count() + finished.count(), 0);
        QCOMPARE(fileBytes(), before);
    }

    // A new bookmark whose parent is missing or not offered falls back to the bookmark bar, 1. An
    // existing one in the same situation gets no selection at all, so opening it does not suggest
    // a move: parent "3" gives 1 when new and "none" when existing.
    void modifyFills_data()
    {
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<QString>("bookmark");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("expected");
        QTest::newRow("new, no parent") << true << "" << "" << "1";
        QTest::newRow("new, other bookmarks' folder") << true << "" << "otherFolder" << "otherFolder";
        QTest::newRow("new, synced root") << true << "" << "3" << "1";
        QTest::newRow("in the bookmark bar") << false << "barLink" << "1" << "1";
        QTest::newRow("in a bar folder") << false << "subLink" << "barFolder" << "barFolder";
        QTest::newRow("in the other bookmarks") << false << "otherLink" << "2" << "2";
        QTest::newRow("in the synced root") << false << "syncedLink" << "3" << "none";
        QTest::newRow("existing, no parent") << false << "barLink" << "" << "none";
    }
    void modifyFills()
    {
        QFETCH(bool, isNew);
        QFETCH(QString, bookmark);
        QFETCH(QString, parent);
        QFETCH(QString, expected);

        bookmark::BookmarkData info;
        info.type = QStringLiteral("url");
        info.id = idText(bookmark);
        // Name and address are longer than their fields, which is what gives the cursor check
        // below its meaning; short texts would be fully visible wherever the cursor stood.
        info.name = QStringLiteral("A rather long bookmark name that does not fit the field");
        info.url = QStringLiteral("http://example.test/a/long/path/that/does/not/fit/the/field?query=1");
        info.parentId = idText(parent);
        Kv_Dialog_ModifyBkmk dialog;
        // Called before show(), so the fields and the selected folder are in place when the dialog
        // appears.
        dialog.setMarkInfo(info, isNew);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // The bookmark bar and the other bookmarks with their folders; nothing of the synced root.
        QCOMPARE(treeIds(&dialog), (QList<int>{1, tree_.barFolder, tree_.barSub, 2, tree_.otherFolder}));
        QVERIFY(allExpanded(child<QTreeView>(&dialog, "treeView")));
        QCOMPARE(currentFolder(&dialog), id(expected));
        // setText() leaves the cursor at the end, and a long text would then show its tail.
        // Position 0 means that the dialog moved it back, so the beginning is visible.
        for (const char* name : {"lineEditName", "lineEditAddr"})
            QCOMPARE(child<QLineEdit>(&dialog, name)->cursorPosition(), 0);
        // The fields hold the full texts; nothing is cut or elided, or a save without edits would
        // store the shortened form.
        QCOMPARE(child<QLineEdit>(&dialog, "lineEditName")->text(), info.name);
        QCOMPARE(child<QLineEdit>(&dialog, "lineEditAddr")->text(), info.url);
    }

    // The name is checked first and the check stops at the first empty field: with both empty,
    // only the name gets a message and the address placeholder stays blank.
    void modifyRefusesEmptyFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("namePlaceholder");
        QTest::addColumn<QString>("urlPlaceholder");
        QTest::newRow("empty name") << "" << "http://bar.test/" << "name can't be empty!" << "";
        QTest::newRow("empty address") << "bar link" << "" << "" << "url can't be empty!";
        QTest::newRow("both empty") << "" << "" << "name can't be empty!" << "";
    }
    void modifyRefusesEmptyFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, namePlaceholder);
        QFETCH(QString, urlPlaceholder);

        Kv_Dialog_ModifyBkmk dialog;
        // The members are given in the order type, id, name, url, parentId; false marks an
        // existing bookmark.
        dialog.setMarkInfo({QStringLiteral("url"), QString::number(tree_.barLink), QStringLiteral("bar link"),
                            QStringLiteral("http://bar.test/"), QStringLiteral("1")},
                           false);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        QSignalSpy finished(&dialog, &Kv_Dialog_ModifyBkmk::modifyBkmkFinished);
        const QByteArray before = fileBytes();
        child<QLineEdit>(&dialog, "lineEditName")->setText(name);
        child<QLineEdit>(&dialog, "lineEditAddr")->setText(url);
        click(&dialog, "btnSave");

        // A refused save keeps the dialog open so that the field can be filled. The message is a
        // placeholder, which shows because the field is empty and vanishes once something is
        // typed.
        QVERIFY(dialog.isVisible());
        QCOMPARE(child<QLineEdit>(&dialog, "lineEditName")->placeholderText(), namePlaceholder);
        QCOMPARE(child<QLineEdit>(&dialog, "lineEditAddr")->placeholderText(), urlPlaceholder);
        QCOMPARE(changed.count() + finished.count(), 0);
        QCOMPARE(fileBytes(), before);
        // The data tag becomes part of the picture's name with hyphens for spaces, as in
        // "modifybkmk-empty-name", so the rows don't overwrite each other's picture.
        QVERIFY(fixture::grab(&dialog, QStringLiteral("modifybkmk-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    }

    void modifyAddsNewBookmark()
    {
        QStringList guids;
        // Both rounds save the same address into the same folder, so the second shows that an
        // equal address neither blocks nor replaces the first bookmark.
        for (const QString& name : {QStringLiteral("first page"), QStringLiteral("second page")}) {
            Kv_Dialog_ModifyBkmk dialog;
            dialog.setTitle(QStringLiteral("Add new bookmark"));
            // Neither an id nor a parent is given, so the dialog starts on the bookmark bar;
            // selectFolder() then makes the choice a user would make.
            dialog.setMarkInfo({QStringLiteral("url"), QString(), name, QStringLiteral("http://page.test/same"), QString()},
                               true);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            selectFolder(&dialog, tree_.otherFolder);
            if (guids.isEmpty())
                QVERIFY(fixture::grab(&dialog, QStringLiteral("modifybkmk-new")));
            // New spies in each round, so a count of 1 refers to this dialog's save and not to the
            // sum of both.
            QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
            QSignalSpy finished(&dialog, &Kv_Dialog_ModifyBkmk::modifyBkmkFinished);
            const qint64 t0 = nowSeconds();
            click(&dialog, "btnSave");
            const qint64 t1 = nowSeconds();

            QVERIFY(!dialog.isVisible());
            QCOMPARE(changed.count(), 1);
            QCOMPARE(finished.count(), 1);
            QCOMPARE(finished.first().at(0).toInt(), tree_.otherFolder);
            const auto made = qvariant_cast<bookmark::Record>(finished.first().at(1));
            const FileRecord saved = fileRecord(made.id.toInt());
            QVERIFY(saved.found());
            QCOMPARE(saved.parentId, QString::number(tree_.otherFolder));
            // guids holds one entry per finished round, so its size is the expected position: 0
            // for the first page, 1 for the second. This needs otherFolder to start without
            // children.
            QCOMPARE(saved.index, guids.size());
            QCOMPARE(saved.node.value("type").toString(), QStringLiteral("url"));
            QCOMPARE(saved.node.value("name").toString(), name);
            QCOMPARE(saved.node.value("url").toString(), QStringLiteral("http://page.test/same"));
            const qint64 added = saved.node.value("date_added").toString().toLongLong();
            QVERIFY(added >= t0 && added <= t1);
            // A uuid, so two bookmarks made in the same second still differ.
            const QString guid = saved.node.value("guid").toString();
            QVERIFY2(isBareUuid(guid), qPrintable(guid));
            guids << guid;
        }
        QVERIFY(guids.at(0) != guids.at(1));
    }

    // The rows cover a move to another root, a move to another bar folder, and an edit that stays
    // in place; the last one needs its own expected index below.
    void modifyChangesExistingBookmark_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("into the other bookmarks") << "2";
        QTest::newRow("into a bar sub-folder") << "barSub";
        QTest::newRow("same folder") << "barFolder";
    }
    void modifyChangesExistingBookmark()
    {
        QFETCH(QString, target);

        Kv_Dialog_ModifyBkmk dialog;
        dialog.setMarkInfo({QStringLiteral("url"), QString::number(tree_.subLink), QStringLiteral("sub link"),
                            QStringLiteral("http://sub.test/"), QString::number(tree_.barFolder)},
                           false);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The present folder is preselected, so saving without touching the tree would keep the
        // bookmark where it is.
        QCOMPARE(currentFolder(&dialog), tree_.barFolder);
        selectFolder(&dialog, id(target));
        child<QLineEdit>(&dialog, "lineEditName")->setText(QStringLiteral("renamed link"));
        child<QLineEdit>(&dialog, "lineEditAddr")->setText(QStringLiteral("http://moved.test/x"));
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        QSignalSpy finished(&dialog, &Kv_Dialog_ModifyBkmk::modifyBkmkFinished);
        // Counted before the click, while the old entry is still in its folder; the expected index
        // below is built on that.
        const QStringList targetBefore = fileChildren(id(target));
        click(&dialog, "btnSave");

        QVERIFY(!dialog.isVisible());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toInt(), id(target));
        const auto moved = qvariant_cast<bookmark::Record>(finished.first().at(1));
        QVERIFY(!moved.id.isEmpty());
        // The record is looked up by the announced id and not by subLink's, so the test holds
        // whether a save keeps the id or makes a new one.
        const FileRecord saved = fileRecord(moved.id.toInt());
        QCOMPARE(saved.parentId, QString::number(id(target)));
        QCOMPARE(saved.node.value("name").toString(), QStringLiteral("renamed link"));
        QCOMPARE(saved.node.value("url").toString(), QStringLiteral("http://moved.test/x"));
        // One record for the address: the old one is gone wherever the new one landed.
        QList<int> ids;
        // findIdsByUrl() answers false when no record has the address, so this covers the whole
        // store and not just the source folder.
        QVERIFY(!store()->findIdsByUrl(QStringLiteral("http://sub.test/"), ids));
        // The saved bookmark goes to the end of the target. In another folder with two children it
        // gets index 2. In its own folder with two children the old entry leaves first, so the new
        // index is 1.
        const int expectedIndex = target == QLatin1String("barFolder") ? targetBefore.size() - 1 : targetBefore.size();
        QCOMPARE(saved.index, expectedIndex);
        QVERIFY(!fileChildren(tree_.barFolder).contains(QStringLiteral("sub link")));
    }

    // The synced root is not in the tree, so the first row leaves the dialog without a current
    // folder, and a save then has no target. The second row has a valid folder and is simply
    // cancelled.
    void modifyWithoutFolderOrCancelWritesNothing_data()
    {
        QTest::addColumn<QString>("bookmark");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("button");
        QTest::newRow("save, folder not offered") << "syncedLink" << "3" << "btnSave";
        QTest::newRow("cancel") << "barLink" << "1" << "btnCancel";
    }
    void modifyWithoutFolderOrCancelWritesNothing()
    {
        QFETCH(QString, bookmark);
        QFETCH(QString, parent);
        QFETCH(QString, button);

        Kv_Dialog_ModifyBkmk dialog;
        dialog.setMarkInfo({QStringLiteral("url"), idText(bookmark), QStringLiteral("name"),
                            QStringLiteral("http://x.test/"), idText(parent)},
                           false);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        QSignalSpy finished(&dialog, &Kv_Dialog_ModifyBkmk::modifyBkmkFinished);
        const QByteArray before = fileBytes();
        // A real edit is made first, so unchanged bytes mean that it was dropped and not that
        // there was nothing to save.
        child<QLineEdit>(&dialog, "lineEditName")->setText(QStringLiteral("edited"));
        click(&dialog, button.toLatin1().constData());
        // Unlike a save with an empty field, a save without a folder closes the dialog, and it
        // announces nothing.
        QVERIFY(!dialog.isVisible());
        QCOMPARE(changed.count() + finished.count(), 0);
        QCOMPARE(fileBytes(), before);
    }

    // Takes a picture of the rename dialog in its opening state; the only check is that the grab
    // succeeds.
    void grabRenameDialog()
    {
        Kv_Dialog_RenameBkmk dialog(QStringLiteral("BarFolder"), tree_.barFolder);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(fixture::grab(&dialog, QStringLiteral("renamebkmk")));
    }
};

// Supplies main() with the application object the dialogs need and runs the slots. The moc include
// after it is required because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestBookmarkDialogs)
#include "tst_bookmarkdialogs.moc"
