// The window list under a real window manager: topmost first, frames with the manager's
// decorations in root coordinates, titles, and minimised windows left out.

#include "WindowInfo.h"
#include "WindowList.h"

#include <QWidget>
#include <QWindow>
#include <QtTest>

namespace {

// Returns the first exact match, or -1 if there is none. As the list runs from the topmost window
// down, a smaller index means nearer the top, and of two equal titles the upper window is found.
int indexOf(const QVector<winlist::WindowInfo> &list, const QString &title)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].title == title)
            return i;
    }
    return -1;
}

} // namespace

class TestWindowList : public QObject {
    Q_OBJECT

private slots:
    void managedWindows()
    {
        QWidget lower;
        lower.setWindowTitle(QStringLiteral("lower window"));
        lower.setGeometry(100, 120, 300, 200);
        QWidget upper;
        // A character outside Latin-1 in the title: the window is found by this text below, so the
        // list must decode titles without loss.
        upper.setWindowTitle(QString::fromUtf8("上 upper window"));
        upper.setGeometry(250, 200, 300, 200);
        QWidget minimised;
        minimised.setWindowTitle(QStringLiteral("minimised window"));
        minimised.setGeometry(600, 500, 200, 100);
        for (QWidget *window : {&lower, &upper, &minimised}) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        // The minimised window was shown last, so the order is set explicitly. Raising is only a
        // request to the window manager, hence the polling that follows.
        upper.raise();
        upper.activateWindow();
        minimised.showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(!minimised.windowHandle()->isExposed(), 5000);

        QVector<winlist::WindowInfo> list;
        // The comma expression fetches a fresh list on each try and leaves the last one in list
        // for the checks below. The outer parentheses keep the macro from splitting it into
        // arguments.
        QTRY_VERIFY_WITH_TIMEOUT((list = winlist::enumerate(), indexOf(list, upper.windowTitle()) >= 0
                                  && indexOf(list, upper.windowTitle()) < indexOf(list, lower.windowTitle())),
                                 5000);
        QCOMPARE(indexOf(list, minimised.windowTitle()), -1);
        const winlist::WindowInfo top = list[indexOf(list, upper.windowTitle())];
        // The frame the manager drew is part of it, in root coordinates.
        QTRY_COMPARE_WITH_TIMEOUT((list = winlist::enumerate(), list[indexOf(list, upper.windowTitle())].rect),
                                  upper.frameGeometry(), 5000);
        QVERIFY(top.rect.height() > upper.height());
        QVERIFY(top.rect.contains(upper.geometry()));

        // The capturer's list picks the topmost window at a point both cover.
        enumerateWindows();
        const QRect both = upper.geometry().intersected(lower.geometry());
        QVERIFY(!both.isEmpty());
        QCOMPARE(windowAt(windowList(), both.center(), QRect(0, 0, 1920, 1080)), upper.frameGeometry());
        // Five pixels inside the lower window's corner, left of and above the upper one, so only
        // the lower window covers the point.
        QCOMPARE(windowAt(windowList(), lower.geometry().topLeft() + QPoint(5, 5), QRect(0, 0, 1920, 1080)),
                 lower.frameGeometry());
        // With no window to match, the third argument comes back unchanged as the fallback.
        QCOMPARE(windowAt({}, QPoint(5, 5), QRect(0, 0, 1920, 1080)), QRect(0, 0, 1920, 1080));
    }

    // A title of 300 characters must appear as exactly its first 254. The comparison is on the
    // whole string, so a cut one character longer or shorter fails too.
    void longTitlesAreCut()
    {
        QWidget window;
        window.setWindowTitle(QString(300, QLatin1Char('t')));
        window.setGeometry(50, 50, 200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        enumerateWindows();
        bool found = false;
        for (const WindowInfo &info : windowList())
            found = found || info.title == QString(254, QLatin1Char('t'));
        QVERIFY(found);
    }
};

QTEST_MAIN(TestWindowList)
#include "tst_windowlist.moc"
