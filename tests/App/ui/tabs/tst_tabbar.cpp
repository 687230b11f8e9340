// The tab bar on its own: the context menu's entries and what they act on, tab sizes and scaling,
// the loading arc's angle and its repaints, and what the tab style draws.

#include "Kv_Control_TabBar.h"
#include "Kv_TabbarShapeStyle.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionTab>
#include <QTimer>
#include <QtTest>


namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // The filter needs no clean-up of its own: Qt drops an event filter when the filter object is
    // destroyed. A counter declared after the bar it watches therefore goes first and leaves the
    // bar intact.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // False lets the event through, so the watched widget still paints; returning true would
        // swallow the paint and change what is being measured.
        return false;
    }
};

// The defaults stand for a menu that never appeared. seen tells that case apart from a menu whose
// two close entries are both disabled, which leaves the same flags.
struct MenuState {
    bool seen = false;
    bool closeOthersEnabled = false;
    bool closeRightEnabled = false;
    QStringList texts;
};

// Opens the bar's context menu at pos, records its entries, triggers the one whose text starts with
// choose (none when empty) and closes it.
MenuState runContextMenu(Kv_Control_TabBar* bar, const QPoint& pos, const QString& choose)
{
    MenuState state;
    QTimer poll;
    poll.setInterval(10);
    // The menu runs its own event loop inside sendEvent, so nothing after that call can act while
    // it is open. This timer reaches it from within that loop. The lambda holds the locals by
    // reference, which is sound because poll is itself a local and cannot fire after the return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped before the entries are touched, so a trigger or close that runs events cannot
        // bring the handler in a second time.
        poll.stop();
        state.seen = true;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            // Texts go in as they stand, shortcut included, for example "New tab\tCtrl+T". That is
            // why the choice below matches by prefix and not by equality.
            state.texts << a->text();
            if (a->text().startsWith("Close other tabs"))
                state.closeOthersEnabled = a->isEnabled();
            if (a->text().startsWith("Close all on the right"))
                state.closeRightEnabled = a->isEnabled();
            // A disabled entry is passed over, so a row that chooses one expects no signal at all.
            if (!choose.isEmpty() && a->text().startsWith(choose) && a->isEnabled())
                a->trigger();
        }
        // Triggering an action from code does not close its menu. Without this call the menu's
        // loop would go on and sendEvent would not return.
        menu->close();
    });
    poll.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, bar->mapToGlobal(pos));
    QApplication::sendEvent(bar, &event);
    return state;
}

QImage blank(const QSize& size)
{
    // A new QImage holds undefined pixels. The transparent fill makes alpha 0 mean "not drawn",
    // which paintedPixels relies on.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// QRect's bottom() and right() are the last row and column inside the rectangle, hence the <= in
// both loops: an 18 by 18 area gives at most 324. The area must lie within the image.
int paintedPixels(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ++n;
    return n;
}

} // namespace

class TestTabBar : public QObject {
    Q_OBJECT

private slots:
    void contextMenu_data();
    void contextMenu();
    void sizesAndScale();
    void loadingAngleWraps();
    void oneRepaintTimerForAllArcs();
    void labelDrawing_data();
    void labelDrawing();

private:
    std::unique_ptr<Kv_Control_TabBar> makeBar(int tabs, bool inprivate = false)
    {
        std::unique_ptr<Kv_Control_TabBar> bar(new Kv_Control_TabBar(inprivate));
        bar->setTabsClosable(true);
        for (int i = 0; i < tabs; ++i)
            bar->addTab(QString("tab %1").arg(i));
        bar->setExpanding(false); // room to the right of the tabs: the empty part of the bar
        // Wide enough for the tests' tabs with space left over: three tabs of 246 px end at 738,
        // so the point 5 px from the right edge, at 1395, lies on no tab.
        bar->resize(1400, 40);
        bar->show();
        return bar;
    }
};

void TestTabBar::contextMenu_data()
{
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("at");      // tab under the menu, -1 for the empty part of the bar
    QTest::addColumn<bool>("othersEnabled");
    QTest::addColumn<bool>("rightEnabled");
    QTest::addColumn<QString>("choose");
    QTest::addColumn<int>("type");    // emitted type, 0 for nothing

    // The last column is the emitted action type: 1 new tab, 2 reload, 3 close tab, 4 close
    // others, 5 close right. It is 0 here because the chosen entry is disabled with a single tab.
    QTest::newRow("one tab: close others off") << 1 << 0 << false << false << "Close other tabs" << 0;
    QTest::newRow("one tab: new tab") << 1 << 0 << false << false << "New tab" << 1;
    QTest::newRow("first of three: close right") << 3 << 0 << true << true << "Close all on the right" << 5;
    QTest::newRow("middle: close others") << 3 << 1 << true << true << "Close other tabs" << 4;
    QTest::newRow("last: close right off") << 3 << 2 << true << false << "Close all on the right" << 0;
    QTest::newRow("last: close tab") << 3 << 2 << true << false << "Close tab" << 3;
    QTest::newRow("reload") << 3 << 1 << true << true << "Reload" << 2;
    // Both close entries are enabled here, and an entry is really triggered, yet no signal may
    // come out because there is no tab for it to act on.
    QTest::newRow("empty part: entries act on nothing") << 3 << -1 << true << true << "New tab" << 0;
}

void TestTabBar::contextMenu()
{
    QFETCH(int, tabs);
    QFETCH(int, at);
    QFETCH(bool, othersEnabled);
    QFETCH(bool, rightEnabled);
    QFETCH(QString, choose);
    QFETCH(int, type);
    auto bar = makeBar(tabs);
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
    QSignalSpy spy(bar.get(), &Kv_Control_TabBar::contextMenuActionTriggered);
    const QPoint pos = at >= 0 ? bar->tabRect(at).center() : QPoint(bar->width() - 5, bar->height() / 2);
    // Checks the test's own aim before the menu opens: tabAt gives -1 off the tabs, the same value
    // the rows use for the empty part.
    QCOMPARE(bar->tabAt(pos), at);

    const MenuState menu = runContextMenu(bar.get(), pos, choose);
    QVERIFY(menu.seen);
    QCOMPARE(menu.texts, QStringList({"New tab\tCtrl+T", "Reload\tCtrl+R", "Close tab\tCtrl+W",
                                      "Close all on the right", "Close other tabs"}));
    QCOMPARE(menu.closeOthersEnabled, othersEnabled);
    QCOMPARE(menu.closeRightEnabled, rightEnabled);
    if (type == 0) {
        QCOMPARE(spy.count(), 0);
    } else {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), at);
        QCOMPARE(int(spy.at(0).at(1).value<Kv_Control_TabBar::ContextMenuActionType>()), type);
    }
}

// Sizes at scale 1 are the base for the factor: 246 x 34 times 1.5 is 369 x 51, and the 18 px icon
// becomes 27 px.
void TestTabBar::sizesAndScale()
{
    auto bar = makeBar(2);
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
    QCOMPARE(bar->tabRect(0).size(), QSize(246, 34));
    QCOMPARE(bar->iconSize(), QSize(18, 18));
    const int before = bar->count();

    // The new sizes hold at once, and no tab comes and goes for it.
    bar->setScale(1.5, 1.5);
    QCOMPARE(bar->count(), before);
    QCOMPARE(bar->tabRect(0).size(), QSize(369, 51));
    QCOMPARE(bar->tabRect(1).size(), QSize(369, 51));
    QCOMPARE(bar->iconSize(), QSize(27, 27));
    // The style decides on which side the close button sits, so both sides are tried.
    QWidget* close = bar->tabButton(0, QTabBar::RightSide) ? bar->tabButton(0, QTabBar::RightSide)
                                                            : bar->tabButton(0, QTabBar::LeftSide);
    QVERIFY(close);
    QCOMPARE(close->size(), QSize(27, 27));
    // Gives work queued by the scaling a chance to run, then checks again that count and titles
    // are unchanged.
    QTest::qWait(20);
    QCOMPARE(bar->count(), before);
    QCOMPARE(bar->tabText(0), QString("tab 0"));
    QCOMPARE(bar->tabText(1), QString("tab 1"));

    // A tab added later gets the scaled close button, too.
    bar->addTab("tab 2");
    QWidget* close2 = bar->tabButton(2, QTabBar::RightSide) ? bar->tabButton(2, QTabBar::RightSide)
                                                             : bar->tabButton(2, QTabBar::LeftSide);
    QCOMPARE(close2->size(), QSize(27, 27));
}

void TestTabBar::loadingAngleWraps()
{
    Kv_Control_TabBar bar(false);
    int angle = -1, span = 0;
    bar.loadingAngles(angle, span);
    QCOMPARE(angle, 0);
    QCOMPARE(span, 4320);
    // The angle runs 0, 160, ..., 5600 and starts again at 0.
    bool sawTop = false, wrapped = false;
    QElapsedTimer clock;
    clock.start();
    // The clock ends the loop after 10 seconds if the angle never wraps, and the check after the
    // loop then fails.
    while (!wrapped && clock.elapsed() < 10000) {
        QTest::qWait(15);
        bar.loadingAngles(angle, span);
        // Steps of 160 up to 5600 make 36 values. The next one would be 5760, which must show up
        // as 0.
        QVERIFY2(angle % 160 == 0 && angle >= 0 && angle <= 5600, qPrintable(QString::number(angle)));
        if (angle == 5600)
            sawTop = true;
        else if (sawTop && angle < 5600) {
            QCOMPARE(angle, 0);
            wrapped = true;
        }
    }
    QVERIFY(wrapped);
}

void TestTabBar::oneRepaintTimerForAllArcs()
{
    auto bar = makeBar(3);
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
    PaintCounter counter(bar.get());
    for (int i = 0; i < 3; ++i)
        bar->setTabState(i, QIcon(), true);
    QTRY_VERIFY(counter.paints > 0);

    // Paints of other origin (hover, resize, ...) must not start repaint chains of their own.
    for (int i = 0; i < 15; ++i) {
        bar->repaint();
        QTest::qWait(3);
    }
    // The count restarts after the forced repaints, so what follows measures just the bar's own
    // rhythm. Had those 15 repaints each started a chain, the rate would be far above the limit.
    counter.paints = 0;
    QElapsedTimer window;
    window.start();
    QTest::qWait(800);
    // Divides by the time really elapsed, since qWait may run longer than the 800 ms asked for.
    const double perSecond = counter.paints * 1000.0 / window.elapsed();
    // One repaint of the loading arcs every 40 ms after they were drawn: at most 25 a second.
    QVERIFY2(perSecond <= 30, qPrintable(QString::number(perSecond)));
    QVERIFY2(perSecond >= 2, qPrintable(QString::number(perSecond))); // the arcs keep turning

    // Nothing loading: the repaints stop.
    for (int i = 0; i < 3; ++i)
        bar->setTabState(i, QIcon(), false);
    QTRY_VERIFY(!bar->arcRepaintTimer()->isActive());
    counter.paints = 0;
    QTest::qWait(300);
    // One paint is tolerated, as an update already queued when the timer stopped may still arrive.
    QVERIFY2(counter.paints <= 1, qPrintable(QString::number(counter.paints)));
}

void TestTabBar::labelDrawing_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("withIcon");
    QTest::addColumn<bool>("drawn");
    // The pair 60 and 61 pins the limit from both sides: at 60 px not one pixel may be drawn, one
    // pixel more brings the label.
    QTest::newRow("60 px: nothing") << 60 << true << false;
    QTest::newRow("61 px: icon and title") << 61 << true << true;
    QTest::newRow("no favicon: the default one") << 200 << false << true;
}

void TestTabBar::labelDrawing()
{
    QFETCH(int, width);
    QFETCH(bool, withIcon);
    QFETCH(bool, drawn);
    Kv_TabbarShapeStyle style(0);
    QStyleOptionTab opt;
    opt.rect = QRect(0, 0, width, 34);
    opt.text = "Ward round";
    opt.iconSize = QSize(18, 18);
    opt.state = QStyle::State_Enabled | QStyle::State_Selected;
    opt.position = QStyleOptionTab::Middle;
    QPixmap red(18, 18);
    red.fill(Qt::red);
    if (withIcon)
        opt.icon = QIcon(red);
    QImage image = blank(QSize(width, 34));
    {
        // The inner block ends the painter before the image is read, so the drawing is complete by
        // then.
        QPainter painter(&image);
        style.drawControl(QStyle::CE_TabBarTabLabel, &opt, &painter, nullptr);
    }
    const int painted = paintedPixels(image, image.rect());
    if (!drawn) {
        QCOMPARE(painted, 0);
        return;
    }
    QVERIFY(painted > 0);
    const QRect text = style.subElementRect(QStyle::SE_TabBarTabText, &opt, nullptr);
    // The icon's place is derived from the text rectangle: 18 px wide, ending where the text
    // begins and centred on its height.
    const QRect icon(text.left() - 18, text.top() + (text.height() - 18) / 2, 18, 18);
    const QColor centre = image.pixelColor(icon.center());
    if (withIcon) {
        QCOMPARE(centre, QColor(Qt::red));
    } else {
        // The default favicon, not red and not empty.
        QImage def = QPixmap(":/Resources/imgs/default_favicon_2x.png").toImage();
        // Makes sure the resource is built into the test program; without it the default icon
        // could not be drawn and the checks below would fail for an unclear reason.
        QVERIFY(!def.isNull());
        QVERIFY(paintedPixels(image, icon) > 0);
        QVERIFY(centre != QColor(Qt::red));
    }
}

QTEST_MAIN(TestTabBar)
#include "tst_tabbar.moc"
