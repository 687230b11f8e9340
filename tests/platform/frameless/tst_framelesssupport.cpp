// The frameless layer's rules without a window system: which edge or corner a point hits, the
// border metrics with and without a window property, and the geometry of a resize done by hand.

#include "FramelessSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtTest>

using namespace kv::frameless;

// Feeds plain numbers into the layer's calculations and compares the results, mostly from data
// tables, so the rules for edges, sizes and scaling can be checked without dragging a real window.
// Only metricOfAWindow() creates a QWindow, to see that the screen's scale and the window's
// properties reach the same calculation. The tables hold enum values as int, which QtTest can
// store and print without registering a type.
class TestFramelessSupport : public QObject {
    Q_OBJECT
private slots:
    void hitTestTable_data();
    void hitTestTable();
    void metricFromParts_data();
    void metricFromParts();
    void metricOfAWindow();
    void manualResizeKeepsLimits_data();
    void manualResizeKeepsLimits();
};

// The strips are 5 pixels wide inside the window: left is x 100 to 104, right 495 to 499, top y
// 100 to 104, bottom 395 to 399. The rows sit on both sides of these limits, where an error of one
// pixel would show.
void TestFramelessSupport::hitTestTable_data()
{
    // Window (100, 100) to (500, 400), one past the last pixel; border 5.
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("hResizable");
    QTest::addColumn<bool>("vResizable");
    QTest::addColumn<int>("hit");

    QTest::newRow("left edge") << QPoint(100, 250) << true << true << int(HitLeft);
    QTest::newRow("left edge, last pixel of the strip") << QPoint(104, 250) << true << true << int(HitLeft);
    QTest::newRow("just inside the border") << QPoint(105, 250) << true << true << int(HitNone);
    // The strip begins at 500 - 5 = 495, which still belongs to it, while on the left 100 + 5 =
    // 105 no longer does.
    QTest::newRow("right edge, first pixel") << QPoint(495, 250) << true << true << int(HitRight);
    QTest::newRow("right edge, one past the window") << QPoint(500, 250) << true << true << int(HitNone);
    QTest::newRow("top edge") << QPoint(300, 100) << true << true << int(HitTop);
    QTest::newRow("bottom edge") << QPoint(300, 399) << true << true << int(HitBottom);
    QTest::newRow("bottom, one past the window") << QPoint(300, 400) << true << true << int(HitNone);
    // Exactly on top + b: neither the side (open interval) nor the top strip (half-open): a corner.
    QTest::newRow("left at top + b is the corner's row") << QPoint(100, 105) << true << true << int(HitNone);
    QTest::newRow("left at top + b - 1 is the corner") << QPoint(100, 104) << true << true << int(HitTopLeft);
    // The counterpart at the lower end gives a corner: 400 - 5 = 395 is the first row of the
    // bottom strip. The two ends are therefore not symmetrical.
    QTest::newRow("left at bottom - b") << QPoint(100, 395) << true << true << int(HitBottomLeft);
    // The same gap along the top: x = 105 is past the corner, which ends at 104, and the top edge
    // begins only after 105.
    QTest::newRow("top at left + b") << QPoint(105, 100) << true << true << int(HitNone);
    QTest::newRow("top-left corner") << QPoint(100, 100) << true << true << int(HitTopLeft);
    QTest::newRow("top-right corner") << QPoint(499, 100) << true << true << int(HitTopRight);
    QTest::newRow("bottom-left corner") << QPoint(100, 399) << true << true << int(HitBottomLeft);
    QTest::newRow("bottom-right corner") << QPoint(499, 399) << true << true << int(HitBottomRight);
    // x = 500 is outside the window, so the matching y does not make it a corner.
    QTest::newRow("corner end is open") << QPoint(500, 399) << true << true << int(HitNone);
    // Equal minimum and maximum width: no side or corner, top and bottom still.
    QTest::newRow("fixed width: left") << QPoint(100, 250) << false << true << int(HitNone);
    QTest::newRow("fixed width: right") << QPoint(497, 250) << false << true << int(HitNone);
    // A corner changes both sizes, so it needs both directions to be resizable. It does not fall
    // back to the top edge here, although the height could change.
    QTest::newRow("fixed width: corner") << QPoint(100, 100) << false << true << int(HitNone);
    QTest::newRow("fixed width: top") << QPoint(300, 102) << false << true << int(HitTop);
    QTest::newRow("fixed width: bottom") << QPoint(300, 398) << false << true << int(HitBottom);
    QTest::newRow("fixed height: top") << QPoint(300, 102) << true << false << int(HitNone);
    // The mirror case: with a fixed height the sides still answer, but top and bottom do not.
    QTest::newRow("fixed height: left") << QPoint(101, 250) << true << false << int(HitLeft);
    QTest::newRow("fixed size: nothing") << QPoint(100, 100) << false << false << int(HitNone);
}

void TestFramelessSupport::hitTestTable()
{
    QFETCH(QPoint, pos);
    QFETCH(bool, hResizable);
    QFETCH(bool, vResizable);
    QFETCH(int, hit);
    QCOMPARE(hitTest(100, 100, 500, 400, pos, 5, hResizable, vResizable), hit);
    // A QRect's right() and bottom() are the last pixel: the same window, the same answer.
    QCOMPARE(hitTest(QRect(100, 100, 400, 300), pos, 5, hResizable, vResizable), hit);
}

// The value is looked for in a fixed order: a window property unless the system is forced, then
// the system value, then a built-in default of 8 for the border width and 23 for the title bar.
// The sources differ in scale: properties and defaults are unscaled, system values already scaled.
void TestFramelessSupport::metricFromParts_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("property");
    QTest::addColumn<int>("systemValue");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("dpiAware");
    QTest::addColumn<bool>("forceSystem");
    QTest::addColumn<double>("expected");

    QTest::newRow("width default, 100%") << 0 << 0 << 0 << 1.0 << true << false << 8.0;
    QTest::newRow("width default, 150%, dpi aware") << 0 << 0 << 0 << 1.5 << true << false << 12.0;
    QTest::newRow("width default, 150%, not dpi aware") << 0 << 0 << 0 << 1.5 << false << false << 8.0;
    // 23 × 1.25 = 28.75, rounded to 29, so the result is a whole number of pixels.
    QTest::newRow("title default, 125%, dpi aware") << 2 << 0 << 0 << 1.25 << true << false << 29.0;
    QTest::newRow("title default, 125%, not aware") << 2 << 0 << 0 << 1.25 << false << false << 23.0;
    // The property is multiplied for a caller that is DPI aware: 6 × 1.5 = 9. Without awareness
    // the 6 stays as it is.
    QTest::newRow("property, dpi aware") << 1 << 6 << 0 << 1.5 << true << false << 9.0;
    QTest::newRow("property, not dpi aware") << 1 << 6 << 0 << 1.5 << false << false << 6.0;
    // Forcing the system skips the property of 6. With no system value either, the default
    // applies: 8 × 1.5 = 12.
    QTest::newRow("property, forced system") << 1 << 6 << 0 << 1.5 << true << true << 12.0;
    QTest::newRow("system value, dpi aware") << 0 << 0 << 12 << 1.5 << true << false << 12.0;
    // Scaling runs the other way here: the system's 12 already includes the 150 %, so a caller
    // that is not DPI aware gets 12 / 1.5 = 8.
    QTest::newRow("system value, not dpi aware") << 0 << 0 << 12 << 1.5 << false << false << 8.0;
    // An unknown metric gives 0 even though a property and a system value are on offer.
    QTest::newRow("unknown metric") << 3 << 6 << 12 << 1.0 << true << false << 0.0;
}

void TestFramelessSupport::metricFromParts()
{
    QFETCH(int, which);
    QFETCH(int, property);
    QFETCH(int, systemValue);
    QFETCH(double, scale);
    QFETCH(bool, dpiAware);
    QFETCH(bool, forceSystem);
    QFETCH(double, expected);
    // QCOMPARE allows doubles a tiny relative difference, but an expected 0.0 is met only by
    // exactly 0.
    QCOMPARE(borderMetricFrom(which, property, systemValue, scale, dpiAware, forceSystem), expected);
}

void TestFramelessSupport::metricOfAWindow()
{
    QCOMPARE(borderMetric(nullptr, 0, true, false), 0.0);
    QWindow window;
    // The scale comes from the screen the test runs on, with 96 dpi as 100 %, so the expected
    // title bar height is calculated and not written as a number.
    const double scale = window.screen()->logicalDotsPerInchX() / 96.0;
    QCOMPARE(borderMetric(&window, TitleBarHeight, true, false), double(qRound(23 * scale)));
    window.setProperty("_FRAMELESSHELPER_TITLE_BAR_HEIGHT", 30);
    // From here on the calls are not DPI aware, so the expected values do not depend on the
    // screen.
    QCOMPARE(borderMetric(&window, TitleBarHeight, false, false), 30.0);
    QCOMPARE(borderMetric(&window, TitleBarHeight, false, true), 23.0);
    // The property set above is for the title bar alone; the border width still has its default.
    QCOMPARE(borderMetric(&window, ResizeBorderWidth, false, false), 8.0);
}

void TestFramelessSupport::manualResizeKeepsLimits_data()
{
    QTest::addColumn<int>("edges");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("expected");
    // Start (100, 100) 400 × 300; minimum 200 × 150, maximum 600 × 500.
    QTest::newRow("right grows") << int(Qt::RightEdge) << QPoint(50, 9) << QRect(100, 100, 450, 300);
    // Dragging the left edge moves the origin and takes the same amount off the width: 150 + 350 =
    // 500, the old right edge.
    QTest::newRow("left shrinks, right fixed") << int(Qt::LeftEdge) << QPoint(50, 0) << QRect(150, 100, 350, 300);
    // The drag would leave a width of 100, so 200 is used and x follows from the right edge: 500 -
    // 200 = 300. Limiting the width alone and keeping x at 400 would push the right edge out to
    // 600.
    QTest::newRow("left stops at the minimum") << int(Qt::LeftEdge) << QPoint(300, 0) << QRect(300, 100, 200, 300);
    // Upwards is negative: y goes from 100 to 60 and the height from 300 to 340, while the bottom
    // edge stays at 400.
    QTest::newRow("top grows up") << int(Qt::TopEdge) << QPoint(0, -40) << QRect(100, 60, 400, 340);
    // 900 × 800 is cut to 600 × 500, each direction by its own limit. The origin stays, as neither
    // of the edges that meet there is dragged.
    QTest::newRow("bottom-right stops at the maximum")
        << int(Qt::BottomEdge | Qt::RightEdge) << QPoint(500, 500) << QRect(100, 100, 600, 500);
}

void TestFramelessSupport::manualResizeKeepsLimits()
{
    QFETCH(int, edges);
    QFETCH(QPoint, delta);
    QFETCH(QRect, expected);
    QCOMPARE(resizedGeometry(QRect(100, 100, 400, 300), Qt::Edges(edges), delta, QSize(200, 150), QSize(600, 500)),
             expected);
}

// Needs the main function with a GUI application, since metricOfAWindow() creates a QWindow and
// asks for its screen.
QTEST_MAIN(TestFramelessSupport)
#include "tst_framelesssupport.moc"
