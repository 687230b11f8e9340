// The selector's box: hit tests by corner and by side (anchors win over borders), and moves that
// stop at the range's edges.

#include "DisplayInfo.h"
#include "Resizer.h"

#include <QtTest>

// Checks three things about a Resizer: how it keeps its corners, what it answers for a point, and
// where a move ends. Each table row builds its own box, so no state passes from one row to the
// next. This declaration lets PointPosition travel as a column of the hit test table.
Q_DECLARE_METATYPE(PointPosition)

class TestResizer : public QObject {
    Q_OBJECT

private slots:
    // A new box takes its range from DisplayInfo::maxSize(), so the instance is brought up before
    // the first box.
    void initTestCase() { DisplayInfo::instance(); }

    // The corners are inclusive pixels: x2 = 10 + 100 - 1 = 109 and y2 = 20 + 50 - 1 = 69. Code
    // that treats x2 as one past the end would be off by one.
    void construction()
    {
        const Resizer box(QRect(10, 20, 100, 50));
        QCOMPARE(box.x1, 10);
        QCOMPARE(box.y1, 20);
        QCOMPARE(box.x2, 109);
        QCOMPARE(box.y2, 69);
        QCOMPARE(box.borderWidth, 5);
        QCOMPARE(box.rotate, false);
        QCOMPARE(box.range, QRect(QPoint(0, 0), DisplayInfo::maxSize()));
        // rect() gives the same normalised box when the corners come in the opposite order.
        const Resizer swapped(109, 69, 10, 20);
        QCOMPARE(swapped.rect(), QRect(10, 20, 100, 50));
    }

    // Each point has two expected answers. The absolute one names the stored coordinate that was
    // hit (x1, x2, y1, y2), the relative one the side as seen on the screen. They agree in meaning
    // until the corners are swapped.
    void hitTests_data()
    {
        QTest::addColumn<bool>("swapped");
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<PointPosition>("absolute");
        QTest::addColumn<PointPosition>("relative");
        // The box (10, 20)-(109, 69): 100 x 50, middle (59, 44).
        QTest::newRow("x1 middle") << false << false << QPoint(10, 44) << X1_ANCHOR << LEFT_ANCHOR;
        QTest::newRow("x2 middle") << false << false << QPoint(109, 44) << X2_ANCHOR << RIGHT_ANCHOR;
        QTest::newRow("y1 middle") << false << false << QPoint(59, 20) << Y1_ANCHOR << TOP_ANCHOR;
        QTest::newRow("y2 middle") << false << false << QPoint(59, 69) << Y2_ANCHOR << BOTTOM_ANCHOR;
        QTest::newRow("x1y1") << false << false << QPoint(10, 20) << X1Y1_ANCHOR << TOP_LEFT_ANCHOR;
        QTest::newRow("x2y1") << false << false << QPoint(109, 20) << X2Y1_ANCHOR << TOP_RIGHT_ANCHOR;
        QTest::newRow("x1y2") << false << false << QPoint(10, 69) << X1Y2_ANCHOR << BOTTOM_LEFT_ANCHOR;
        QTest::newRow("x2y2") << false << false << QPoint(109, 69) << X2Y2_ANCHOR << BOTTOM_RIGHT_ANCHOR;
        // An anchor is 5 x 5 pixels around its centre, so the one at (10, 20) covers x 8 to 12 and
        // y 18 to 22; this is its outermost pixel.
        QTest::newRow("corner anchor's outer edge") << false << false << QPoint(8, 18) << X1Y1_ANCHOR
                                                    << TOP_LEFT_ANCHOR;
        // The point lies both in the left band, x 8 to 12, and in the middle anchor, y 42 to 46.
        // The anchor has to be tested first.
        QTest::newRow("anchor before border") << false << false << QPoint(12, 46) << X1_ANCHOR << LEFT_ANCHOR;
        // A border width of 5 reaches two pixels to either side of the line: 18 to 22 around y1 =
        // 20. The next three rows do the same for y 67 to 71, x 8 to 12 and x 107 to 111.
        QTest::newRow("y1 border") << false << false << QPoint(30, 22) << Y1_BORDER << TOP_BORDER;
        QTest::newRow("y2 border") << false << false << QPoint(30, 67) << Y2_BORDER << BOTTOM_BORDER;
        QTest::newRow("x1 border") << false << false << QPoint(8, 30) << X1_BORDER << LEFT_BORDER;
        QTest::newRow("x2 border") << false << false << QPoint(111, 60) << X2_BORDER << RIGHT_BORDER;
        QTest::newRow("inside") << false << false << QPoint(50, 40) << INSIDE << INSIDE;
        // One pixel left of the band that begins at x 8.
        QTest::newRow("just outside the band") << false << false << QPoint(7, 30) << OUTSIDE << OUTSIDE;
        QTest::newRow("outside") << false << false << QPoint(300, 300) << OUTSIDE << OUTSIDE;
        QTest::newRow("rotate handle off") << false << false << QPoint(59, 10) << OUTSIDE << OUTSIDE;
        // Six pixels above the top side and so beyond its band: only the rotate handle can answer
        // here, and only when rotate is set.
        QTest::newRow("rotate handle on") << false << true << QPoint(63, 14) << ROTATE_ANCHOR << ROTATE_ANCHOR;
        // Corners given the other way round: absolute codes follow them, relative ones the sides.
        QTest::newRow("swapped left middle") << true << false << QPoint(10, 44) << X2_ANCHOR << LEFT_ANCHOR;
        QTest::newRow("swapped top left") << true << false << QPoint(10, 20) << X2Y2_ANCHOR << TOP_LEFT_ANCHOR;
        QTest::newRow("swapped top border") << true << false << QPoint(30, 21) << Y2_BORDER << TOP_BORDER;
        QTest::newRow("swapped right border") << true << false << QPoint(108, 30) << X1_BORDER << RIGHT_BORDER;
    }

    void hitTests()
    {
        QFETCH(bool, swapped);
        QFETCH(bool, rotate);
        QFETCH(QPoint, point);
        QFETCH(PointPosition, absolute);
        QFETCH(PointPosition, relative);
        Resizer box = swapped ? Resizer(109, 69, 10, 20) : Resizer(10, 20, 109, 69);
        box.rotate = rotate;
        QCOMPARE(box.absolutePos(point), absolute);
        QCOMPARE(box.relativePos(point), relative);
        // contains() knows nothing of bands or anchors: (8, 18) hits the corner anchor and still
        // lies outside the rectangle.
        QCOMPARE(box.contains(point), QRect(10, 20, 100, 50).contains(point));
    }

    // The order of the anchors is left open; only their number and places count. The one centred
    // on (59, 20) covers x 57 to 61 and y 18 to 22.
    void anchors()
    {
        const Resizer box(10, 20, 109, 69);
        const QVector<QRect> anchors = box.anchors();
        QCOMPARE(anchors.size(), 8);
        for (const QPoint &centre : {QPoint(10, 20), QPoint(10, 69), QPoint(109, 20), QPoint(109, 69),
                                     QPoint(10, 44), QPoint(109, 44), QPoint(59, 20), QPoint(59, 69)})
            QVERIFY(anchors.contains(QRect(centre - QPoint(2, 2), QSize(5, 5))));
    }

    // Whatever the delta, the size stays and the position is clamped. The largest left is 200 -
    // 100 = 100 and the largest top 100 - 50 = 50.
    void moves_data()
    {
        QTest::addColumn<QRect>("start");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QRect>("end");
        // Range (0, 0, 200, 100): the box may reach x 199 and y 99.
        QTest::newRow("inside") << QRect(10, 20, 100, 50) << QPoint(5, -5) << QRect(15, 15, 100, 50);
        QTest::newRow("stops at the left") << QRect(10, 20, 100, 50) << QPoint(-50, 0) << QRect(0, 20, 100, 50);
        // Unclamped this would put the left side at 510; it ends at 100, with the right side on x
        // 199.
        QTest::newRow("stops at the right") << QRect(10, 20, 100, 50) << QPoint(500, 0) << QRect(100, 20, 100, 50);
        QTest::newRow("stops at the top") << QRect(10, 20, 100, 50) << QPoint(0, -100) << QRect(10, 0, 100, 50);
        QTest::newRow("stops at the bottom") << QRect(10, 20, 100, 50) << QPoint(0, 100) << QRect(10, 50, 100, 50);
        // The box starts outside the range, from x 150 to 249. Even a move further out brings it
        // back inside.
        QTest::newRow("beyond the right is pulled back") << QRect(150, 20, 100, 50) << QPoint(5, 0)
                                                         << QRect(100, 20, 100, 50);
        QTest::newRow("beyond the bottom is pulled back") << QRect(10, 80, 100, 50) << QPoint(0, 1)
                                                          << QRect(10, 50, 100, 50);
    }

    void moves()
    {
        QFETCH(QRect, start);
        QFETCH(QPoint, delta);
        QFETCH(QRect, end);
        Resizer box(start);
        // Replaces the default range, which would be the size of the desktop and would make the
        // expected edges depend on the screen.
        box.range = QRect(0, 0, 200, 100);
        box.move(delta.x(), delta.y());
        QCOMPARE(box.rect(), end);
    }
};

QTEST_MAIN(TestResizer)
#include "tst_resizer.moc"
