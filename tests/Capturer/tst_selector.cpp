// The region selector on a real X server: mouse drawing, moving and resizing, the key steps at
// the desktop's edges, the snap to the topmost of two real windows, the theme from the settings
// file, and the desktop showing under the mask with and without a compositing manager.

#include "CaptureConfig.h"
#include "DisplayInfo.h"
#include "Selector.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QX11Info>
#include <QtTest>

namespace {

// Publishes the box and status members of Selector through using-declarations, so the tests can
// compare the raw state and keys() can plant a box corner by corner.
class TestSelector : public Selector {
public:
    using Selector::box;
    using Selector::status;
};

// Builds a mouse event in widget coordinates and hands it straight to the widget. sendEvent
// returns after the handler has run, so a test may check the selector on the next line. The real
// pointer stays where it is; a test that depends on it must call QCursor::setPos itself.
void mouse(QWidget *widget, QEvent::Type type, const QPoint &pos, Qt::MouseButton button = Qt::LeftButton)
{
    // Qt's buttons() is the state after the event: still held during a press or a move, nothing
    // left after a release. A move also has no button that caused it, so button() is NoButton
    // there.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Plays a whole left-button gesture. The move is split at the midpoint, so 300,200 to 100,50
// passes through 200,125 and the widget handles two moves before the release. What the gesture
// does, drawing, moving or resizing, depends on where the press lands relative to the current box.
void drag(QWidget *widget, const QPoint &from, const QPoint &to)
{
    mouse(widget, QEvent::MouseButtonPress, from);
    mouse(widget, QEvent::MouseMove, (from + to) / 2);
    mouse(widget, QEvent::MouseMove, to);
    mouse(widget, QEvent::MouseButtonRelease, to);
}

// A plain top-level window of one colour.
class Swatch : public QWidget {
public:
    // Without a frame the window's frameGeometry() equals the geometry that was set, so the area
    // painted is exactly the area the tests compare or sample.
    explicit Swatch(const QColor &colour) : colour(colour)
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }

private:
    QColor colour;
};

} // namespace

class TestSelectorBehaviour : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the DisplayInfo singleton exists by the time the
    // selectors are built and DisplayInfo::maxSize() is compared.
    void initTestCase() { DisplayInfo::instance(); }

    void selectsWithTheMouse()
    {
        TestSelector selector;
        // With detection off the box comes from the mouse alone and does not depend on which
        // windows happen to be under the pointer.
        selector.setUseDetectWindow(false);
        QCOMPARE(selector.size(), DisplayInfo::maxSize());
        selector.start();
        QCOMPARE(selector.status, NORMAL);
        QSignalSpy captured(&selector, &Selector::captured);
        // Drawn from the bottom right to the top left, so the press gives the larger coordinates
        // and selected() has to order them. QRect built from two points includes both, so 100 to
        // 300 is 201 columns.
        drag(&selector, QPoint(300, 200), QPoint(100, 50));
        QCOMPARE(selector.status, CAPTURED);
        QCOMPARE(captured.count(), 1);
        QCOMPARE(selector.selected(), QRect(QPoint(100, 50), QPoint(300, 200)));

        // Moved by dragging inside.
        QSignalSpy moved(&selector, &Selector::moved);
        // The press is well inside the box, away from its edges. The offset is 10,5, so 100,50
        // becomes 110,55 and 300,200 becomes 310,205, with the size kept.
        drag(&selector, QPoint(200, 100), QPoint(210, 105));
        // A drag holds two moves, and the test leaves open how many signals they produce; one is
        // enough.
        QVERIFY(moved.count() >= 1);
        QCOMPARE(selector.selected(), QRect(QPoint(110, 55), QPoint(310, 205)));
        QCOMPARE(selector.status, CAPTURED);

        // Resized past the opposite edge: the corners swap, the box stays normalised.
        QSignalSpy resized(&selector, &Selector::resized);
        // The press at x 310 takes the right edge, and y 130 is far from both corners, so only x
        // changes. The edge lands at 60 while the left one stays at 110, which reads as 60 to 110
        // once ordered.
        drag(&selector, QPoint(310, 130), QPoint(60, 130));
        QVERIFY(resized.count() >= 1);
        QCOMPARE(selector.selected(), QRect(QPoint(60, 55), QPoint(110, 205)));
        selector.exit();
        QCOMPARE(selector.status, INITIAL);
        QVERIFY(selector.isHidden());
    }

    void resizedSelectionSettlesOnTheScreen()
    {
        TestSelector selector;
        selector.setUseDetectWindow(false);
        selector.start();
        drag(&selector, QPoint(100, 100), QPoint(300, 200));
        // The top-left corner dragged past the desktop's corner.
        drag(&selector, QPoint(100, 100), QPoint(-40, -30));
        QCOMPARE(selector.status, CAPTURED);
        QCOMPARE(selector.selected(), QRect(QPoint(0, 0), QPoint(300, 200)));
        // The bottom-right corner is pulled far outside and ends on the last pixel, 1919,1079. The
        // numbers here and in keys_data() require a desktop of 1920 by 1080.
        drag(&selector, QPoint(300, 200), QPoint(2500, 1500));
        QCOMPARE(selector.selected(), QRect(QPoint(0, 0), QPoint(1919, 1079)));
        selector.exit();
    }

    // Press and release on the same pixel, with no move between them, still complete a capture.
    // Both corners are 500,400, and since corners are inclusive the result is one pixel wide and
    // high, not empty.
    void clickWithoutDetectionIsOnePixel()
    {
        TestSelector selector;
        selector.setUseDetectWindow(false);
        selector.start();
        mouse(&selector, QEvent::MouseButtonPress, QPoint(500, 400));
        mouse(&selector, QEvent::MouseButtonRelease, QPoint(500, 400));
        QCOMPARE(selector.status, CAPTURED);
        QCOMPARE(selector.selected(), QRect(500, 400, 1, 1));
        selector.exit();
    }

    // A right click ends the selector while nothing has been drawn, but leaves a captured box
    // alone. The second half reuses the same object, so it also shows that start() works again
    // after a cancel.
    void rightButtonCancelsOnlyBeforeThePress()
    {
        TestSelector selector;
        selector.setUseDetectWindow(false);
        selector.start();
        QVERIFY(selector.isVisible());
        mouse(&selector, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton);
        mouse(&selector, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton);
        QCOMPARE(selector.status, INITIAL);
        QVERIFY(selector.isHidden());

        selector.start();
        drag(&selector, QPoint(10, 10), QPoint(50, 50));
        mouse(&selector, QEvent::MouseButtonPress, QPoint(20, 20), Qt::RightButton);
        mouse(&selector, QEvent::MouseButtonRelease, QPoint(20, 20), Qt::RightButton);
        QCOMPARE(selector.status, CAPTURED);
        QVERIFY(selector.isVisible());
        selector.exit();
    }

    // Each row gives the box before the key, the key with its modifiers, the box after it and the
    // signal expected. Plain keys move the box, Ctrl with an arrow pushes that edge outwards and
    // Shift with an arrow pulls it inwards, one pixel at a time.
    void keys_data()
    {
        QTest::addColumn<QRect>("start"); // as x1, y1, x2, y2 in left, top, right, bottom
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QRect>("end");
        // The value "captured" stands for two signals: keys() expects resized along with it,
        // because Ctrl+A changes the box as well.
        QTest::addColumn<QString>("signal");
        // QRect keeps the two points as given and does not order them, so a row may hold swapped
        // corners and right() or bottom() still return x2 and y2.
        const auto corners = [](int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); };
        const int ctrl = int(Qt::ControlModifier);
        const int shift = int(Qt::ShiftModifier);
        QTest::newRow("W") << corners(100, 100, 200, 150) << int(Qt::Key_W) << 0 << corners(100, 99, 200, 149) << "moved";
        // A box already at the edge stays put, but moved is still emitted once. The blocked
        // resizes below likewise still emit resized.
        QTest::newRow("Up at the top") << corners(100, 0, 200, 50) << int(Qt::Key_Up) << 0 << corners(100, 0, 200, 50)
                                       << "moved";
        QTest::newRow("S") << corners(100, 100, 200, 150) << int(Qt::Key_S) << 0 << corners(100, 101, 200, 151) << "moved";
        QTest::newRow("Down at the bottom") << corners(100, 1029, 200, 1079) << int(Qt::Key_Down) << 0
                                            << corners(100, 1029, 200, 1079) << "moved";
        QTest::newRow("A at the left") << corners(0, 100, 50, 150) << int(Qt::Key_A) << 0 << corners(0, 100, 50, 150)
                                       << "moved";
        QTest::newRow("Left") << corners(10, 100, 50, 150) << int(Qt::Key_Left) << 0 << corners(9, 100, 49, 150)
                              << "moved";
        QTest::newRow("D at the right") << corners(1819, 100, 1919, 150) << int(Qt::Key_D) << 0
                                        << corners(1819, 100, 1919, 150) << "moved";
        // The move is held to the desktop with the size kept: 1900 to 1950 is 51 columns, so with
        // the right edge at 1919 the left one becomes 1869.
        QTest::newRow("Right pulls back a box beyond the edge")
            << corners(1900, 100, 1950, 150) << int(Qt::Key_Right) << 0 << corners(1869, 100, 1919, 150) << "moved";
        QTest::newRow("Ctrl+Up") << corners(100, 100, 200, 150) << int(Qt::Key_Up) << ctrl << corners(100, 99, 200, 150)
                                 << "resized";
        QTest::newRow("Ctrl+Up at 0") << corners(100, 0, 200, 150) << int(Qt::Key_Up) << ctrl
                                      << corners(100, 0, 200, 150) << "resized";
        // The upper edge is here y2, not y1. The key must act on whichever corner is on top, so y2
        // goes from 100 to 99 and y1 stays at 150.
        QTest::newRow("Ctrl+Up, corners swapped") << corners(100, 150, 200, 100) << int(Qt::Key_Up) << ctrl
                                                  << corners(100, 150, 200, 99) << "resized";
        // With both corners on one row either could count as the lower edge; the row fixes that y2
        // is the one that grows.
        QTest::newRow("Ctrl+Down, edges equal") << corners(100, 100, 200, 100) << int(Qt::Key_Down) << ctrl
                                                << corners(100, 100, 200, 101) << "resized";
        QTest::newRow("Ctrl+Down at the last row") << corners(100, 100, 200, 1079) << int(Qt::Key_Down) << ctrl
                                                   << corners(100, 100, 200, 1079) << "resized";
        QTest::newRow("Ctrl+Left at 0") << corners(0, 100, 200, 150) << int(Qt::Key_Left) << ctrl
                                        << corners(0, 100, 200, 150) << "resized";
        QTest::newRow("Ctrl+Right") << corners(100, 100, 200, 150) << int(Qt::Key_Right) << ctrl
                                    << corners(100, 100, 201, 150) << "resized";
        QTest::newRow("Ctrl+Right at the last column") << corners(100, 100, 1919, 150) << int(Qt::Key_Right) << ctrl
                                                       << corners(100, 100, 1919, 150) << "resized";
        QTest::newRow("Shift+Up") << corners(100, 100, 200, 150) << int(Qt::Key_Up) << shift
                                  << corners(100, 101, 200, 150) << "resized";
        // Shrinking may go down to a single row: 100 to 101 becomes 101 to 101. The next two rows
        // start from one column or one row and must not shrink further, as the edges would cross.
        QTest::newRow("Shift+Up on two rows") << corners(100, 100, 200, 101) << int(Qt::Key_Up) << shift
                                              << corners(100, 101, 200, 101) << "resized";
        QTest::newRow("Shift+Left on one column") << corners(100, 100, 100, 150) << int(Qt::Key_Left) << shift
                                                  << corners(100, 100, 100, 150) << "resized";
        QTest::newRow("Shift+Down, edges equal") << corners(100, 100, 200, 100) << int(Qt::Key_Down) << shift
                                                 << corners(100, 100, 200, 100) << "resized";
        QTest::newRow("Shift+Right") << corners(100, 100, 200, 150) << int(Qt::Key_Right) << shift
                                     << corners(100, 100, 199, 150) << "resized";
        // The same key without Ctrl moves the box left, so the modifier has to be told apart
        // before the key is taken as a move.
        QTest::newRow("Ctrl+A") << corners(100, 100, 200, 150) << int(Qt::Key_A) << ctrl
                                << corners(0, 0, 1919, 1079) << "captured";
    }

    void keys()
    {
        QFETCH(QRect, start);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QRect, end);
        QFETCH(QString, signal);
        TestSelector selector;
        selector.setUseDetectWindow(false);
        selector.start();
        // The drag brings the selector to CAPTURED, the state in which the keys act. Its own box
        // is then overwritten, which allows starts with swapped corners or beyond the desktop.
        drag(&selector, QPoint(10, 10), QPoint(20, 20));
        selector.box.x1 = start.left();
        selector.box.y1 = start.top();
        selector.box.x2 = start.right();
        selector.box.y2 = start.bottom();
        // The spies are created after the drag, so the signals of that drag are not counted.
        QSignalSpy moved(&selector, &Selector::moved);
        QSignalSpy resized(&selector, &Selector::resized);
        QSignalSpy captured(&selector, &Selector::captured);
        QTest::keyClick(&selector, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The raw corners are compared rather than selected(), which orders them and would hide
        // which of the two the key changed.
        QCOMPARE(QRect(QPoint(selector.box.x1, selector.box.y1), QPoint(selector.box.x2, selector.box.y2)), end);
        QCOMPARE(moved.count(), signal == "moved" ? 1 : 0);
        QCOMPARE(captured.count(), signal == "captured" ? 1 : 0);
        // Every row that is not a move expects one resized, including Ctrl+A and the rows whose
        // box does not change.
        QCOMPARE(resized.count(), signal == "moved" ? 0 : 1);
        QCOMPARE(selector.status, CAPTURED);
        selector.exit();
    }

    // The press and move are sent without a release, so the box is still being drawn. Both a
    // moving and a resizing key must then leave it and the status alone; the Ctrl+Up is caught by
    // the comparison of the box, since only moved is spied on.
    void keysWaitForASettledBox()
    {
        TestSelector selector;
        selector.setUseDetectWindow(false);
        selector.start();
        mouse(&selector, QEvent::MouseButtonPress, QPoint(100, 100));
        mouse(&selector, QEvent::MouseMove, QPoint(200, 150));
        QSignalSpy moved(&selector, &Selector::moved);
        QTest::keyClick(&selector, Qt::Key_W);
        QTest::keyClick(&selector, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(moved.count(), 0);
        QCOMPARE(selector.status, SELECTING);
        QCOMPARE(selector.selected(), QRect(QPoint(100, 100), QPoint(200, 150)));
        selector.exit();
    }

    // Detection is left on here, as the selector starts out. The windows overlap from 350,300 to
    // 599,499, so 400,350 lies in both and only the stacking order decides between them.
    void clickSnapsToTheTopmostWindow()
    {
        Swatch lower(Qt::blue);
        Swatch upper(Qt::green);
        lower.setGeometry(200, 200, 400, 300);
        upper.setGeometry(350, 300, 400, 300);
        lower.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lower));
        // Shown only after the lower window is exposed, so that this one is mapped later and ends
        // up above it.
        upper.show();
        QVERIFY(QTest::qWaitForWindowExposed(&upper));
        // The box is checked straight after start(), before any mouse event is sent, so the real
        // pointer has to be in place first; its position is polled until it arrives.
        QCursor::setPos(400, 350);
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(400, 350), 5000);

        TestSelector selector;
        selector.start();
        // Before the press the box follows the window under the cursor.
        QCOMPARE(selector.selected(), upper.frameGeometry());
        mouse(&selector, QEvent::MouseButtonPress, QPoint(400, 350));
        // A click without a move keeps the window's box, whereas with detection off the same
        // gesture gives a single pixel.
        mouse(&selector, QEvent::MouseButtonRelease, QPoint(400, 350));
        QCOMPARE(selector.status, CAPTURED);
        QCOMPARE(selector.selected(), upper.frameGeometry());
        selector.exit();

        // Outside both windows the whole desktop is taken.
        QCursor::setPos(50, 50);
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(50, 50), 5000);
        selector.start();
        QCOMPARE(selector.selected(), QRect(QPoint(0, 0), DisplayInfo::maxSize()));
        selector.exit();
    }

    // The theme used is the record and selector part of CaptureConfig::defaults(), so a change to
    // those defaults has to be followed by the values here.
    void themeFromTheSettingsFile()
    {
        TestSelector selector;
        json theme = CaptureConfig::defaults()["record"]["selector"];
        selector.updateTheme(theme);
        QCOMPARE(selector.borderPen().color(), QColor(0xff, 0x55, 0x00));
        QCOMPARE(selector.borderPen().width(), 2);
        QCOMPARE(selector.borderPen().style(), Qt::DashDotLine);
        QCOMPARE(selector.mask(), QColor(0, 0, 0, 0x88));

        // A hand-edited value of a wrong type changes nothing and does not throw.
        json broken = theme;
        broken["border"]["color"] = "#ff0000ff";
        broken["border"]["width"] = 7;
        broken["mask"]["color"] = 12;
        selector.updateTheme(broken);
        // The getters must still return what the first updateTheme() set. The width of 7 is not
        // taken over either, although it is a number.
        QCOMPARE(selector.borderPen().color(), QColor(0xff, 0x55, 0x00));
        QCOMPARE(selector.borderPen().width(), 2);
        QCOMPARE(selector.mask(), QColor(0, 0, 0, 0x88));
    }

    // The row without a manager comes first and needs a server where none is running; the second
    // row starts its own and stops it at the end.
    void desktopShowsUnderTheMask_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::newRow("no compositing manager") << false;
        QTest::newRow("xcompmgr") << true;
    }

    void desktopShowsUnderTheMask()
    {
        QFETCH(bool, compositor);
        // Declared before the windows, so it is destroyed after them. If a check fails and returns
        // early, the destructor of QProcess kills a manager that is still running.
        QProcess manager;
        if (compositor) {
            QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty());
            manager.start(QStringLiteral("xcompmgr"), QStringList());
            QVERIFY(manager.waitForStarted());
            // waitForStarted() only tells that the process was launched; it takes over as
            // compositing manager some time later, so that is polled.
            QTRY_VERIFY_WITH_TIMEOUT(QX11Info::isCompositingManagerRunning(), 10000);
        } else {
            QVERIFY(!QX11Info::isCompositingManagerRunning());
        }
        Swatch red(QColor(255, 0, 0));
        red.setGeometry(0, 0, 400, 300);
        red.show();
        QVERIFY(QTest::qWaitForWindowExposed(&red));
        // An exposed window need not have its colour on the screen yet. Without a manager the
        // selector keeps a picture of the desktop, so the red has to be visible before start().
        QTRY_COMPARE_WITH_TIMEOUT(
            QGuiApplication::primaryScreen()->grabWindow(0, 100, 100, 1, 1).toImage().pixelColor(0, 0),
            QColor(255, 0, 0), 5000);

        TestSelector selector;
        selector.setUseDetectWindow(false);
        selector.start();
        QVERIFY(QTest::qWaitForWindowExposed(&selector));
        // A backdrop is held only when no manager runs. With one the picture must be null, since
        // the live desktop is blended under the window.
        QCOMPARE(selector.desktopBackdrop().isNull(), compositor);
        drag(&selector, QPoint(200, 150), QPoint(300, 250));
        // Outside the selection the red window shows darkened by the mask (0, 0, 0, 100);
        // inside it shows through the box's all but clear fill (0, 0, 0, 1).
        const auto shown = [](int x, int y) {
            // Window id 0 grabs from the whole screen, so this reads the final pixel as displayed,
            // not what the selector painted by itself.
            return QGuiApplication::primaryScreen()->grabWindow(0, x, y, 1, 1).toImage().pixelColor(0, 0);
        };
        // Black at alpha 100 leaves 255 - 100 = 155 of the red, with 4 either way for rounding.
        // The selector never gets updateTheme() here; the 0x88 mask of the defaults would leave
        // 119 and fail.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(shown(50, 50).red() - 155) <= 4 && shown(50, 50).green() == 0, 5000);
        // The centre of the box, clear of its border. An alpha of 1 takes about one step off 255,
        // so 250 leaves a little room.
        QTRY_VERIFY_WITH_TIMEOUT(shown(250, 200).red() >= 250 && shown(250, 200).green() == 0, 5000);
        selector.exit();
        if (compositor) {
            manager.terminate();
            manager.waitForFinished(5000);
            // Waits until the manager's role is really given up, so that whatever runs next does
            // not find it still registered.
            QTRY_VERIFY_WITH_TIMEOUT(!QX11Info::isCompositingManagerRunning(), 10000);
        }
    }
};

QTEST_MAIN(TestSelectorBehaviour)
#include "tst_selector.moc"
