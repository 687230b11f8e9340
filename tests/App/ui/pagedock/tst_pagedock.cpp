// The developer-tools dock in a main window under a window manager: where setDockArea puts it for
// each saved geometry, which size a floating or docked change is remembered as, the docking menu
// (also back to the last side after floating), the title bar's double click, and closing with a
// widget that refuses.

#include "ConfigFixture.h"
#include "Kv_Widget_PageDock.h"
#include "WindowManagerFixture.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// Contents that may refuse to close.
class Contents : public QWidget {
public:
    // Off by default, so the contents agree to close unless a test sets this first.
    bool refuse = false;

protected:
    // Ignoring the event makes QWidget::close() return false and leaves the widget open; accepting
    // it lets the close go through.
    void closeEvent(QCloseEvent* event) override { refuse ? event->ignore() : event->accept(); }
};

// Finds a docking menu button by its dockTarget property, which holds a Qt::DockWidgetArea value,
// or 0 for floating. The isValid() check is needed because an unset property also converts to 0,
// so a button without a target would otherwise pass for the floating one.
QToolButton* targetButton(Kv_Widget_PageDock* dock, int target)
{
    for (QToolButton* b : dock->findChildren<QToolButton*>())
        if (b->property("dockTarget").isValid() && b->property("dockTarget").toInt() == target)
            return b;
    return nullptr;
}

// Compares position and size field by field, for geometry the window manager may shift slightly.
// With the default slack a width of 642 matches 640, and 643 does not.
bool near(const QRect& a, const QRect& b, int slack = 2)
{
    return qAbs(a.x() - b.x()) <= slack && qAbs(a.y() - b.y()) <= slack && qAbs(a.width() - b.width()) <= slack
           && qAbs(a.height() - b.height()) <= slack;
}

// Formats a rectangle for failure messages: QRect(200, 150, 720, 530) becomes "200,150 720x530".
QString text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
} // namespace

class TestPageDock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(kvtest::WindowManagerFixture::windowManagerRunning()); }
    void init()
    {
        fixture::freshStart();
        // Every test and every data row gets a new window, dock and contents, so no docking state
        // carries over.
        owner_.reset(new QMainWindow);
        owner_->setCentralWidget(new QTextEdit);
        owner_->setGeometry(40, 40, 1000, 700);
        owner_->show();
        // The dock is created only once the window is exposed, so that later placements act on a
        // window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(owner_.get()));
        dock_ = new Kv_Widget_PageDock(owner_.get());
        // setWidget() hands the contents to the dock, which belongs to the window. The member is
        // only a borrowed pointer for setting refuse and checking sizes.
        contents_ = new Contents;
        contents_->setMinimumSize(100, 100); // the dock's own minimum of 300 x 300 is then what holds
        dock_->setWidget(contents_);
        dock_->setTitle(QStringLiteral("DevTools-http://ward.test/a/very/long/address"));
    }
    // Destroying the window also destroys the dock and its contents, so dock_ and contents_ must
    // not be used from here until init() sets them again.
    void cleanup() { owner_.reset(); }

    void setDockArea_data();
    void setDockArea();
    void floatingChangesKeepTheDockedSize();
    void menuDocksBackToTheLastSide();
    void currentSideOnlyClosesTheMenu();
    void titleDoubleClick_data();
    void titleDoubleClick();
    void dragRestoresMaximised();
    void closing_data();
    void closing();
    void titleAndLocation();

private:
    // Owns the whole widget tree; the two raw pointers below point into it.
    std::unique_ptr<QMainWindow> owner_;
    Kv_Widget_PageDock* dock_ = nullptr;
    Contents* contents_ = nullptr;
};

void TestPageDock::setDockArea_data()
{
    QTest::addColumn<int>("area");
    QTest::addColumn<QRect>("docked");   // saved devToolsGeometry
    QTest::addColumn<QRect>("floating"); // saved devToolsFloatingGeometry
    QTest::addColumn<bool>("maximised"); // saved devToolsFloatingIsMaximized
    // Docked: the side's size; floating: the geometry ("screen" = the enlarged available area,
    // "centre" = 500 x 500 in the middle of the owner's screen).
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QRect>("rect");
    // The side's size comes from the saved height, even for a left or right dock, where it becomes
    // the width: "left, saved 420x380" expects a width of 380. Without a saved geometry it is 300,
    // and smaller heights such as 200 or 260 are raised to the minimum of 300.
    QTest::newRow("right, nothing saved") << 2 << QRect() << QRect() << false << 300 << "" << QRect();
    QTest::newRow("left, saved 420x380") << 1 << QRect(0, 0, 420, 380) << QRect() << false << 380 << "" << QRect();
    QTest::newRow("bottom, saved 500x360") << 8 << QRect(0, 0, 500, 360) << QRect() << false << 360 << "" << QRect();
    QTest::newRow("bottom, saved below the minimum") << 8 << QRect(0, 0, 500, 200) << QRect() << false << 300 << ""
                                                     << QRect();
    QTest::newRow("bottom, saved 0 wide") << 8 << QRect(0, 0, 0, 260) << QRect() << false << 300 << "" << QRect();
    QTest::newRow("float, nothing saved") << 0 << QRect() << QRect() << false << 0 << "centre" << QRect();
    QTest::newRow("float, saved") << 0 << QRect() << QRect(120, 90, 640, 480) << false << 0 << ""
                                  << QRect(120, 90, 640, 480);
    // A saved position that no screen contains is not used; the dock falls back to the same
    // centred place as with nothing saved.
    QTest::newRow("float, saved off every screen") << 0 << QRect() << QRect(5000, 4000, 640, 480) << false << 0
                                                   << "centre" << QRect();
    QTest::newRow("float, maximised") << 0 << QRect() << QRect(120, 90, 640, 480) << true << 0 << "screen" << QRect();
}

void TestPageDock::setDockArea()
{
    QFETCH(int, area);
    QFETCH(QRect, docked);
    QFETCH(QRect, floating);
    QFETCH(bool, maximised);
    QFETCH(int, side);
    QFETCH(QString, place);
    QFETCH(QRect, rect);
    // The saved values must be in place before setDockArea, which reads them to choose the size or
    // position.
    Config::setDevToolsGeometry(docked);
    Config::setDevToolsFloatingGeometry(floating);
    Config::setDevToolsFloatingIsMaximized(maximised);
    dock_->setDockArea(Qt::DockWidgetArea(area));
    QTRY_VERIFY_WITH_TIMEOUT(dock_->isVisible(), 5000);
    QCOMPARE(dock_->isFloating(), area == 0);
    const QRect avail = owner_->screen()->availableGeometry();
    if (area != 0) {
        QCOMPARE(int(owner_->dockWidgetArea(dock_)), area);
        // A bottom dock stretches across the window, so its adjustable size is the height; for
        // left and right it is the width.
        const bool across = area == Qt::BottomDockWidgetArea;
        QTRY_COMPARE_WITH_TIMEOUT(across ? dock_->height() : dock_->width(), side, 3000);
        QCOMPARE(dock_->lastDockArea(), Qt::DockWidgetArea(area));
        QCOMPARE(Config::getDevToolsArea(), area);
        // The dock's real geometry replaces the seeded one once the layout has settled, hence the
        // wait. The floating geometry, checked next, must keep its seeded value, as the two are
        // remembered separately.
        QTRY_COMPARE_WITH_TIMEOUT(Config::getDevToolsGeometry(), dock_->geometry(), 3000);
        QCOMPARE(Config::getDevToolsFloatingGeometry(), floating);
        return;
    }
    // Rows without a place name use their rectangle as it is. For an available area of 0,0
    // 1920x1080, "centre" gives 710,290 500x500 and "screen" gives -5,-3 1930x1090, which reaches
    // past the screen edges on each side.
    QRect expected = rect;
    if (place == QLatin1String("centre"))
        expected = QRect(avail.x() + avail.width() / 2 - 250, avail.y() + avail.height() / 2 - 250, 500, 500);
    else if (place == QLatin1String("screen"))
        expected = QRect(avail.x() - 5, avail.y() - 3, avail.width() + 10, avail.height() + 10);
    QTRY_VERIFY2_WITH_TIMEOUT(near(dock_->geometry(), expected), qPrintable(text(dock_->geometry())), 3000);
    QCOMPARE(dock_->isMaximizedFloating(), maximised);
    // The dock has never been docked in these rows, so there is no last side, and floating does
    // not count as one.
    QCOMPARE(dock_->lastDockArea(), Qt::NoDockWidgetArea);
    QCOMPARE(Config::getDevToolsGeometry(), docked);
    // The enlarged geometry is not saved, so the normal floating size remains available for
    // restoring. Equal minimum and maximum sizes keep the maximised dock from being resized.
    if (maximised) {
        QCOMPARE(Config::getDevToolsFloatingGeometry(), floating);
        QCOMPARE(dock_->minimumSize(), dock_->maximumSize());
    } else {
        // The place actually used is written back, so after the off-screen row the centred
        // geometry replaces the saved one.
        QVERIFY(near(Config::getDevToolsFloatingGeometry(), expected));
    }
    // The contents fill the dock inside its margins and under its title bar.
    QVERIFY(contents_->width() <= dock_->width() - 10);
}

void TestPageDock::floatingChangesKeepTheDockedSize()
{
    // 340 is above the 300 minimum and differs from the default size, so finding it again later
    // proves it was remembered.
    Config::setDevToolsGeometry(QRect(0, 0, 340, 340));
    dock_->setDockArea(Qt::RightDockWidgetArea);
    QTRY_COMPARE_WITH_TIMEOUT(dock_->width(), 340, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(Config::getDevToolsGeometry(), dock_->geometry(), 3000);
    // Taken only after the saved value has caught up with the layout; this is what the floating
    // changes below must leave untouched.
    const QRect dockedSaved = Config::getDevToolsGeometry();

    dock_->setDockArea(Qt::NoDockWidgetArea);
    QTRY_VERIFY_WITH_TIMEOUT(dock_->isFloating() && dock_->isVisible(), 3000);
    // Resized and moved while floating: the floating geometry follows, the docked one stays.
    dock_->resize(720, 530);
    QTRY_COMPARE_WITH_TIMEOUT(Config::getDevToolsFloatingGeometry().size(), QSize(720, 530), 3000);
    dock_->move(200, 150);
    // Compared with where the dock really is instead of with 200,150, as the window manager may
    // place it slightly differently.
    QTRY_COMPARE_WITH_TIMEOUT(Config::getDevToolsFloatingGeometry().topLeft(), dock_->geometry().topLeft(), 3000);
    QCOMPARE(Config::getDevToolsGeometry(), dockedSaved);

    // Docked again at the same side: the docked size it had.
    QTest::mouseClick(targetButton(dock_, Qt::RightDockWidgetArea), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dock_->isFloating(), 3000);
    // The width must come from the docked geometry; had the floating one overwritten it, the saved
    // height of 530 would be used.
    QTRY_COMPARE_WITH_TIMEOUT(dock_->width(), 340, 3000);
    // And floated again: where it was left.
    dock_->setDockArea(Qt::NoDockWidgetArea);
    QTRY_VERIFY2_WITH_TIMEOUT(near(dock_->geometry(), QRect(200, 150, 720, 530)), qPrintable(text(dock_->geometry())),
                              3000);
}

void TestPageDock::menuDocksBackToTheLastSide()
{
    dock_->setDockArea(Qt::RightDockWidgetArea);
    QTRY_VERIFY_WITH_TIMEOUT(dock_->isVisible(), 3000);
    // Target 0 is Qt::NoDockWidgetArea, which means floating. The menu is not opened first: the
    // click is sent straight to the button.
    QTest::mouseClick(targetButton(dock_, 0), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dock_->isFloating(), 3000);
    // Floating, the side it came from is a target again.
    QTest::mouseClick(targetButton(dock_, Qt::RightDockWidgetArea), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dock_->isFloating(), 3000);
    QCOMPARE(owner_->dockWidgetArea(dock_), Qt::RightDockWidgetArea);
    // Each side in turn.
    for (Qt::DockWidgetArea side : {Qt::LeftDockWidgetArea, Qt::BottomDockWidgetArea, Qt::RightDockWidgetArea}) {
        // The dock starts on the right, so going left, bottom, right makes every click a real
        // change of side. A click on the current side would only close the menu.
        QTest::mouseClick(targetButton(dock_, side), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(owner_->dockWidgetArea(dock_), side, 3000);
        QCOMPARE(Config::getDevToolsArea(), int(side));
        // The contents receive the side as a dynamic property, and it must be updated with every
        // move.
        QCOMPARE(contents_->property("DockWidgetArea").toInt(), int(side));
    }
}

void TestPageDock::currentSideOnlyClosesTheMenu()
{
    dock_->setDockArea(Qt::LeftDockWidgetArea);
    QTRY_VERIFY_WITH_TIMEOUT(dock_->isVisible(), 3000);
    // The spy is created after the first docking, so that placement is not counted and any signal
    // it records comes from the click below.
    QSignalSpy moved(dock_, &QDockWidget::dockLocationChanged);
    // The menu is a child of the button that opens it, so the button is reached through the menu's
    // parent.
    auto* menuButton = dock_->findChild<QMenu*>()->parentWidget();
    QVERIFY(menuButton);
    QMenu* menu = dock_->findChild<QMenu*>();
    // popup() returns at once, whereas exec() would block the test until the menu closed.
    menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 3000);
    // Lined up with the menu button's bottom-right corner.
    const QPoint corner = menuButton->mapToGlobal(QPoint(menuButton->width(), menuButton->height()));
    // QRect::right() is x + width - 1, so 1 is added to get the outer edge: a menu at x 100 and
    // 200 wide has right() 299 and ends at 300.
    QCOMPARE(menu->geometry().right() + 1, corner.x());
    QTest::mouseClick(targetButton(dock_, Qt::LeftDockWidgetArea), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 3000);
    // Choosing the side the dock already has must not dock it again, so no location change is
    // signalled.
    QCOMPARE(moved.count(), 0);
    QCOMPARE(owner_->dockWidgetArea(dock_), Qt::LeftDockWidgetArea);
}

void TestPageDock::titleDoubleClick_data()
{
    QTest::addColumn<bool>("wasMaximised");
    // The column holds the flag saved before the double click, and the double click flips it:
    // false gives a maximised floating dock, true a normal one.
    QTest::newRow("flag off: floats maximised") << false;
    QTest::newRow("flag on: floats normal") << true;
}

void TestPageDock::titleDoubleClick()
{
    QFETCH(bool, wasMaximised);
    Config::setDevToolsFloatingIsMaximized(wasMaximised);
    dock_->setDockArea(Qt::BottomDockWidgetArea);
    QTRY_VERIFY_WITH_TIMEOUT(dock_->isVisible(), 3000);
    QWidget* title = dock_->titleBarWidget();
    QCOMPARE(title->objectName(), QStringLiteral("DockTitleBarFrame"));
    // The double click is aimed at the middle of the title bar frame, and the event is sent to the
    // frame itself.
    QTest::mouseDClick(title, Qt::LeftButton, Qt::NoModifier, QPoint(title->width() / 2, title->height() / 2));
    QTRY_VERIFY_WITH_TIMEOUT(dock_->isFloating(), 3000);
    // The dock's state and the saved flag have to change together, since the saved flag decides
    // how the dock floats next time.
    QCOMPARE(dock_->isMaximizedFloating(), !wasMaximised);
    QCOMPARE(Config::getDevToolsFloatingIsMaximized(), !wasMaximised);
    auto* maxButton = dock_->findChild<QToolButton*>(QStringLiteral("DockMaxButton"));
    QTRY_VERIFY_WITH_TIMEOUT(maxButton->isVisible(), 3000);
    // The maximise button toggles it back.
    QTest::mouseClick(maxButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dock_->isMaximizedFloating(), wasMaximised, 3000);
    // After two flips the state is back at the row's value. In the first row the dock is normal
    // again, so its fixed size must be lifted; in the second it is maximised and its size fixed.
    if (!wasMaximised)
        QVERIFY(dock_->maximumWidth() > dock_->minimumWidth()); // no longer fixed
    else
        QCOMPARE(dock_->maximumSize(), dock_->minimumSize());
}

void TestPageDock::dragRestoresMaximised()
{
    // This is the normal geometry hidden behind the maximised state; its size is what the drag has
    // to bring back.
    Config::setDevToolsFloatingGeometry(QRect(150, 120, 640, 480));
    Config::setDevToolsFloatingIsMaximized(true);
    dock_->setDockArea(Qt::NoDockWidgetArea);
    QTRY_VERIFY_WITH_TIMEOUT(dock_->isVisible() && dock_->isMaximizedFloating(), 3000);
    QVERIFY(QTest::qWaitForWindowExposed(dock_));
    // The window manager places the window after it is shown: the drag starts once the window has
    // stopped moving, so the press lands on the title.
    for (int settled = 0, tries = 0; settled < 3 && tries < 50; ++tries) {
        // The window counts as settled after three equal readings in a row, 50 ms apart. Any
        // movement starts the count again, and 50 tries, about 2.5 seconds, end the wait in any
        // case.
        const QRect before = dock_->frameGeometry();
        QTest::qWait(50);
        settled = dock_->frameGeometry() == before ? settled + 1 : 0;
    }
    QWidget* title = dock_->titleBarWidget();
    const QPoint start = title->mapToGlobal(QPoint(title->width() / 3, title->height() / 2));
    using WM = kvtest::WindowManagerFixture;
    // The pointer is moved through the X server, because the window manager takes part in this
    // drag and does not see events that QTest delivers inside the application.
    QVERIFY(WM::xdotool({"mousemove", "--sync", QString::number(start.x()), QString::number(start.y())}));
    // The press must not come before Qt sees the pointer at the start point, or it could land off
    // the title.
    QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), start, 3000);
    QVERIFY(WM::xdotool({"mousedown", "1"}));
    // The drag goes on, a few pixels a step as a hand moves, until the dock has left the maximised
    // state: on a loaded machine the window manager may take over the move only after some steps.
    for (int step = 1; step <= 60 && dock_->isMaximizedFloating(); ++step) {
        // Offsets are measured from the start point and not from the last position: step 10 is 40
        // right and 30 down, and the last possible step, 60, is 240 right and 180 down.
        const QPoint to(start.x() + 4 * step, start.y() + 3 * step);
        QVERIFY(WM::xdotool({"mousemove", "--sync", QString::number(to.x()), QString::number(to.y())}));
        // Runs the event loop so that the dock can handle the move; without it the loop condition
        // would keep reading the old state.
        QTest::qWait(30);
    }
    QVERIFY(WM::xdotool({"mouseup", "1"}));
    // Back to the saved floating size, under the cursor, and no longer maximised.
    QTRY_VERIFY_WITH_TIMEOUT(!dock_->isMaximizedFloating(), 5000);
    // The size is compared exactly, but the position is not, because it depends on how many steps
    // the drag took.
    QTRY_COMPARE_WITH_TIMEOUT(dock_->size(), QSize(640, 480), 5000);
    QVERIFY(!Config::getDevToolsFloatingIsMaximized());
    // The restored dock is normally much narrower than the maximised one, so keeping its old left
    // edge could leave it away from the pointer. The cursor's x must lie strictly between its
    // edges.
    const int cursorX = QCursor::pos().x();
    QVERIFY2(dock_->geometry().left() < cursorX && dock_->geometry().right() > cursorX,
             qPrintable(text(dock_->geometry())));
}

void TestPageDock::closing_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("fromCode");
    QTest::newRow("close button, agreed") << false << false;
    QTest::newRow("refused") << true << false;
    QTest::newRow("from code, agreed") << false << true;
}

void TestPageDock::closing()
{
    QFETCH(bool, refuse);
    QFETCH(bool, fromCode);
    dock_->setDockArea(Qt::RightDockWidgetArea);
    QTRY_VERIFY_WITH_TIMEOUT(dock_->isVisible(), 3000);
    // Set after docking and before the close, so the refusal affects only the close being tested.
    contents_->refuse = refuse;
    QSignalSpy closing(dock_, &Kv_Widget_PageDock::onClosing);
    QSignalSpy closed(dock_, &Kv_Widget_PageDock::onClosed);
    if (fromCode)
        dock_->closeDock();
    else
        QTest::mouseClick(dock_->findChild<QToolButton*>(QStringLiteral("DockCloseButton")), Qt::LeftButton);
    // Exactly one of the two signals is expected: onClosing when the contents refuse, onClosed
    // when they agree. A refused dock also stays visible.
    QCOMPARE(closing.count(), refuse ? 1 : 0);
    QCOMPARE(closed.count(), refuse ? 0 : 1);
    QCOMPARE(dock_->isVisible(), refuse);
    // This records who asked and not whether it worked, so it is true for the close button even
    // when the contents refuse, and false for closeDock().
    QCOMPARE(dock_->closedByUser(), !fromCode);
    if (refuse)
        return;
    // Asked, not closed: shown again, the same contents are there and visible.
    dock_->setDockArea(Qt::RightDockWidgetArea);
    QTRY_VERIFY_WITH_TIMEOUT(dock_->isVisible(), 3000);
    QCOMPARE(dock_->widget(), contents_);
    QVERIFY(contents_->isVisible());
    // Showing the dock again clears the flag: in the close button row it was true just above and
    // must be false here.
    QVERIFY(!dock_->closedByUser());
}

void TestPageDock::titleAndLocation()
{
    // The title is shown in a read-only line edit. Its cursor is at 0 so that a text too long for
    // the field shows its beginning and not its end.
    auto* title = dock_->findChild<QLineEdit*>();
    QVERIFY(title->isReadOnly());
    QCOMPARE(title->cursorPosition(), 0);
    QCOMPARE(dock_->windowTitle(), title->text());
    // Qt's own moving and floating are switched off, which leaves both to the dock's title bar and
    // menu.
    QCOMPARE(dock_->features(), QDockWidget::DockWidgetClosable);
    QCOMPARE(dock_->minimumSize(), QSize(300, 300));
    // Without an owner placement does nothing.
    Kv_Widget_PageDock orphan(nullptr);
    // There is no main window to dock into, so the call must return without showing the dock, and
    // without failing on the null owner.
    orphan.setDockArea(Qt::RightDockWidgetArea);
    QVERIFY(!orphan.isVisible());
}

QTEST_MAIN(TestPageDock)
#include "tst_pagedock.moc"
