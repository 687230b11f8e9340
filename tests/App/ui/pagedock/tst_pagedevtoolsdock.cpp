// A real page's developer tools in the dock: opened at the remembered side with the remembered
// size, floated and docked back through the docking menu, and closed by the page's own command.

#include "ConfigFixture.h"
#include "Kv_Widget_PageDock.h"
#include "PageTestSupport.h"
#include "RenderHost.h"
#include "WindowManagerFixture.h"

#include <QToolButton>
#include <QWebEngineView>
#include <QtTest>

namespace {
QToolButton* targetButton(Kv_Widget_PageDock* dock, int target)
{
    for (QToolButton* b : dock->findChildren<QToolButton*>())
        if (b->property("dockTarget").isValid() && b->property("dockTarget").toInt() == target)
            return b;
    return nullptr;
}
} // namespace

class TestPageDevToolsDock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(kvtest::WindowManagerFixture::windowManagerRunning()); }
    void init() { fixture::freshStart(); }

    void devToolsDocked_data();
    void devToolsDocked();
};

void TestPageDevToolsDock::devToolsDocked_data()
{
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("side");
    QTest::newRow("nothing saved: right, 300") << 0 << 300;
    QTest::newRow("bottom, saved 350") << 8 << 350;
    QTest::newRow("left, saved 350") << 1 << 350;
}

void TestPageDevToolsDock::devToolsDocked()
{
    QFETCH(int, area);
    QFETCH(int, side);
    if (area)
        Config::setDevToolsArea(area);
    if (side != 300)
        Config::setDevToolsGeometry(QRect(0, 0, 400, side));
    pagetest::HostedPage hosted;
    Page* page = hosted.open(QStringLiteral("data:text/html,<title>Ward</title><p>patient list</p>"), QSize(1100, 800));
    QVERIFY(QTest::qWaitForWindowExposed(page));
    page->showDevTools(QPoint());
    Kv_Widget_PageDock* dock = page->devToolsDockWidget();
    QVERIFY(dock);
    QTRY_VERIFY_WITH_TIMEOUT(dock->isVisible(), pagetest::kWaitMs);
    QVERIFY(dock->windowTitle().startsWith(QLatin1String("DevTools-")));
    const Qt::DockWidgetArea expected = area ? Qt::DockWidgetArea(area) : Qt::RightDockWidgetArea;
    // The tools' own minimum (300 x 300) with the title bar and margins is the least the dock can be.
    const QSize least = dock->minimumSizeHint();
    side = qMax(side, expected == Qt::BottomDockWidgetArea ? least.height() : least.width());
    QCOMPARE(page->dockWidgetArea(dock), expected);
    QTRY_COMPARE_WITH_TIMEOUT(expected == Qt::BottomDockWidgetArea ? dock->height() : dock->width(), side, 5000);
    QVERIFY(dock->widget());
    QVERIFY(dock->widget()->isAncestorOf(page->cefViewWidget()->devToolsView()));

    // Floated through the menu, then back to its side.
    QTest::mouseClick(targetButton(dock, 0), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dock->isFloating() && dock->isVisible(), 5000);
    QVERIFY(dock->widget()->isAncestorOf(page->cefViewWidget()->devToolsView()));
    QTest::mouseClick(targetButton(dock, expected), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dock->isFloating(), 5000);
    QCOMPARE(page->dockWidgetArea(dock), expected);
    QTRY_COMPARE_WITH_TIMEOUT(expected == Qt::BottomDockWidgetArea ? dock->height() : dock->width(), side, 5000);

    // The page's own command takes the tools away again, not as the user's close.
    page->showDevTools(QPoint());
    QTRY_VERIFY_WITH_TIMEOUT(!dock->isVisible(), 5000);
    QVERIFY(!dock->closedByUser());
    QVERIFY(!page->IsClosing());
    // And brings them back with the same contents.
    QWidget* tools = dock->widget();
    page->showDevTools(QPoint());
    QTRY_VERIFY_WITH_TIMEOUT(dock->isVisible(), 5000);
    QCOMPARE(dock->widget(), tools);
    QVERIFY(tools->isVisible());
    hosted.close();
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::registerBridgeScheme();
    QApplication app(argc, argv);
    TestPageDevToolsDock test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_pagedevtoolsdock.moc"
