// The pinned image window on a real X server: where fix() puts it, the wheel's zoom and opacity
// limits and the menu's read-outs, the thumbnail and editing states that block input, a close
// request that only hides, the shadow toggle, drops, open and save.

#include "ImageEditMenu.h"
#include "ImageWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsEffect>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

// Drives an ImageWindow with synthetic Qt events and, for the drawing test, real X input, then
// reads the outcome from its getters, its geometry and a freshly built context menu. pinned()
// gives each test its own window on a 200 x 100 picture, and the test waits for exposure before
// acting. With the shadow on, a 10 px margin surrounds the image, so the window is 20 px wider and
// higher than the content. turn() and mouse() deliver at once and can be checked on the next line;
// the xdotool steps need the event loop and timed waits.
QPixmap picture(int w = 200, int h = 100)
{
    QPixmap pixmap(w, h);
    pixmap.fill(QColor(20, 160, 90));
    return pixmap;
}

// A notch is 120 units of angle delta, so turn(w, -5) sends one event of -600, while wheel() calls
// this repeatedly with a single notch. The event carries no modifiers: a test that wants Control
// held has to send the key press to the window itself.
void turn(QWidget *widget, int notches)
{
    const QPointF at(20, 20);
    QWheelEvent event(at, widget->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, notches * 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// The buttons argument describes the state after the event, so a release reports none while a
// press, move or double click still reports the left one. The global position is worked out from
// where the window stands at the time of the call.
void mouse(QWidget *widget, QEvent::Type type, const QPoint &pos)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The caller owns the menu that createContextMenu() returns, hence the unique_ptr. Separators are
// kept as "-" so that a text's index equals its action's index: 3 is Edit, 8 the shadow entry, 9
// the zoom and 10 the opacity. A new menu entry shifts the indexes used in the tests below.
QStringList menuTexts(ImageWindow &window)
{
    std::unique_ptr<QMenu> menu(window.createContextMenu());
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// The point is the image's top-left corner, not the window's. Pixmap and position are set first
// because fix() is what shows the window with them. It may not be exposed yet on return.
std::unique_ptr<ImageWindow> pinned(const QPoint &at = QPoint(300, 200))
{
    auto window = std::make_unique<ImageWindow>();
    window->setPixmap(picture());
    window->setPosition(at);
    window->fix();
    return window;
}

} // namespace

class TestImageWindow : public QObject {
    Q_OBJECT

private slots:
    void fixPlacesTheImage()
    {
        auto window = pinned();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->state(), 1);
        // The margin adds 10 px on each side: 200 + 20 by 100 + 20. It also puts the window's
        // corner 10 px up and left of the requested (300, 200), at (290, 190), so that the image
        // itself lands on the requested point.
        QCOMPARE(window->size(), QSize(220, 120));
        QCOMPARE(window->pos(), QPoint(290, 190));
        QCOMPARE(menuTexts(*window),
                 QStringList({"Copy image", "Paste image", "-", "Edit", "-", "Open image...", "Save as...", "-",
                              "Hide Shadow", "Zoom : 100%", "Opacity : 100%", "Recover", "-", "Close"}));
    }

    void wheel_data()
    {
        QTest::addColumn<bool>("control");
        QTest::addColumn<int>("notches");
        QTest::addColumn<QString>("zoom");
        QTest::addColumn<QString>("opacity");
        // One notch is one percentage point, so three down from 100 give 97 and nine give 90. The
        // -150 rows would run to -50 and have to stop at 1; the +50 row has to pass 100 freely,
        // unlike the opacity.
        QTest::newRow("three notches down") << false << -3 << "Zoom : 97%" << "Opacity : 100%";
        QTest::newRow("nine notches down") << false << -9 << "Zoom : 90%" << "Opacity : 100%";
        QTest::newRow("zoom has no upper limit") << false << 50 << "Zoom : 150%" << "Opacity : 100%";
        QTest::newRow("zoom stops at 1 %") << false << -150 << "Zoom : 1%" << "Opacity : 100%";
        QTest::newRow("opacity stops at 100 %") << true << 5 << "Zoom : 100%" << "Opacity : 100%";
        QTest::newRow("opacity stops at 1 %") << true << -150 << "Zoom : 100%" << "Opacity : 1%";
    }

    void wheel()
    {
        QFETCH(bool, control);
        QFETCH(int, notches);
        QFETCH(QString, zoom);
        QFETCH(QString, opacity);
        auto window = pinned();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Control turns the wheel from zoom to opacity. The press and the release go to the window
        // as key events around the turns, since the wheel events say nothing about modifiers.
        if (control)
            QTest::keyPress(window.get(), Qt::Key_Control);
        // Single notches make the value walk up to its limit and then push against it many times,
        // which one large event would not exercise.
        for (int i = 0; i < qAbs(notches); ++i)
            turn(window.get(), notches < 0 ? -1 : 1);
        if (control)
            QTest::keyRelease(window.get(), Qt::Key_Control);
        const QStringList texts = menuTexts(*window);
        QCOMPARE(texts.at(9), zoom);
        QCOMPARE(texts.at(10), opacity);
        if (!control) {
            // The window grows and shrinks about its centre with the image.
            const QSize content = (QSizeF(200, 100) * window->zoom()).toSize();
            // Only the image scales, the margin stays 10 px: at 97 % the content is 194 x 97 and
            // the window 214 x 117; at 1 % they are 2 x 1 and 22 x 21.
            QCOMPARE(window->size(), content + QSize(20, 20));
        } else {
            // Qt holds a window's opacity in steps of 1/255, so the value read back can differ
            // slightly from the one the image window keeps. An exact comparison would fail at 1 %.
            QVERIFY(qAbs(window->windowOpacity() - window->opacity()) < 0.01);
        }
    }

    void thumbnailBlocksZoomAndRecover()
    {
        auto window = pinned();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QPoint centre = window->geometry().center();
        // A real double click arrives as press, release, double click; the first two must not
        // leave the window in a drag that would spoil the fold.
        mouse(window.get(), QEvent::MouseButtonPress, QPoint(50, 50));
        mouse(window.get(), QEvent::MouseButtonRelease, QPoint(50, 50));
        mouse(window.get(), QEvent::MouseButtonDblClick, QPoint(50, 50));
        QVERIFY(window->isThumbnail());
        QCOMPARE(window->size(), QSize(145, 145));
        // One pixel of slack, because the width goes from the even 220 to the odd 145 and the
        // centre cannot fall on the same half pixel.
        QVERIFY(qAbs(window->geometry().center().x() - centre.x()) <= 1);
        turn(window.get(), -5);
        QCOMPARE(window->zoom(), 1.0);
        // Folding blocks the zoom but not the opacity: five notches in one event take it from 1.0
        // to 0.95. The small tolerance absorbs floating point error.
        QTest::keyPress(window.get(), Qt::Key_Control);
        turn(window.get(), -5);
        QTest::keyRelease(window.get(), Qt::Key_Control);
        QVERIFY(qAbs(window->opacity() - 0.95) < 1e-9);
        // While folded, recover() has no effect, so the 0.95 must survive the call. It is also
        // what the later recover() has to bring back to 1.0.
        window->recover();
        QVERIFY(qAbs(window->opacity() - 0.95) < 1e-9);
        // Unfolded, recover brings everything back.
        mouse(window.get(), QEvent::MouseButtonDblClick, QPoint(50, 50));
        QVERIFY(!window->isThumbnail());
        // Moves the zoom away from 1.0 first; otherwise the check after recover() would pass
        // without anything having been restored.
        turn(window.get(), 10);
        window->recover();
        QCOMPARE(window->zoom(), 1.0);
        QCOMPARE(window->opacity(), 1.0);
        QCOMPARE(window->size(), QSize(220, 120));
    }

    void editingBlocksDragZoomAndFold()
    {
        auto window = pinned();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        std::unique_ptr<QMenu> menu(window->createContextMenu());
        // Index 3 counts the separator after "Paste image". Triggering the action enters editing
        // just as a choice from the open menu would.
        menu->actions().at(3)->trigger(); // Edit
        QVERIFY(window->isEditing());
        QVERIFY(window->editMenu()->isVisible());
        // The bar 5 px under the image, flush with its right edge.
        QCOMPARE(window->editMenu()->pos(),
                 QPoint(window->geometry().right() - 10 - window->editMenu()->width(), window->geometry().bottom() - 5));
        const QPoint at = window->pos();
        // The same gestures drag, zoom and fold a window that is not being edited, so position,
        // zoom and fold state are compared together afterwards.
        mouse(window.get(), QEvent::MouseButtonPress, QPoint(50, 50));
        mouse(window.get(), QEvent::MouseMove, QPoint(90, 80));
        mouse(window.get(), QEvent::MouseButtonDblClick, QPoint(90, 80));
        turn(window.get(), 5);
        QCOMPARE(window->pos(), at);
        QCOMPARE(window->zoom(), 1.0);
        QVERIFY(!window->isThumbnail());
        // The bar's Close leaves editing; then the window drags again.
        emit window->editMenu()->exit();
        QVERIFY(!window->isEditing());
        mouse(window.get(), QEvent::MouseButtonPress, QPoint(50, 50));
        mouse(window.get(), QEvent::MouseMove, QPoint(90, 80));
        // The pointer went from (50, 50) to (90, 80) inside the window, so the window follows by
        // the difference, (40, 30).
        QCOMPARE(window->pos(), at + QPoint(40, 30));
    }

    void editDrawsOnTheImage()
    {
        // Real clicks and drags: the tool picked on the bar, a drag on the image, the bar's undo,
        // redo and save.
        auto window = pinned(QPoint(300, 200));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        std::unique_ptr<QMenu> context(window->createContextMenu());
        context->actions().at(3)->trigger(); // Edit
        ImageEditMenu *bar = window->editMenu();
        QVERIFY(QTest::qWaitForWindowExposed(bar));
        // The bar's buttons are reached by tool tip, so the tips used below must match the bar's
        // exactly. The result is null when no button carries the tip.
        auto button = [bar](const QString &tip) -> QAbstractButton * {
            for (QAbstractButton *b : bar->findChildren<QAbstractButton *>())
                if (b->toolTip() == tip)
                    return b;
            return nullptr;
        };
        // execute() blocks until xdotool ends and returns its exit code, or a negative value when
        // it could not start or crashed, so 0 means the input was sent. The window handles it only
        // when the event loop runs again, hence the timed waits after these calls.
        auto xdotool = [](const QStringList &arguments) { return QProcess::execute(QStringLiteral("xdotool"), arguments); };
        auto clickOn = [&xdotool](QWidget *w) {
            const QPoint c = w->mapToGlobal(w->rect().center());
            return xdotool({"mousemove", QString::number(c.x()), QString::number(c.y()), "click", "1"});
        };
        QAbstractButton *rectangle = button(QStringLiteral("Rectangle"));
        QVERIFY(rectangle);
        QCOMPARE(clickOn(rectangle), 0);
        QTRY_VERIFY_WITH_TIMEOUT(rectangle->isChecked(), 5000);

        // Image pixels (20, 20) to (120, 70): the window shows the image 10 px in from its corner.
        const QPoint from = window->mapToGlobal(QPoint(30, 30));
        const QPoint to = window->mapToGlobal(QPoint(130, 80));
        // A stop half way gives the drag a move between the press and the end point, as a hand
        // would.
        const QPoint mid = (from + to) / 2;
        QCOMPARE(xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1",
                          "mousemove", QString::number(mid.x()), QString::number(mid.y()), "mousemove",
                          QString::number(to.x()), QString::number(to.y()), "mouseup", "1"}),
                 0);
        const QColor green(20, 160, 90);
        // (70, 20) lies half way along the top edge of the rectangle. (70, 45) is its centre,
        // which stays green because the shape is not filled, and (5, 5) is outside it.
        QTRY_COMPARE_WITH_TIMEOUT(window->image().toImage().pixelColor(70, 20), QColor(255, 0, 0), 5000);
        QCOMPARE(window->image().toImage().pixelColor(70, 45), green);
        QCOMPARE(window->image().toImage().pixelColor(5, 5), green);

        QCOMPARE(clickOn(button(QStringLiteral("Undo"))), 0);
        QTRY_COMPARE_WITH_TIMEOUT(window->image().toImage().pixelColor(70, 20), green, 5000);
        QCOMPARE(clickOn(button(QStringLiteral("Redo"))), 0);
        QTRY_COMPARE_WITH_TIMEOUT(window->image().toImage().pixelColor(70, 20), QColor(255, 0, 0), 5000);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("edited.png"));
        // Stands in for the file dialog, which would block the test. The hook is static and refers
        // to a local path, so it is good for this test only; a later test that saves installs its
        // own, as openAndSave() does.
        ImageWindow::saveFileName = [&path](QWidget *, const QString &, const QString &, const QString &) { return path; };
        QCOMPARE(clickOn(button(QStringLiteral("Save"))), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 5000);
        const QImage saved(path);
        // The file holds the bare image with the annotation: 200 x 100, without the window's
        // margin.
        QCOMPARE(saved.size(), QSize(200, 100));
        QCOMPARE(saved.pixelColor(70, 20), QColor(255, 0, 0));
        QCOMPARE(saved.pixelColor(70, 45), green);
    }

    void closeRequestOnlyHides()
    {
        auto window = pinned();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QPointer<ImageWindow> watch(window.get());
        // With this attribute an accepted close would delete the window. Flushing the deferred
        // deletes and testing the QPointer then shows that the request was refused and the object
        // lives on; close() returning false says the same from the QWindow side.
        window->setAttribute(Qt::WA_DeleteOnClose);
        QVERIFY(!window->windowHandle()->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(watch);
        QCOMPARE(window->state(), -1);
        QVERIFY(window->isHidden());
        // fix() shows it again; hide() gives state 0; Escape closes.
        window->fix();
        QCOMPARE(window->state(), 1);
        // Three states are told apart here: 1 while pinned, 0 after hide() and -1 after a close,
        // although the window is hidden in both of the last two.
        window->hide();
        QCOMPARE(window->state(), 0);
        window->fix();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QCOMPARE(window->state(), -1);
        QVERIFY(window->isHidden());
    }

    void shadowToggle()
    {
        auto window = pinned();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QPoint centre = window->geometry().center();
        window->effectEnabled();
        QVERIFY(!window->isShadowEnabled());
        QCOMPARE(window->size(), QSize(200, 100));
        // Both sizes are even, so the centre can match exactly: 220 wide at x 290 and 200 wide at
        // x 300 both give 399.
        QCOMPARE(window->geometry().center(), centre);
        // The entry names what a click would do next, not the present state.
        QCOMPARE(menuTexts(*window).at(8), QStringLiteral("Show Shadow"));
        QVERIFY(!window->graphicsEffect()->isEnabled());
        window->effectEnabled();
        QCOMPARE(window->size(), QSize(220, 120));
        QVERIFY(window->graphicsEffect()->isEnabled());
    }

    void drops_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("png") << "image.png" << true;
        QTest::newRow("upper-case JPG") << "photo.JPG" << true;
        QTest::newRow("no suffix") << "picture" << true;
        QTest::newRow("text") << "notes.txt" << false;
    }

    void drops()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // The format is given outright because save() would otherwise choose it from the suffix.
        // Each file therefore holds PNG data whatever its name: "photo.JPG" still has to load, and
        // "notes.txt" is refused although its content is a readable image.
        QVERIFY(picture(40, 30).save(path, "PNG"));
        auto window = pinned();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        // The event keeps only a pointer to the mime data, which must outlive it. It starts out
        // ignored, so it ends up accepted only if the window accepts it.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        if (!accepted)
            return;
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        QCOMPARE(window->image().size(), QSize(40, 30));
        QCOMPARE(window->size(), QSize(60, 50));
    }

    void openAndSave()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source.png"));
        QVERIFY(picture(64, 48).save(source));
        const QString target = dir.filePath(QStringLiteral("saved.png"));
        ImageWindow::openFileName = [&](QWidget *, const QString &, const QString &, const QString &) { return source; };
        // The target is handed out only when the suggested name has the expected prefix. With
        // another suggestion nothing is written there and the size check on the saved file fails.
        ImageWindow::saveFileName = [&](QWidget *, const QString &, const QString &suggested, const QString &) {
            return suggested.contains(QStringLiteral("Capturer_picture_")) ? target : QString();
        };
        auto window = pinned();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(window->image().size(), QSize(64, 48));
        QCOMPARE(window->size(), QSize(84, 68));
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(QImage(target).size(), QSize(64, 48));
        // Nudged one pixel by the keys.
        const QPoint at = window->pos();
        QTest::keyClick(window.get(), Qt::Key_D);
        QTest::keyClick(window.get(), Qt::Key_Down);
        // D moves one pixel right and Down one pixel down, which add up to (1, 1).
        QCOMPARE(window->pos(), at + QPoint(1, 1));
    }
};

// The class with Q_OBJECT lives in a .cpp, so the moc output has to be included after it; without
// that include its meta-object would not link.
QTEST_MAIN(TestImageWindow)
#include "tst_imagewindow.moc"
