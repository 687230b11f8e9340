// The address bar and its drop-down in a real window under a window manager: matches and heights,
// placement under the bar, keys, focus by mouse and keyboard, activation, and the rows' icons.
#include "AddressBarCompleter.h"
#include "FaviconManager.h"
#include "KvUiSupport.h"
#include "Kv_Control_AddressBar.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {
QStringList numbered(const QString& prefix, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("%1%2").arg(prefix).arg(i, 2, 10, QLatin1Char('0'));
    return list;
}
} // namespace

class TestAddressBar : public QObject {
    Q_OBJECT

private:
    struct Host {
        QWidget window;
        Kv_Control_AddressBar* bar;
        QLineEdit* other;
        explicit Host(const QStringList& records)
        {
            auto* layout = new QVBoxLayout(&window);
            bar = new Kv_Control_AddressBar(false, records, &window);
            other = new QLineEdit(&window);
            layout->addWidget(other);
            layout->addWidget(bar);
            layout->addStretch();
            window.resize(600, 300);
            window.move(100, 100);
            window.show();
            window.activateWindow();
        }
    };
    // Types text as the user does: each character through the line edit's own key handling.
    static void type(Kv_Control_AddressBar* bar, const QString& text)
    {
        bar->lineEdit()->setFocus();
        QTest::keyClicks(bar->lineEdit(), text);
    }

private slots:
    void completes_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("matches");
        QTest::addColumn<int>("height");
        const QStringList others = {"http://other.test/", "Http://a.test/upper"};
        QTest::newRow("3") << numbered("http://a.test/", 3) + others << "http://a" << 3 << 190;
        QTest::newRow("7") << others + numbered("http://a.test/", 7) << "http://a" << 7 << 250;
        QTest::newRow("12") << numbered("http://a.test/", 12) + others << "http://a" << 12 << 280;
        QTest::newRow("case-sensitive") << others << "http://A" << 0 << 0;
        QTest::newRow("upper-case record") << others << "Http" << 1 << 190;
    }
    void completes()
    {
        QFETCH(QStringList, records);
        QFETCH(QString, typed);
        QFETCH(int, matches);
        QFETCH(int, height);
        Host host(records);
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        type(host.bar, typed);
        AddressBarCompleter* dropDown = host.bar->completer();
        QCOMPARE(host.bar->completerRowCount(), matches);
        QCOMPARE(host.bar->text(), typed);
        if (!matches) {
            QVERIFY(dropDown->isHidden());
            return;
        }
        QTRY_VERIFY(dropDown->isVisible());
        QCOMPARE(dropDown->height(), height);
        // Rows are made as the list is scrolled to them: all of them once asked for.
        dropDown->model()->fetchUpTo(matches - 1);
        QCOMPARE(dropDown->model()->rowCount(), matches);
        for (int row = 0; row < matches; ++row)
            QVERIFY(dropDown->model()->index(row, 0).data().toString().startsWith(typed));
        // The white frame lies exactly under the bar, as wide as it.
        auto* frame = dropDown->findChild<QFrame*>(QStringLiteral("CompleterShadow"));
        QVERIFY(frame);
        QCOMPARE(frame->mapToGlobal(QPoint(0, 0)), host.bar->mapToGlobal(QPoint(0, host.bar->height())));
        QCOMPARE(frame->width(), host.bar->width());
        // Without a compositing manager no transparent margin is left around the frame (it would
        // show black).
        if (!KvUi::translucencyAvailable())
            QCOMPARE(frame->geometry(), dropDown->rect());
        // Showing it took no activation from the window.
        QVERIFY(host.window.isActiveWindow());
        QVERIFY(!dropDown->isActiveWindow());
        QCOMPARE(QApplication::activeWindow(), &host.window);

        // Clearing the text hides it and drops the rows.
        host.bar->lineEdit()->selectAll();
        QTest::keyClick(host.bar->lineEdit(), Qt::Key_Backspace);
        QVERIFY(dropDown->isHidden());
        QCOMPARE(host.bar->completerRowCount(), 0);
    }

    void keysWrapAndEscapeKeepsText()
    {
        Host host({"http://k.test/1", "http://k.test/2", "http://k.test/3"});
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        type(host.bar, "http://k");
        QTRY_VERIFY(host.bar->completer()->isVisible());
        QLineEdit* edit = host.bar->lineEdit();
        QTest::keyClick(edit, Qt::Key_Up);
        QCOMPARE(host.bar->text(), QStringLiteral("http://k.test/3"));
        QTest::keyClick(edit, Qt::Key_Down);
        QCOMPARE(host.bar->text(), QStringLiteral("http://k.test/1"));
        QTest::keyClick(edit, Qt::Key_Up);
        QCOMPARE(host.bar->text(), QStringLiteral("http://k.test/3"));
        QTest::keyClick(edit, Qt::Key_Up);
        QCOMPARE(host.bar->text(), QStringLiteral("http://k.test/2"));
        QTest::keyClick(edit, Qt::Key_Down);
        QCOMPARE(host.bar->text(), QStringLiteral("http://k.test/3"));
        QTest::keyClick(edit, Qt::Key_Down);
        QCOMPARE(host.bar->text(), QStringLiteral("http://k.test/1"));
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(host.bar->completer()->isHidden());
        QCOMPARE(host.bar->text(), QStringLiteral("http://k.test/1"));
    }

    // The rows stand in the order the texts were entered, not in the order of the texts, whether
    // few or most of the history match.
    void rowsInEntryOrder_data()
    {
        QTest::addColumn<QStringList>("records");
        const QStringList entered = {"http://o.test/b", "http://o.test/a", "http://o.test/c"};
        QTest::newRow("most match") << entered + QStringList{"http://x.test/"};
        QTest::newRow("few match") << entered + numbered("http://x.test/", 40);
    }
    void rowsInEntryOrder()
    {
        QFETCH(QStringList, records);
        Host host(records);
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        type(host.bar, "http://o");
        QCOMPARE(host.bar->completerRowCount(), 3);
        AddressMatchModel* model = host.bar->completer()->model();
        for (int row = 0; row < 3; ++row)
            QCOMPARE(model->index(row, 0).data().toString(), records.at(row));
    }

    // A keystroke that leaves the same match keeps the rows as they are, but not the row chosen
    // before it: Return then keeps what was typed.
    void sameMatchesKeepRowsButNotTheChoice()
    {
        Host host({"http://same.test/one", "http://other.test/"});
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        type(host.bar, "http://s");
        AddressBarCompleter* dropDown = host.bar->completer();
        QTRY_VERIFY(dropDown->isVisible());
        QLineEdit* edit = host.bar->lineEdit();
        QTest::keyClick(edit, Qt::Key_Down);
        QCOMPARE(host.bar->text(), QStringLiteral("http://same.test/one"));
        QSignalSpy reset(dropDown->model(), &QAbstractItemModel::modelReset);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(host.bar->text(), QStringLiteral("http://same.test/on"));
        QCOMPARE(reset.count(), 0);
        QCOMPARE(host.bar->completerRowCount(), 1);
        QVERIFY(dropDown->isVisible());
        QVERIFY(!dropDown->listView()->currentIndex().isValid());
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(host.bar->text(), QStringLiteral("http://same.test/on"));
        // Other matches replace the rows.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("http://o"));
        QVERIFY(reset.count() > 0);
        QCOMPARE(dropDown->model()->index(0, 0).data().toString(), QStringLiteral("http://other.test/"));
    }

    // A prefix that matches a large history: the drop-down shows at once with the first rows made,
    // the rest are made as the list is scrolled, and the keys still reach every match.
    void manyMatchesAreMadeAsTheyAreSeen()
    {
        const QStringList records = numbered("http://many.test/", 5000);
        Host host(records);
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        type(host.bar, "http://many");
        AddressBarCompleter* dropDown = host.bar->completer();
        QTRY_VERIFY(dropDown->isVisible());
        QCOMPARE(host.bar->completerRowCount(), 5000);
        const int made = dropDown->model()->rowCount();
        QVERIFY(made > 0 && made < 5000);
        dropDown->listView()->scrollToBottom();
        QTRY_VERIFY(dropDown->model()->rowCount() > made);
        // Up from no row goes to the last match, Down from it back to the first.
        QLineEdit* edit = host.bar->lineEdit();
        QTest::keyClick(edit, Qt::Key_Up);
        QCOMPARE(host.bar->text(), records.last());
        QTest::keyClick(edit, Qt::Key_Down);
        QCOMPARE(host.bar->text(), records.first());
    }

    void lineBreaksStrippedFromRowsAndChoice()
    {
        Host host({"http://br.test/a\r\nb\n"});
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QSignalSpy returned(host.bar, &Kv_Control_AddressBar::returnPressed);
        type(host.bar, "http://br");
        QTRY_VERIFY(host.bar->completer()->isVisible());
        QListView* list = host.bar->completer()->listView();
        QCOMPARE(host.bar->completer()->model()->index(0, 0).data().toString(), QStringLiteral("http://br.test/ab"));
        const QRect rowRect = list->visualRect(host.bar->completer()->model()->index(0, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect.center());
        QCOMPARE(returned.count(), 1);
        QCOMPARE(host.bar->text(), QStringLiteral("http://br.test/ab"));
        QVERIFY(host.bar->completer()->isHidden());
    }

    void mouseFocusSelectsAllOtherFocusDoesNot()
    {
        Host host({});
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        host.bar->setText(QStringLiteral("http://select.test/"));
        host.other->setFocus();
        // A focus given by the program (the home page's empty address) selects nothing.
        host.bar->lineEdit()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(host.bar->lineEdit()->hasFocus());
        QTest::qWait(0); // lets a posted select-all run, were there one
        QVERIFY(!host.bar->lineEdit()->hasSelectedText());

        host.other->setFocus();
        QTest::mouseClick(host.bar->lineEdit(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTRY_COMPARE(host.bar->lineEdit()->selectedText(), QStringLiteral("http://select.test/"));
    }

    void followsMovedWindowAndHidesOnDeactivation()
    {
        Host host(numbered("http://m.test/", 4));
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        type(host.bar, "http://m");
        AddressBarCompleter* dropDown = host.bar->completer();
        QTRY_VERIFY(dropDown->isVisible());
        const QPoint before = host.bar->mapToGlobal(QPoint(0, 0));
        host.window.move(host.window.pos() + QPoint(40, 30));
        QTRY_VERIFY(host.bar->mapToGlobal(QPoint(0, 0)) != before);
        host.bar->updateCompleterPos();
        auto* frame = dropDown->findChild<QFrame*>(QStringLiteral("CompleterShadow"));
        QTRY_COMPARE(frame->mapToGlobal(QPoint(0, 0)), host.bar->mapToGlobal(QPoint(0, host.bar->height())));

        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY(dropDown->isHidden());
    }

    void rowPaintsItsSiteIcon()
    {
        QTemporaryDir dir;
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        const QString iconFile = dir.filePath(QStringLiteral("red.png"));
        QVERIFY(red.save(iconFile));
        FaviconManager::instance()->setFavicon(QStringLiteral("http://icon.test/"), iconFile);
        Host host({"http://icon.test/page", "http://noicon.test/page"});
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        type(host.bar, "http://");
        QTRY_VERIFY(host.bar->completer()->isVisible());
        AddressMatchModel* model = host.bar->completer()->model();
        QCOMPARE(model->index(0, 0).data(AddressBarCompleter::IconPathRole).toString(), iconFile);
        QCOMPARE(model->index(1, 0).data(AddressBarCompleter::IconPathRole).toString(), QString());
        QListView* list = host.bar->completer()->listView();
        const QRect first = list->visualRect(model->index(0, 0));
        const QRect second = list->visualRect(model->index(1, 0));
        // The view lays its rows out after a moment; grabbed until they show.
        auto at = [&](const QRect& row) {
            const QImage shot = list->viewport()->grab().toImage();
            return shot.pixelColor(QPoint(row.left() + 12, row.top() + 16) * shot.devicePixelRatio());
        };
        QTRY_COMPARE(at(first), QColor(Qt::red));
        QVERIFY(at(second) != QColor(Qt::red));
    }
};

QTEST_MAIN(TestAddressBar)
#include "tst_addressbar.moc"
