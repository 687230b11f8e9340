// A menu with the custom icon style paints its entries' icons at the size the style was made with.
#include "Kv_MenuCustomIconStyle.h"

#include <QMenu>
#include <QPainter>
#include <QtTest>

// Pops up a menu with one solid red icon, grabs it as an image and measures the height of the red
// area. The source pixmap is 64 pixels square, larger than either size tested, so the expected
// height comes out only if the icon is scaled down to the style's size.
class TestMenuIconStyle : public QObject {
    Q_OBJECT

private slots:
    void paintsIconsAtItsSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("18") << 18;
        QTest::newRow("22") << 22;
    }
    void paintsIconsAtItsSize()
    {
        QFETCH(int, size);
        QPixmap red(64, 64);
        red.fill(Qt::red);
        QMenu menu;
        Kv_MenuCustomIconStyle style(size);
        menu.setStyle(&style);
        menu.addAction(QIcon(red), QStringLiteral("Entry"));
        menu.popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        const QImage shot = menu.grab().toImage();
        // -1 means that no red has been found yet; top is set once and bottom moves down with each
        // further red row.
        int top = -1, bottom = -1;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if (shot.pixelColor(x, y) == QColor(Qt::red)) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                    // One red pixel is enough to count the row.
                    break;
                }
            }
        }
        QVERIFY(top >= 0);
        // Both ends count: rows 8 to 25 give 18. At a device ratio of 2 the icon covers 36 rows,
        // which are divided back to 18.
        QCOMPARE(int((bottom - top + 1) / shot.devicePixelRatio()), size);
        QCOMPARE(style.pixelMetric(QStyle::PM_MenuBarItemSpacing), 1);
    }
};

QTEST_MAIN(TestMenuIconStyle)
#include "tst_menuiconstyle.moc"
