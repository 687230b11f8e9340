// The package table's check boxes: the hit box of a row's image, the header's select-all box and how
// the two follow each other and the filters, and their sizes on high-DPI screens, driven by real
// mouse events under Xvfb.
#include "CheckBoxDelegate.h"
#include "PackagesManagerWidget.h"
#include "TableViewHeader.h"

#include <QComboBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

namespace {
void load(PackagesManagerWidget& widget)
{
    QJsonArray files;
    for (int type = 1; type <= 3; ++type)
        files.append(QJsonObject{{QStringLiteral("rbcode"), QString::number(type)},
                                 {QStringLiteral("name"), QStringLiteral("pkg")}, {QStringLiteral("type"), type}});
    widget.loadConfigInfoSuccess(QJsonObject{{QStringLiteral("files"), files}});
}

// Counts the releases and double-clicks a widget receives.
class ReleaseCounter : public QObject {
public:
    int count = 0;
    int doubleClicks = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::MouseButtonRelease ? 1 : 0;
        doubleClicks += event->type() == QEvent::MouseButtonDblClick ? 1 : 0;
        return false;
    }
};

bool checkedAt(PackagesManagerWidget& widget, int row)
{
    return widget.packageModel()->item(row, 0)->data(Qt::UserRole).toBool();
}
} // namespace

class TestPackagesCheck : public QObject {
    Q_OBJECT

private slots:
    // Offsets inside the 49 x 28 check cell; the 23-pixel box spans 13..35 across and 2..24 down.
    void hitBox_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("centre") << QPoint(25, 14) << true;
        QTest::newRow("top left corner") << QPoint(13, 2) << true;
        QTest::newRow("bottom right corner") << QPoint(35, 24) << true;
        QTest::newRow("left of it") << QPoint(12, 14) << false;
        QTest::newRow("right of it") << QPoint(36, 14) << false;
        QTest::newRow("above it") << QPoint(25, 1) << false;
        QTest::newRow("below it") << QPoint(25, 25) << false;
    }
    void hitBox()
    {
        QFETCH(QPoint, at);
        QFETCH(bool, toggles);
        PackagesManagerWidget widget;
        load(widget);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QSignalSpy selected(widget.checkDelegate(), &CheckBoxDelegate::selectPackage);
        const QRect cell = widget.tableView()->visualRect(widget.packageModel()->index(1, 0));
        QCOMPARE(cell.size(), QSize(49, 28));
        QTest::mouseClick(widget.tableView()->viewport(), Qt::LeftButton, {}, cell.topLeft() + at);
        QCOMPARE(checkedAt(widget, 1), toggles);
        QCOMPARE(selected.count(), toggles ? 1 : 0);
        QCOMPARE(widget.selectedLabel()->text(), QStringLiteral("selected packages:%1").arg(toggles ? 1 : 0));
        QCOMPARE(widget.batch(), toggles ? QStringList{QStringLiteral("2")} : QStringList());
    }

    // A double-click is a press and then a double-click event, and both toggle inside the box: the
    // box ends as it was, the selection follows each step. Elsewhere a double-click changes nothing
    // and opens no editor.
    void doubleClick_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QPoint>("at"); // offset in the cell
        QTest::addColumn<int>("toggles");
        QTest::newRow("inside the box") << 0 << QPoint(25, 14) << 2;
        QTest::newRow("beside the box") << 0 << QPoint(5, 14) << 0;
        QTest::newRow("on the name") << 1 << QPoint(20, 14) << 0;
    }
    void doubleClick()
    {
        QFETCH(int, column);
        QFETCH(QPoint, at);
        QFETCH(int, toggles);
        PackagesManagerWidget widget;
        load(widget);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QSignalSpy selected(widget.checkDelegate(), &CheckBoxDelegate::selectPackage);
        QSignalSpy selectAll(&widget, &PackagesManagerWidget::clickedModelIndex);
        QTableView* view = widget.tableView();
        const QRect cell = view->visualRect(widget.packageModel()->index(1, column));
        // A real double-click from the X server, so the events are the ones Qt makes of it.
        ReleaseCounter releases;
        view->viewport()->installEventFilter(&releases);
        const QPoint global = view->viewport()->mapToGlobal(cell.topLeft() + at);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                                    QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                    QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")}),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(releases.count, 2, 5000);
        QCOMPARE(releases.doubleClicks, 1);
        QCOMPARE(selected.count(), toggles);
        if (toggles == 2) {
            QCOMPARE(selected.at(0), (QVariantList{1, true}));
            QCOMPARE(selected.at(1), (QVariantList{1, false}));
            QCOMPARE(selectAll.count(), 1); // unchecking clears the header; checking one of three does not tick it
            QCOMPARE(selectAll.at(0).at(0).toBool(), false);
        }
        QCOMPARE(checkedAt(widget, 1), false);
        QVERIFY(widget.batch().isEmpty());
        QCOMPARE(widget.selectedLabel()->text(), QStringLiteral("selected packages:0"));
        QVERIFY(!view->viewport()->findChild<QLineEdit*>());
        QCOMPARE(widget.packageModel()->item(1, 1)->text(), QStringLiteral("pkg"));
        QVERIFY(!widget.header()->isChecked());

        // A single click after it still toggles: the double-click left nothing half done.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(widget.packageModel()->index(1, 0)).center());
        QCOMPARE(checkedAt(widget, 1), true);
        QCOMPARE(widget.selectedLabel()->text(), QStringLiteral("selected packages:1"));
    }

    // The header box checks only the rows shown; checking every shown row by hand ticks the header,
    // unticking one clears it.
    void selectAllFollowsFilters()
    {
        PackagesManagerWidget widget;
        load(widget);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        TableViewHeader* header = widget.header();
        QTRY_VERIFY_WITH_TIMEOUT(!header->checkBoxRect().isEmpty(), 5000);
        widget.typeFilter()->setCurrentIndex(2);
        QVERIFY(!header->isChecked());

        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, header->checkBoxRect().center());
        QVERIFY(header->isChecked());
        QCOMPARE(checkedAt(widget, 0), false);
        QCOMPARE(checkedAt(widget, 1), true);
        QCOMPARE(checkedAt(widget, 2), false);
        QCOMPARE(widget.selectedLabel()->text(), QStringLiteral("selected packages:1"));

        // All rows again: not all are checked.
        widget.typeFilter()->setCurrentIndex(0);
        QVERIFY(!header->isChecked());
        QTableView* view = widget.tableView();
        for (int row : {0, 2})
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              view->visualRect(widget.packageModel()->index(row, 0)).center());
        QVERIFY(header->isChecked());
        QCOMPARE(widget.batch().size(), 3);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(widget.packageModel()->index(0, 0)).center());
        QVERIFY(!header->isChecked());

        // Unticking the header clears the shown rows.
        widget.typeFilter()->setCurrentIndex(3);
        QVERIFY(header->isChecked());
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, header->checkBoxRect().center());
        QVERIFY(!header->isChecked());
        QCOMPARE(checkedAt(widget, 2), false);
        QCOMPARE(checkedAt(widget, 1), true);
        QCOMPARE(widget.selectedLabel()->text(), QStringLiteral("selected packages:1"));
    }

    // Sizes after a screen DPI change; a window DPI change sets only the filters' minimum widths.
    void dpi_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<double>("image");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("rowHeaderWidth");
        QTest::addColumn<int>("typeWidth");
        QTest::addColumn<int>("statusWidth");
        QTest::newRow("96") << 96 << 21.6 << 29 << 30 << 105 << 90;
        QTest::newRow("120") << 120 << 27.0 << 36 << 37 << 131 << 112;
        QTest::newRow("144 scales as 1.75") << 144 << 37.8 << 50 << 52 << 183 << 157;
        QTest::newRow("192") << 192 << 43.2 << 58 << 60 << 210 << 180;
    }
    void dpi()
    {
        QFETCH(int, dpi);
        QFETCH(double, image);
        QFETCH(int, row);
        QFETCH(int, rowHeaderWidth);
        QFETCH(int, typeWidth);
        QFETCH(int, statusWidth);
        PackagesManagerWidget widget;
        load(widget);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));

        PackagesManagerWidget fresh;
        fresh.onWindowScaleChanged(dpi, dpi);
        QCOMPARE(fresh.typeFilter()->minimumWidth(), typeWidth);
        QCOMPARE(fresh.statusFilter()->minimumWidth(), statusWidth);
        QCOMPARE(fresh.tableView()->verticalHeader()->defaultSectionSize(), 29);

        QSignalSpy resized(&widget, &PackagesManagerWidget::resizePixmapSize);
        widget.onScreenScaleChanged(dpi);
        QCOMPARE(resized.count(), 1);
        QVERIFY(qAbs(resized.at(0).at(0).toDouble() - image) < 1e-9);
        QTableView* view = widget.tableView();
        QCOMPARE(view->rowHeight(0), row);
        QCOMPARE(view->verticalHeader()->width(), rowHeaderWidth);
        QCOMPARE(widget.header()->minimumHeight(), row);
        QCOMPARE(widget.typeFilter()->width(), typeWidth);
        QCOMPARE(widget.statusFilter()->width(), statusWidth);

        // The row's hit box grows with the image: its edge pixels toggle, the next ones out do not.
        const QRect box = CheckBoxDelegate::hitBox(view->visualRect(widget.packageModel()->index(0, 0)), image);
        QCOMPARE(box.width(), static_cast<int>(image));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.topLeft() - QPoint(1, 0));
        QCOMPARE(checkedAt(widget, 0), false);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.bottomRight());
        QCOMPARE(checkedAt(widget, 0), true);
    }
};

QTEST_MAIN(TestPackagesCheck)
#include "tst_packagescheck.moc"
