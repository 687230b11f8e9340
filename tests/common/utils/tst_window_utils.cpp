// Keeping a window on top, and the screen's scale factor (needs a display).
#include "Application.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtTest>

// Drives a real window and the primary screen through Application and checks the outcome on the Qt
// objects themselves: the flag must change at once, while the restored state is polled for because
// the window system answers later. Unknown window ids must log a message.
class TestWindowUtils : public QObject
{
    Q_OBJECT

private slots:
    void topMost()
    {
        QWindow window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        window.showMinimized();
        // The window is minimised at this point, so the call must bring it back to its normal
        // state as well as set the flag.
        Application::SetWindowTopMost(window.winId(), true);
        QVERIFY(window.flags().testFlag(Qt::WindowStaysOnTopHint));
        QTRY_VERIFY(window.isVisible());
        QTRY_COMPARE(window.windowState(), Qt::WindowNoState);

        Application::SetWindowTopMost(window.winId(), false);
        QVERIFY(!window.flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(window.isVisible());
    }

    void unknownWindow()
    {
        QTest::ignoreMessage(QtDebugMsg, "Window not found");
        Application::SetWindowTopMost(0, true);
        QTest::ignoreMessage(QtDebugMsg, "Window not found");
        Application::SetWindowTopMost(WId(0x7fffffff), true);
    }

    void dpiScale()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        // 96 dots per inch is scale 1, so 120 gives 1.25.
        QCOMPARE(Application::GetDpiScale(0), float(screen->logicalDotsPerInchX() / 96.0));
        QVERIFY(Application::GetDpiScale(0) > 0.5f);
    }
};

QTEST_MAIN(TestWindowUtils)
#include "tst_window_utils.moc"
