// The star's pop-up on the test display against the real store: its folder list, where it starts,
// and what "Complete" and "Delete" write to Bookmark.json for the page's bookmark.
#include "BookmarkFileFixture.h"
#include "KvUiSupport.h"
#include "Kv_Popup_Addbkmk.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

using namespace fixture;

namespace {

QComboBox* combo(QWidget* popup) { return popup->findChild<QComboBox*>(QStringLiteral("comboBox")); }
QLineEdit* titleEdit(QWidget* popup) { return popup->findChild<QLineEdit*>(QStringLiteral("lineEdit_title")); }

QList<int> comboIds(QWidget* popup)
{
    QList<int> ids;
    for (int i = 0; i < combo(popup)->count(); ++i)
        ids << combo(popup)->itemData(i, Qt::UserRole).toInt();
    return ids;
}

int currentFolder(QWidget* popup) { return combo(popup)->currentData().toInt(); }

void selectFolder(QWidget* popup, int id)
{
    const int index = combo(popup)->findData(id);
    QVERIFY(index >= 0);
    combo(popup)->setCurrentIndex(index);
}

void click(QWidget* popup, const char* name)
{
    QTest::mouseClick(popup->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
}

// What the bookmark bar does before it shows the pop-up: a page not bookmarked yet becomes a
// bookmark at the end of the bookmark bar.
void starPressed(Kv_Popup_Addbkmk& popup, const QString& title, const QString& url)
{
    QList<int> ids;
    if (!store()->findIdsByUrl(url, ids)) {
        insert(1, record(QStringLiteral("url"), title, url));
        emit store()->bookmarksChanged();
    }
    popup.setInfo(title, url);
    popup.show();
}

} // namespace

class TestAddBkmkPopup : public QObject {
    Q_OBJECT

private:
    Tree tree_;

private slots:
    void initTestCase() { qApp->setStyleSheet(KvUi::styleSheet()); }
    void init()
    {
        resetStore();
        tree_ = buildTree();
    }

    void listsFoldersByIdWithoutSyncedRoot()
    {
        resetStore();
        Kv_Popup_Addbkmk popup;
        QCOMPARE(comboIds(&popup), (QList<int>{1, 2}));
        const QMap<int, QString> names = store()->folderNames();
        QCOMPARE(combo(&popup)->itemText(0), names.value(1));
        QCOMPARE(combo(&popup)->itemText(1), names.value(2));
        QVERIFY(combo(&popup)->itemIcon(0).isNull());

        // Folders made elsewhere appear after the next change, at the place of their ids.
        const int inOther = insert(2, record(QStringLiteral("folder"), QStringLiteral("Later")));
        const int inSynced = insert(3, record(QStringLiteral("folder"), QStringLiteral("Phone")));
        const int inBar = insert(1, record(QStringLiteral("folder"), QStringLiteral("Last")));
        QCOMPARE(comboIds(&popup), (QList<int>{1, 2}));
        emit store()->bookmarksChanged();
        QCOMPARE(comboIds(&popup), (QList<int>{1, 2, inOther, inSynced, inBar}));
        QCOMPARE(combo(&popup)->itemText(4), QStringLiteral("Last"));
        QCOMPARE(currentFolder(&popup), 1);
    }

    void startsOnTheBookmarksFolder_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("folder");
        QTest::addColumn<int>("parent"); // where Complete leaves the bookmark
        QTest::newRow("in a bar folder") << "http://sub.test/" << 0 << 0;
        QTest::newRow("in the other bookmarks") << "http://other.test/" << 2 << 2;
        QTest::newRow("in the bookmark bar") << "http://bar.test" << 1 << 1; // no slash: same page
        QTest::newRow("new page") << "http://new.test/" << 1 << 1;
        QTest::newRow("in the synced root, not offered") << "http://synced.test/" << 1 << 1;
    }
    void startsOnTheBookmarksFolder()
    {
        QFETCH(QString, url);
        QFETCH(int, folder);
        QFETCH(int, parent);
        if (folder == 0)
            folder = parent = tree_.barFolder;

        Kv_Popup_Addbkmk popup;
        // Left on another folder by an earlier use of the pop-up.
        selectFolder(&popup, tree_.otherFolder);
        starPressed(popup, QStringLiteral("Some page"), url);
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QCOMPARE(currentFolder(&popup), folder);
        QCOMPARE(titleEdit(&popup)->text(), QStringLiteral("Some page"));

        // A change made elsewhere while the pop-up is open keeps it on that folder.
        insert(2, record(QStringLiteral("folder"), QStringLiteral("Elsewhere")));
        emit store()->bookmarksChanged();
        QCOMPARE(currentFolder(&popup), folder);

        // Complete without a new choice files the bookmark in the folder shown: where it was, when offered.
        click(&popup, "button_complete");
        QVERIFY(!popup.isVisible());
        QList<int> ids;
        QVERIFY(store()->findIdsByUrl(url, ids));
        QCOMPARE(fileRecord(ids.first()).parentId, QString::number(parent));
    }

    void completeRenamesAndMovesFirstBookmark()
    {
        // Two bookmarks of one page: the first in tree order is the one edited.
        const int second = insert(2, record(QStringLiteral("url"), QStringLiteral("again"), QStringLiteral("http://sub.test/")));
        emit store()->bookmarksChanged();
        Kv_Popup_Addbkmk popup;
        starPressed(popup, QStringLiteral("sub link"), QStringLiteral("http://sub.test/"));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QCOMPARE(currentFolder(&popup), tree_.barFolder);
        QVERIFY(fixture::grab(&popup, QStringLiteral("addbkmk-popup")));

        titleEdit(&popup)->setText(QStringLiteral("Renamed page"));
        selectFolder(&popup, tree_.otherFolder);
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        QSignalSpy someone(&popup, &Kv_Popup_Addbkmk::someoneChanged);
        click(&popup, "button_complete");

        QVERIFY(!popup.isVisible());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(someone.count(), 0);
        QVERIFY(!fileRecord(tree_.subLink).found());
        QCOMPARE(fileChildren(tree_.otherFolder), QStringList{QStringLiteral("Renamed page")});
        QCOMPARE(fileRecord(second).node.value("name").toString(), QStringLiteral("again"));
        QCOMPARE(fileRecord(second).parentId, QStringLiteral("2"));
        // The list follows the store and still starts on the bookmark's (new) folder.
        QCOMPARE(currentFolder(&popup), tree_.otherFolder);
    }

    void completeRefusesEmptyTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("written");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks count as a title") << "   " << true;
    }
    void completeRefusesEmptyTitle()
    {
        QFETCH(QString, title);
        QFETCH(bool, written);

        Kv_Popup_Addbkmk popup;
        starPressed(popup, QStringLiteral("bar link"), QStringLiteral("http://bar.test/"));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        const QByteArray before = fileBytes();
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        titleEdit(&popup)->setText(title);
        click(&popup, "button_complete");

        QCOMPARE(popup.isVisible(), !written);
        QCOMPARE(changed.count(), written ? 1 : 0);
        if (written) {
            QList<int> ids;
            QVERIFY(store()->findIdsByUrl(QStringLiteral("http://bar.test/"), ids));
            QCOMPARE(fileRecord(ids.first()).node.value("name").toString(), title);
        } else {
            QCOMPARE(titleEdit(&popup)->placeholderText(), QStringLiteral("Title cant't be empty!"));
            QCOMPARE(fileBytes(), before);
        }
    }

    void deleteRemovesFirstBookmarkThenStarMakesAFreshOne()
    {
        Kv_Popup_Addbkmk popup;
        starPressed(popup, QStringLiteral("sub link"), QStringLiteral("http://sub.test/"));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        QSignalSpy someone(&popup, &Kv_Popup_Addbkmk::someoneChanged);
        click(&popup, "button_delete");

        QVERIFY(!popup.isVisible());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(someone.count(), 1);
        QVERIFY(!fileRecord(tree_.subLink).found());
        QCOMPARE(fileChildren(tree_.barFolder), QStringList{QStringLiteral("BarSub")});

        // The star again: a new bookmark at the end of the bar, and the list on the bar.
        starPressed(popup, QStringLiteral("sub link"), QStringLiteral("http://sub.test/"));
        QCOMPARE(currentFolder(&popup), 1);
        QCOMPARE(fileChildren(1).last(), QStringLiteral("sub link"));
    }

    void buttonsWithoutBookmarkOnlyHide_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("someoneChanged");
        QTest::newRow("complete") << "button_complete" << 0;
        QTest::newRow("delete") << "button_delete" << 1;
    }
    void buttonsWithoutBookmarkOnlyHide()
    {
        QFETCH(QString, button);
        QFETCH(int, someoneChanged);

        Kv_Popup_Addbkmk popup;
        starPressed(popup, QStringLiteral("gone"), QStringLiteral("http://gone.test/"));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        // Removed elsewhere while the pop-up was open.
        QList<int> ids;
        QVERIFY(store()->findIdsByUrl(QStringLiteral("http://gone.test/"), ids));
        store()->removeRecord(ids.first());
        emit store()->bookmarksChanged();
        const QByteArray before = fileBytes();
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        QSignalSpy someone(&popup, &Kv_Popup_Addbkmk::someoneChanged);
        click(&popup, button.toLatin1().constData());

        QVERIFY(!popup.isVisible());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(someone.count(), someoneChanged);
        QCOMPARE(fileBytes(), before);
    }

    // The folder list drops down in a window of its own, which takes the focus: the pop-up stays,
    // the folder is chosen with the pointer and Complete moves the bookmark there. A long title
    // shows from its start.
    void folderChosenFromTheOpenList()
    {
        Kv_Popup_Addbkmk popup;
        const QString title = QStringLiteral("bar link ") + QString(80, QLatin1Char('x'));
        starPressed(popup, title, QStringLiteral("http://bar.test/"));
        popup.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&popup));
        QComboBox* list = combo(&popup);
        list->showPopup();
        QWidget* dropDown = list->view()->window();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), dropDown->windowHandle(), 5000);
        QCoreApplication::processEvents();
        QVERIFY(popup.isVisible());
        const QModelIndex other = list->model()->index(list->findData(tree_.otherFolder), 0);
        list->view()->scrollTo(other);
        QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, list->view()->visualRect(other).center());
        QTRY_VERIFY(!dropDown->isVisible());
        QVERIFY(popup.isVisible());
        QCOMPARE(currentFolder(&popup), tree_.otherFolder);
        QCOMPARE(titleEdit(&popup)->cursorPosition(), 0);
        click(&popup, "button_complete");
        QCOMPARE(fileChildren(tree_.otherFolder), QStringList{title});
    }

    void closeHidesForReuse()
    {
        Kv_Popup_Addbkmk popup;
        starPressed(popup, QStringLiteral("bar link"), QStringLiteral("http://bar.test/"));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        const QByteArray before = fileBytes();
        QVERIFY(popup.close());
        QVERIFY(!popup.isVisible());
        QCOMPARE(fileBytes(), before);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QCOMPARE(currentFolder(&popup), 1);
    }
};

QTEST_MAIN(TestAddBkmkPopup)
#include "tst_addbkmkpopup.moc"
