// The peripheral window under a window manager: it carries the program's icon (the window's
// frame shows it), compared with the program's icon file; a grab of the window with its frame.

#include "GearlinkTestSupport.h"
#include "LookCompare.h"
#include "PeripheralWidget.h"
#include "WindowManagerFixture.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QtTest>

class GearlinkLooksTest : public QObject {
    Q_OBJECT
private slots:
    void windowCarriesTheProgramIcon()
    {
        kvtest::WindowManagerFixture wm;
        QVERIFY(wm.startWindowManager());
        gearlinktest::ProgramFolder folder;
        PeripheralWidget window;
        const QImage expected(QStringLiteral(KORVANTA_SOURCE_DIR "/App/ui/resources/imgs/app_icons/icon_64x64.png"));
        QVERIFY(!expected.isNull());
        const QIcon icon = window.windowIcon();
        QVERIFY(!icon.isNull());
        const QImage shown = icon.pixmap(64, 64).toImage();
        QCOMPARE(shown.size(), expected.size());
        QVERIFY(kvtest::lookDifference(shown, expected, shown.rect()) < 2);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The frame's icon: the program's icon at title-bar size somewhere in the frame's top.
        QTRY_VERIFY(window.frameGeometry().top() < window.geometry().top());
        const QRect frame = window.frameGeometry();
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                .toImage();
        QDir().mkpath(QStringLiteral("grabs"));
        QVERIFY(shot.save(QStringLiteral("grabs/peripheral.png")));
        qInfo() << "grab:" << QDir::current().absoluteFilePath(QStringLiteral("grabs/peripheral.png"));
        const QImage titleBar = shot.copy(0, 0, shot.width(), window.geometry().top() - frame.top());
        // The window manager draws the icon at a size of its own; the blue of the icon must be there.
        int blue = 0;
        for (int y = 0; y < titleBar.height(); ++y)
            for (int x = 0; x < titleBar.width(); ++x) {
                const QColor c = titleBar.pixelColor(x, y);
                blue += c.blue() > 200 && c.red() < 60 && c.green() > 90 && c.green() < 170;
            }
        QVERIFY2(blue >= 20, qPrintable(QString::number(blue)));
    }
};

QTEST_MAIN(GearlinkLooksTest)
#include "tst_gearlink_looks.moc"
