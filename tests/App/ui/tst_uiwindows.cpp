// The bases under a real window manager, driven by the real pointer (xdotool): a frameless window
// moves by its caption, resizes by an edge and by its top strip, maximises and restores on a double
// click, and shows no side cursor when its width is fixed; a pop-up hides when the user clicks into
// the browser window but not under a dialog carrying "isChild"; a dialog base drags by its title and
// not by its content.

#include "CFramelessWindow.h"
#include "Kv_Dialog_Base.h"
#include "Kv_Popup_BaseWidget.h"
#include "WindowManagerFixture.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QWindow>
#include <QtTest>

namespace {
const int kWaitMs = 15000;

class CaptionWindow : public CFramelessWindow {
public:
    bool isInTitleBar(const QPoint& pos) override { return pos.y() < 40; }
};

QStringList at(const QPoint& p) { return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}; }

bool pointer(const QStringList& args) { return kvtest::WindowManagerFixture::xdotool(args); }

// Presses at `from`, moves toward `to` until `done` holds (the window manager may take a moment
// to start its move), then releases.
template <typename Done>
bool drag(const QPoint& from, const QPoint& to, Done done, int timeoutMs = kWaitMs)
{
    if (!pointer(at(from)) || !pointer({QStringLiteral("mousedown"), QStringLiteral("1")}))
        return false;
    const QPoint step = from + (to - from) / 4;
    pointer(at(step));
    bool ok = kvtest::WindowManagerFixture::waitFor(
        [&, i = 0]() mutable {
            pointer(at(to + QPoint(++i % 2, 0)));
            return done();
        },
        timeoutMs);
    pointer({QStringLiteral("mouseup"), QStringLiteral("1")});
    return ok;
}

// Presses at `from`, moves to `to` in steps, and releases; a window manager reports a move it did
// only when the pointer is released.
bool dragAndRelease(const QPoint& from, const QPoint& to)
{
    if (!pointer(at(from)) || !pointer({QStringLiteral("mousedown"), QStringLiteral("1")}))
        return false;
    for (int i = 1; i <= 8; ++i)
        pointer(at(from + (to - from) * i / 8));
    return pointer({QStringLiteral("mouseup"), QStringLiteral("1")});
}

// Hovers the point and waits for the window to show that cursor.
bool cursorAt(QWidget* window, const QPoint& global, Qt::CursorShape expected)
{
    pointer(at(global));
    return kvtest::WindowManagerFixture::waitFor([&] { return window->cursor().shape() == expected; }, kWaitMs);
}
} // namespace

class TestUiWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void captionDragMoves();
    void edgeAndTopStripResize_data();
    void edgeAndTopStripResize();
    void doubleClickMaximisesAndRestores();
    void fixedWidthHasNoSideCursor();
    void popupHidesOnClickIntoWindow();
    void dialogBaseDragsByTitleOnly();

private:
    void showWindow(CaptionWindow& window, const QRect& geometry);
    kvtest::WindowManagerFixture wm_;
};

void TestUiWindows::initTestCase() { QVERIFY(wm_.startWindowManager()); }

void TestUiWindows::showWindow(CaptionWindow& window, const QRect& geometry)
{
    window.setGeometry(geometry);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_COMPARE_WITH_TIMEOUT(window.geometry().topLeft(), geometry.topLeft(), kWaitMs);
}

void TestUiWindows::captionDragMoves()
{
    CaptionWindow window;
    showWindow(window, QRect(200, 200, 600, 400));
    const QPoint start = window.pos();
    const QPoint from = window.mapToGlobal(QPoint(300, 20));
    QVERIFY(dragAndRelease(from, from + QPoint(160, 80)));
    // The window follows the pointer from the first move of the drag on: by 7/8 of the way at least.
    auto movedBy = [&](int x, int y) {
        const QPoint d = window.pos() - start;
        return d.x() >= x * 7 / 8 - 3 && d.x() <= x + 3 && d.y() >= y * 7 / 8 - 3 && d.y() <= y + 3;
    };
    QTRY_VERIFY_WITH_TIMEOUT(movedBy(160, 80), kWaitMs);
    QCOMPARE(window.size(), QSize(600, 400));
}

void TestUiWindows::edgeAndTopStripResize_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("cursor");
    QTest::newRow("right edge") << "right" << int(Qt::SizeHorCursor);
    QTest::newRow("bottom-right corner") << "corner" << int(Qt::SizeFDiagCursor);
    QTest::newRow("top strip") << "top" << int(Qt::SizeVerCursor);
}

void TestUiWindows::edgeAndTopStripResize()
{
    QFETCH(QString, where);
    QFETCH(int, cursor);
    CaptionWindow window;
    showWindow(window, QRect(300, 250, 600, 400));
    const QRect g = window.frameGeometry();
    QPoint from;
    QPoint by;
    if (where == QLatin1String("right")) {
        from = QPoint(g.right() - 1, g.center().y());
        by = QPoint(80, 0);
    } else if (where == QLatin1String("corner")) {
        from = QPoint(g.right() - 1, g.bottom() - 1);
        by = QPoint(60, 50);
    } else {
        from = QPoint(g.center().x(), g.top() + 2);
        by = QPoint(0, -60);
    }
    QVERIFY(cursorAt(&window, from, Qt::CursorShape(cursor)));
    const QSize before = window.size();
    QVERIFY(drag(from, from + by, [&] {
        return window.width() >= before.width() + qAbs(by.x()) - 3 && window.height() >= before.height() + qAbs(by.y()) - 3;
    }));
    if (where == QLatin1String("top"))
        QTRY_VERIFY_WITH_TIMEOUT(window.y() <= 250 - 57, kWaitMs);
}

void TestUiWindows::doubleClickMaximisesAndRestores()
{
    CaptionWindow window;
    showWindow(window, QRect(200, 200, 600, 400));
    const QPoint caption = window.mapToGlobal(QPoint(300, 20));
    QVERIFY(pointer(at(caption)));
    QVERIFY(pointer({"click", "--repeat", "2", "--delay", "80", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(window.isMaximized(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window.width() > 600, kWaitMs);
    QVERIFY(pointer(at(window.mapToGlobal(QPoint(300, 20)))));
    QVERIFY(pointer({"click", "--repeat", "2", "--delay", "80", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(!window.isMaximized(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window.size(), QSize(600, 400), kWaitMs);
}

void TestUiWindows::fixedWidthHasNoSideCursor()
{
    CaptionWindow window;
    window.setFixedWidth(600);
    showWindow(window, QRect(200, 200, 600, 400));
    const QRect g = window.frameGeometry();
    // Each side is reached from the bottom edge, whose cursor it must take away again.
    for (const QPoint& side : {QPoint(g.right() - 1, g.center().y()), QPoint(g.left() + 1, g.center().y())}) {
        QVERIFY(cursorAt(&window, QPoint(g.center().x(), g.bottom() - 1), Qt::SizeVerCursor));
        QVERIFY(cursorAt(&window, side, Qt::ArrowCursor));
    }
}

void TestUiWindows::popupHidesOnClickIntoWindow()
{
    CaptionWindow window;
    showWindow(window, QRect(100, 100, 800, 600));
    Kv_Popup_BaseWidget popup(&window);
    auto openPopup = [&] {
        popup.setGeometry(400, 300, 300, 200);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        popup.activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), popup.windowHandle(), kWaitMs);
    };
    openPopup();
    QVERIFY(pointer(at(window.mapToGlobal(QPoint(100, 300)))));
    QVERIFY(pointer({"click", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(!popup.isVisible(), kWaitMs);

    // A dialog opened from the pop-up, carrying "isChild", takes the focus: the pop-up stays.
    openPopup();
    QDialog dialog(&popup);
    dialog.setProperty("isChild", true);
    dialog.setModal(true);
    dialog.resize(200, 100);
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), dialog.windowHandle(), kWaitMs);
    QVERIFY(popup.isVisible());
    dialog.hide();
}

void TestUiWindows::dialogBaseDragsByTitleOnly()
{
    Kv_Dialog_Base dialog;
    dialog.setTitle(QStringLiteral("Bookmark"));
    dialog.setGeometry(500, 300, 412, 300);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.pos(), QPoint(500, 300), kWaitMs);
    auto* title = dialog.findChild<QLabel*>(QStringLiteral("labelTitle"));
    QVERIFY(title);
    const QPoint start = dialog.pos();
    const QPoint from = title->mapToGlobal(title->rect().center());
    QVERIFY(dragAndRelease(from, from + QPoint(120, 60)));
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(dialog.pos().x() - (start.x() + 120)) <= 3, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(dialog.pos().y() - (start.y() + 60)) <= 3, kWaitMs);

    const QPoint moved = dialog.pos();
    QWidget* content = dialog.contentWidget();
    const QPoint inside = content->mapToGlobal(content->rect().center());
    QVERIFY(!drag(inside, inside + QPoint(100, 50), [&] { return dialog.pos() != moved; }, 1500));
    QCOMPARE(dialog.pos(), moved);
}

QTEST_MAIN(TestUiWindows)
#include "tst_uiwindows.moc"
