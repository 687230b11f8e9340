// The annotation tool bar on a real X server: its fresh state, tools and their sub-menus placed
// below or above the bar, the finishing actions in order, styles set from outside, the shape
// sub-menu's width and fill, and the bar as it shows on the screen.

#include "ColorPanel.h"
#include "FontMenu.h"
#include "GraphMenu.h"
#include "IconButton.h"
#include "ImageEditMenu.h"
#include "WidthButton.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QTranslator>
#include <QWheelEvent>
#include <QtTest>

// Lets Graph travel in a QVariant, which the data columns and the value<Graph>() reads from the
// signal spies rest on.
Q_DECLARE_METATYPE(Graph)

class TestImageEditMenu : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSignalSpy looks up argument types by name at run time, so "Graph" has to be registered
        // before the first spy on a signal that carries it.
        qRegisterMetaType<Graph>("Graph");
        QFile qss(QStringLiteral(":/qss/menu/menu.qss"));
        QVERIFY(qss.open(QIODevice::ReadOnly));
        // Set on the application before the first menu is built, so it holds for the bars and
        // sub-menus of every test.
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    }

    void freshState()
    {
        ImageEditMenu menu;
        QCOMPARE(menu.height(), 35);
        QCOMPARE(menu.objectName(), QStringLiteral("EditMenu"));
        QVERIFY(menu.windowFlags() & Qt::ToolTip);
        for (Graph graph : {RECTANGLE, ELLIPSE, ARROW, LINE, PENCIL, TEXT, MOSAIC, ERASER}) {
            QVERIFY(menu.toolButton(graph));
            QVERIFY(!menu.toolButton(graph)->isChecked());
            QVERIFY(menu.subMenu(graph)->isHidden());
        }
        QVERIFY(!menu.undoButton()->isEnabled());
        QVERIFY(!menu.redoButton()->isEnabled());
        QCOMPARE(menu.pen(RECTANGLE).color(), QColor(Qt::red));
        QCOMPARE(menu.pen(RECTANGLE).width(), 3);
        // Widths are kept by tool: the eraser starts at 15 while the rectangle starts at 3.
        QCOMPARE(menu.pen(ERASER).width(), 15);
        // NONE has no stored pen; asking for it gives a default QPen.
        QCOMPARE(menu.pen(NONE), QPen());
        QCOMPARE(menu.fill(ARROW), true);
        QCOMPARE(menu.fill(RECTANGLE), false);
        QCOMPARE(menu.fill(MOSAIC), false);
        QCOMPARE(menu.font(TEXT).pixelSize(), 16);
        QCOMPARE(menu.toolButton(RECTANGLE)->toolTip(), QStringLiteral("Rectangle"));
        // A name missing from the resources gives a null pixmap and no error, so each one is
        // loaded here; the icon's name is the failure message.
        for (const char *icon : {"rectangle", "circle", "arrow", "line", "feather", "text", "mosaic", "eraser", "undo",
                                 "redo", "pin", "save", "wrong", "right", "fill"}) {
            const QPixmap pixmap(QStringLiteral(":/icon/res/") + QLatin1String(icon));
            QVERIFY2(!pixmap.isNull(), icon);
            QCOMPARE(pixmap.size(), QSize(25, 25));
        }
        // The argument says "disable", so false switches the button on.
        menu.disableUndo(false);
        QVERIFY(menu.undoButton()->isEnabled());
        menu.disableRedo(false);
        menu.disableRedo(true);
        QVERIFY(!menu.redoButton()->isEnabled());
    }

    void chineseTooltips()
    {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/languages/languages/capturer_zh_CN.qm")));
        QApplication::installTranslator(&translator);
        // The tooltips get their text while the bar is built, so the translator has to be
        // installed by now. Taking it out before the checks means that a failing one cannot leave
        // later tests in Chinese.
        ImageEditMenu menu;
        QApplication::removeTranslator(&translator);
        QCOMPARE(menu.toolButton(MOSAIC)->toolTip(), QString::fromUtf8("马赛克"));
        QCOMPARE(menu.undoButton()->toolTip(), QString::fromUtf8("撤销"));
    }

    void toolSwitch_data()
    {
        QTest::addColumn<bool>("above");
        QTest::addColumn<int>("offset");
        // 38 is the bar's height of 35 plus 3: from y = 400 the sub-menu goes to 438 below or 362
        // above.
        QTest::newRow("below the bar") << false << 38;
        QTest::newRow("above the bar") << true << -38;
    }

    void toolSwitch()
    {
        QFETCH(bool, above);
        QFETCH(int, offset);
        ImageEditMenu menu;
        menu.move(300, 400);
        menu.show();
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        // Set before any click, because choosing a tool is what places its sub-menu.
        menu.subMenusAbove = above;
        QSignalSpy paint(&menu, &ImageEditMenu::paint);
        QTest::mouseClick(menu.toolButton(RECTANGLE), Qt::LeftButton);
        QTest::mouseClick(menu.toolButton(ELLIPSE), Qt::LeftButton);
        // One signal for each click: moving from one tool to the other does not send NONE in
        // between.
        QCOMPARE(paint.count(), 2);
        QCOMPARE(paint.at(0).first().value<Graph>(), RECTANGLE);
        QCOMPARE(paint.at(1).first().value<Graph>(), ELLIPSE);
        QVERIFY(menu.subMenu(RECTANGLE)->isHidden());
        QVERIFY(!menu.toolButton(RECTANGLE)->isChecked());
        QVERIFY(menu.subMenu(ELLIPSE)->isVisible());
        QCOMPARE(menu.subMenu(ELLIPSE)->pos(), QPoint(300, 400 + offset));

        // Clicking the chosen tool again leaves none chosen.
        QTest::mouseClick(menu.toolButton(ELLIPSE), Qt::LeftButton);
        QCOMPARE(paint.count(), 3);
        QCOMPARE(paint.last().first().value<Graph>(), NONE);
        QVERIFY(menu.subMenu(ELLIPSE)->isHidden());

        // paintGraph checks a tool as a click would; NONE and a checked tool change nothing.
        menu.paintGraph(TEXT);
        QCOMPARE(paint.count(), 4);
        QCOMPARE(paint.last().first().value<Graph>(), TEXT);
        menu.paintGraph(TEXT);
        menu.paintGraph(NONE);
        QCOMPARE(paint.count(), 4);
        QVERIFY(menu.toolButton(TEXT)->isChecked());
    }

    void finishingActions_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("action");
        // Buttons in the bar's order after the eight tools and undo, redo.
        QTest::newRow("pin") << 10 << "fix";
        QTest::newRow("save") << 11 << "save";
        QTest::newRow("close") << 12 << "exit";
        QTest::newRow("complete") << 13 << "ok";
    }

    void finishingActions()
    {
        QFETCH(int, button);
        QFETCH(QString, action);
        ImageEditMenu menu;
        menu.show();
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        // Direct children only, so that buttons inside the sub-menus do not count. The list
        // follows the order of creation: 8 tools, undo, redo and 4 finishing buttons make 14, and
        // the indexes in the data rest on that order.
        QList<IconButton *> buttons = menu.findChildren<IconButton *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(buttons.size(), 14);
        // All five signals go into one list, so that their order can be checked and not just their
        // number.
        QStringList seen;
        connect(&menu, &ImageEditMenu::fix, this, [&]() { seen << "fix"; });
        connect(&menu, &ImageEditMenu::save, this, [&]() { seen << "save"; });
        connect(&menu, &ImageEditMenu::exit, this, [&]() { seen << "exit"; });
        connect(&menu, &ImageEditMenu::ok, this, [&]() { seen << "ok"; });
        connect(&menu, &ImageEditMenu::paint, this, [&](Graph graph) { seen << QStringLiteral("paint %1").arg(graph); });
        menu.paintGraph(PENCIL);
        // Drops the entry that paintGraph(PENCIL) has just caused.
        seen.clear();
        QTest::mouseClick(buttons[button], Qt::LeftButton);
        // The action is sent first and the paint that drops the tool second, so a receiver of the
        // action runs before the tool change is announced.
        QCOMPARE(seen, QStringList({action, QStringLiteral("paint 0")}));
        QVERIFY(menu.subMenu(PENCIL)->isHidden());
        // With no tool chosen, only the action.
        seen.clear();
        QTest::mouseClick(buttons[button], Qt::LeftButton);
        QCOMPARE(seen, QStringList({action}));
    }

    // The stored values can differ from those passed in: a line's width of 0 becomes 1, and the
    // pencil takes no fill even when true is given.
    void stylesFromOutside_data()
    {
        QTest::addColumn<Graph>("graph");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<int>("storedWidth");
        QTest::addColumn<bool>("storedFill");
        QTest::newRow("line, width 0") << LINE << 0 << false << 1 << false;
        QTest::newRow("pencil, width 9") << PENCIL << 9 << true << 9 << false;
        // Filled shapes have no outline.
        QTest::newRow("rectangle, filled") << RECTANGLE << 4 << true << 0 << true;
        QTest::newRow("eraser") << ERASER << 20 << false << 20 << false;
    }

    void stylesFromOutside()
    {
        QFETCH(Graph, graph);
        QFETCH(int, width);
        QFETCH(bool, fill);
        QFETCH(int, storedWidth);
        QFETCH(bool, storedFill);
        ImageEditMenu menu;
        QSignalSpy changed(&menu, &ImageEditMenu::changed);
        menu.setStyle(graph, QPen(QColor(0, 0, 255), width), fill);
        QVERIFY(changed.count() >= 1);
        QCOMPARE(changed.last().first().value<Graph>(), graph);
        QCOMPARE(menu.pen(graph).width(), storedWidth);
        QCOMPARE(menu.fill(graph), storedFill);
        if (graph != ERASER)
            QCOMPARE(menu.pen(graph).color(), QColor(0, 0, 255));
        changed.clear();
        // For the filled rectangle this differs from setStyle: there the fill made the stored
        // width 0, while a pen set by itself with width 0 is stored as 1.
        menu.setPen(graph, QPen(QColor(0, 255, 0), 0));
        QCOMPARE(changed.last().first().value<Graph>(), graph);
        QCOMPARE(menu.pen(graph).width(), 1);
        // A value without a tool stores nothing but is announced.
        changed.clear();
        menu.setPen(NONE, QPen());
        QCOMPARE(changed.count(), 1);
    }

    void shapeWidthAndFill()
    {
        ImageEditMenu menu;
        // subMenu returns the base type; the cast holds because the rectangle's sub-menu is a
        // GraphMenu.
        auto *shapes = static_cast<GraphMenu *>(menu.subMenu(RECTANGLE));
        shapes->show();
        QVERIFY(QTest::qWaitForWindowExposed(shapes));
        QSignalSpy changed(&menu, &ImageEditMenu::changed);
        // Fill and outline exclude each other: switching the fill on puts the width at 0 and
        // unchecks the width button.
        QTest::mouseClick(shapes->fillButton(), Qt::LeftButton);
        QCOMPARE(menu.fill(RECTANGLE), true);
        QCOMPARE(menu.pen(RECTANGLE).width(), 0);
        QVERIFY(!shapes->widthButton()->isChecked());
        // The width button brings back 3, the width from before the fill.
        QTest::mouseClick(shapes->widthButton(), Qt::LeftButton);
        QCOMPARE(menu.fill(RECTANGLE), false);
        QCOMPARE(menu.pen(RECTANGLE).width(), 3);

        // A width from the wheel means an outline: the fill switch goes off with the fill.
        QTest::mouseClick(shapes->fillButton(), Qt::LeftButton);
        QVERIFY(shapes->fillButton()->isChecked());
        changed.clear();
        const QPointF at(10, 10);
        // 120 is one notch of a usual wheel, so this is three notches up, each worth 1: from 3,
        // which the fill had set aside, to 6.
        QWheelEvent wheel(at, shapes->widthButton()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 3 * 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers the event before it returns, so the checks below need no waiting.
        QApplication::sendEvent(shapes->widthButton(), &wheel);
        QCOMPARE(menu.fill(RECTANGLE), false);
        QVERIFY(!shapes->fillButton()->isChecked());
        QCOMPARE(menu.pen(RECTANGLE).width(), 6);
        QVERIFY(changed.count() >= 1);
        QCOMPARE(changed.last().first().value<Graph>(), RECTANGLE);

        // Past 25 the width stays and is still announced.
        changed.clear();
        // 40 notches from 6 would give 46, but the width stops at 25. It is one event and so one
        // signal, however many notches it carries.
        QWheelEvent far(at, shapes->widthButton()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 40 * 120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(shapes->widthButton(), &far);
        QCOMPARE(menu.pen(RECTANGLE).width(), 25);
        QCOMPARE(changed.count(), 1);

        // A colour from the panel.
        shapes->colorPanel()->setColor(QColor(0, 128, 0));
        QCOMPARE(menu.pen(RECTANGLE).color(), QColor(0, 128, 0));
    }

    void shownOnTheScreen()
    {
        ImageEditMenu menu;
        menu.move(100, 100);
        menu.show();
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        menu.paintGraph(ARROW);
        IconButton *arrow = menu.toolButton(ARROW);
        // Near the button's corner, where its background shows and not the icon.
        const QPoint arrowAt = arrow->mapToGlobal(QPoint(1, 1));
        // Window 0 is the whole screen, so this reads what the X server shows, not what the widget
        // would paint by itself.
        const auto shown = [](const QPoint &p) {
            return QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0);
        };
        // The checked tool on #409eff; around the last button the bar's #f0f0f6.
        QTRY_COMPARE_WITH_TIMEOUT(shown(arrowAt), QColor(QStringLiteral("#409eff")), 5000);
        QCOMPARE(shown(menu.mapToGlobal(QPoint(menu.width() - 1, 1))), QColor(QStringLiteral("#f0f0f6")));
        // The sub-menu shares the background.
        EditMenu *sub = menu.subMenu(ARROW);
        QTRY_VERIFY_WITH_TIMEOUT(sub->isVisible(), 5000);
        // The sub-menu is a window of its own, so its painting has to be waited for separately
        // from the bar's.
        QTRY_COMPARE_WITH_TIMEOUT(shown(sub->mapToGlobal(QPoint(sub->width() - 2, 1))), QColor(QStringLiteral("#f0f0f6")),
                                  5000);
    }
};

QTEST_MAIN(TestImageEditMenu)
#include "tst_imageeditmenu.moc"
