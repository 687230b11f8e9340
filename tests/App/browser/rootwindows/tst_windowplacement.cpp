// Where windows go on their screen: one table per placement rule, with the screens' available
// areas given, so no display is needed.

#include "WindowPlacement.h"

#include <QtTest>

// Checks the rectangles WindowPlacement computes against fixed numbers. Qt Test runs each slot
// once per row of the function with the same name plus _data, and the slot fetches the row's
// inputs and expected rectangle by column name. The defaults slot has no rows and compares
// directly. Nothing is shared between the tests, so their order does not matter.
class TestWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void initial_data();
    void initial();
    void appMode_data();
    void appMode();
    void restored_data();
    void restored();
    void defaults();
};

void TestWindowPlacement::initial_data()
{
    QTest::addColumn<QRect>("requested");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("placed");
    const QRect primary(0, 0, 1920, 1040);
    const QRect second(1920, 0, 1920, 1040);
    // A missing size becomes 60% of the area: 1152 x 624. QRect's centre rounds down to (959,
    // 519), so x is 959 - 576 = 383, not 384.
    QTest::newRow("no size, centred") << QRect(-1, -1, 0, 0) << primary << QRect(383, 207, 1152, 624);
    // The position counts from the area's corner, so x is 1920 + 10. Only the oversized width is
    // cut, to 75% of 1920 = 1440.
    QTest::newRow("too wide, relative to a second screen") << QRect(10, 20, 5000, 300) << second
                                                           << QRect(1930, 20, 1440, 300);
    QTest::newRow("centred on the second screen") << QRect(-1, -1, 800, 600) << second << QRect(2479, 219, 800, 600);
    // Each axis is handled alone: -1 centres x (299 - 225 = 74) while y stays 5.
    QTest::newRow("too wide, centred, y kept") << QRect(-1, 5, 800, 300) << QRect(0, 0, 600, 400)
                                            << QRect(74, 5, 450, 300);
}

void TestWindowPlacement::initial()
{
    // QFETCH finds columns by variable name and type, so rename both together.
    QFETCH(QRect, requested);
    QFETCH(QRect, area);
    QFETCH(QRect, placed);
    QCOMPARE(WindowPlacement::initialPlacement(requested, area), placed);
}

void TestWindowPlacement::appMode_data()
{
    QTest::addColumn<QSize>("configured");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("placed");
    QTest::newRow("no size") << QSize(0, 0) << QRect(0, 0, 1920, 1040) << QRect(383, 207, 1152, 624);
    QTest::newRow("fits") << QSize(800, 600) << QRect(0, 0, 1920, 1040) << QRect(559, 219, 800, 600);
    // One oversized side discards both: the fitting width of 800 also gives way to the 60% size.
    QTest::newRow("too high") << QSize(800, 2000) << QRect(0, 0, 1920, 1040) << QRect(383, 207, 1152, 624);
    QTest::newRow("second screen") << QSize(800, 600) << QRect(1920, 0, 1920, 1040) << QRect(2479, 219, 800, 600);
}

void TestWindowPlacement::appMode()
{
    QFETCH(QSize, configured);
    QFETCH(QRect, area);
    QFETCH(QRect, placed);
    QCOMPARE(WindowPlacement::appModePlacement(configured, area), placed);
}

void TestWindowPlacement::restored_data()
{
    QTest::addColumn<QRect>("restored");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("placed");
    const QRect primary(0, 0, 1920, 1040);
    const QRect second(1920, 0, 1920, 1040);
    QTest::newRow("fits") << QRect(100, 100, 800, 600) << primary << QRect(100, 100, 800, 600);
    QTest::newRow("cut at the right edge") << QRect(1500, 100, 800, 600) << primary << QRect(1500, 100, 420, 600);
    // Unlike a window cut at an edge, one wider than the area gets 70% of it in both directions,
    // 1344 x 728.
    QTest::newRow("too large") << QRect(0, 0, 3000, 600) << primary << QRect(0, 0, 1344, 728);
    // On a second screen the window keeps its size (the area's own right edge counts).
    QTest::newRow("second screen keeps its size") << QRect(2000, 100, 1000, 700) << second
                                                  << QRect(2000, 100, 1000, 700);
    // The right edge is 1920 + 1920 = 3840, leaving 340 from x 3500.
    QTest::newRow("second screen, cut at its edge") << QRect(3500, 100, 800, 600) << second
                                                    << QRect(3500, 100, 340, 600);
    // Moving in changes the position only; the size stays 800 x 600.
    QTest::newRow("left of the area moves in") << QRect(1800, -20, 800, 600) << second << QRect(1920, 0, 800, 600);
}

void TestWindowPlacement::restored()
{
    QFETCH(QRect, restored);
    QFETCH(QRect, area);
    QFETCH(QRect, placed);
    QCOMPARE(WindowPlacement::clampRestored(restored, area), placed);
}

void TestWindowPlacement::defaults()
{
    QCOMPARE(WindowPlacement::defaultPlacement(QRect(0, 0, 1920, 1040)), QRect(287, 155, 1344, 728));
    QCOMPARE(WindowPlacement::cascadePlacement(QRect(100, 100, 640, 480)), QRect(122, 130, 640, 480));
    // Halves go away from zero on both sides; adding 0.5 and flooring would give -2 here.
    QCOMPARE(WindowPlacement::roundHalfAway(-2.5), -3);
    QCOMPARE(WindowPlacement::roundHalfAway(2.5), 3);
}

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
