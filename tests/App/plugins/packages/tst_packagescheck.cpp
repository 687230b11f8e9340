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
