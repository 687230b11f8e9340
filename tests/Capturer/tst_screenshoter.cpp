// The screenshot window on a real X server, pixel by pixel: a fixture window paints a known
// pattern; a region is selected and annotated with a rectangle, a pencil stroke, mosaic, eraser
// and text typed as real keys (xdotool); the saved PNG is compared with the pattern. Then undo,
// copy to the clipboard, the keys that must do nothing, and the history.

#include "DisplayInfo.h"
#include "ImageEditMenu.h"
#include "ScreenShoter.h"

#include <QApplication>
#include <QAbstractButton>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

namespace {

// The colour depends only on the desktop position, so any saved pixel can be checked without a
// reference image. (120, 150) gives (360 % 256, 750 % 256, 270 % 256) = (104, 238, 14). An image
// shifted by one pixel fails, as neighbours differ.
QColor pattern(int x, int y)
{
    return QColor((x * 3) % 256, (y * 5) % 256, (x + y) % 256);
}

// A window at the desktop's origin that paints the pattern.
class Fixture : public QWidget {
public:
    // Without a frame and at the origin, so window and desktop coordinates agree. The pattern is
    // computed once, pixel by pixel, and kept as a pixmap; repainting after an overlay closes is
    // then a single copy.
    Fixture()
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setGeometry(0, 0, 800, 600);
        QImage image(800, 600, QImage::Format_RGB32);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                image.setPixelColor(x, y, pattern(x, y));
        picture = QPixmap::fromImage(image);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawPixmap(0, 0, picture); }

private:
    QPixmap picture;
};

// Hands the event directly to the widget and returns after it was handled, without the X server.
// Tests that need real input use xdotool instead.
void send(QWidget *widget, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A move with no button held.
void hoverTo(QWidget *widget, const QPoint &pos)
{
    send(widget, QEvent::MouseMove, pos, Qt::NoButton);
}

// Moves to the start, presses, goes to the end in equal steps and releases. The multiplication
// comes before the division, so the last step lands exactly on the end: (220, 150) to (300, 150)
// in 8 steps moves 10 pixels at a time.
void drag(QWidget *widget, const QPoint &from, const QPoint &to, int steps = 4)
{
    hoverTo(widget, from);
    send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i)
        send(widget, QEvent::MouseMove, from + (to - from) * i / steps, Qt::LeftButton);
    send(widget, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Press and release at the same place with no move between them, so a drawing tool gets a shape of
// no size.
void click(QWidget *widget, const QPoint &pos)
{
    hoverTo(widget, pos);
    send(widget, QEvent::MouseButtonPress, pos, Qt::LeftButton);
    send(widget, QEvent::MouseButtonRelease, pos, Qt::NoButton);
}

// The area is in the image's coordinates, and origin is where the image's top left pixel was on
// the desktop. The comparison is exact. An empty area gives true, so callers compare the image's
// size first.
bool sameAsPattern(const QImage &image, const QRect &area, const QPoint &origin)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) != pattern(x + origin.x(), y + origin.y()))
                return false;
    return true;
}

} // namespace

// The tests share the fixture window, a temporary folder and the static hook
// ScreenShoter::saveFileName. Every test makes its own ScreenShoter; one that puts another
// function in the hook sets the former one back at its end.
class TestScreenShoter : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    // The answer that the replaced save question gives; a test sets it before it calls save().
    QString lastPath;
    std::unique_ptr<Fixture> fixture;
    // The program's own save question, kept so that the Ctrl+S test can put it in again.
    std::function<QString(QWidget *, const QString &, const QString &, const QString &)> realSaveFileName;

    // Sends real input through the X server and returns xdotool's exit code. It blocks this thread
    // meanwhile, so the events are handled only when the event loop runs again; effects are
    // therefore polled for.
    static int xdotool(const QStringList &arguments) { return QProcess::execute(QStringLiteral("xdotool"), arguments); }
    // Finds the question through the application's list of top-level widgets, since the dialog is
    // made inside the program. Returns null while none is visible.
    static QFileDialog *shownFileDialog()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(w))
                if (dialog->isVisible())
                    return dialog;
        return nullptr;
    }

    // Saves under the given name and reads the file back; a failed save gives a null image. A
    // successful save ends the capture, so a test that goes on calls restart() or startOn() first.
    QImage saveNow(ScreenShoter &shot, const QString &name)
    {
        lastPath = dir.filePath(name);
        shot.save();
        return QImage(lastPath);
    }

    // The fixture has repainted what a closed overlay covered: the next grab sees the pattern.
    static void waitForDesktop()
    {
        // Four points spread over the regions used below. One alone could already be repainted
        // while another still shows the overlay.
        for (const QPoint &p : {QPoint(101, 102), QPoint(399, 299), QPoint(250, 200), QPoint(151, 121)}) {
            QTRY_COMPARE_WITH_TIMEOUT(
                QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0),
                pattern(p.x(), p.y()), 5000);
        }
    }

    // Opens the overlay again without selecting anything. The wait comes first because start()
    // freezes what is on the screen at that moment.
    static void restart(ScreenShoter &shot)
    {
        waitForDesktop();
        shot.start();
        QVERIFY(QTest::qWaitForWindowExposed(&shot));
    }

    // Starts a capture and drags out the region. bottomRight() is an inclusive pixel, so the
    // selection equals the region, with no extra row or column.
    void startOn(ScreenShoter &shot, const QRect &region)
    {
        shot.setUseDetectWindow(false);
        waitForDesktop();
        shot.start();
        QVERIFY(QTest::qWaitForWindowExposed(&shot));
        drag(&shot, region.topLeft(), region.bottomRight());
        QCOMPARE(shot.selectorStatus(), CAPTURED);
    }

private slots:
    void initTestCase()
    {
        DisplayInfo::instance();
        qRegisterMetaType<QSystemTrayIcon::MessageIcon>("QSystemTrayIcon::MessageIcon");
        QVERIFY(dir.isValid());
        // Has to be copied before the next statement replaces it.
        realSaveFileName = ScreenShoter::saveFileName;
        // Answers without a dialog. The path is given only when the suggested name has the
        // expected prefix, so a changed suggestion shows up as a missing file.
        ScreenShoter::saveFileName = [this](QWidget *, const QString &, const QString &suggested, const QString &) {
            return suggested.contains(QStringLiteral("Capturer_picture_")) ? lastPath : QString();
        };
        fixture = std::make_unique<Fixture>();
        fixture->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.get()));
        QTRY_COMPARE_WITH_TIMEOUT(
            QGuiApplication::primaryScreen()->grabWindow(0, 321, 123, 1, 1).toImage().pixelColor(0, 0),
            pattern(321, 123), 5000);
    }

    void menuThatStartsItIsNotFrozen()
    {
        // A drop-down menu's entry starts the capture, as the browser's capture menu does: the
        // frozen screen shows what is under the closed menu.
        ScreenShoter shot;
        shot.setUseDetectWindow(false);
        waitForDesktop();
        QMenu menu;
        // The wide padding makes the single entry large enough to be dragged over as a region.
        menu.setStyleSheet(QStringLiteral("QMenu::item{padding:40px 80px}"));
        QAction *entry = menu.addAction(QStringLiteral("Capture Screen"));
        // start() runs within the click that closes the menu, when the menu's pixels may still be
        // on the X screen.
        connect(entry, &QAction::triggered, &shot, &ScreenShoter::start);
        menu.popup(QPoint(150, 120));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        const QRect covered = menu.geometry();
        const QPoint middle = covered.center();
        // Makes sure that the menu was really painted over the pattern. Otherwise the comparison
        // at the end would pass without having tested anything.
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::primaryScreen()->grabWindow(0, middle.x(), middle.y(), 1, 1)
                                         .toImage().pixelColor(0, 0) != pattern(middle.x(), middle.y()), 5000);
        // actionGeometry() is relative to the menu, while xdotool needs desktop coordinates.
        const QPoint on = menu.actionGeometry(entry).center() + covered.topLeft();
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {"mousemove", QString::number(on.x()), QString::number(on.y()), "click", "1"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(shot.isVisible(), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(&shot));
        drag(&shot, covered.topLeft(), covered.bottomRight());
        QCOMPARE(shot.selectorStatus(), CAPTURED);
        const QImage frozen = saveNow(shot, QStringLiteral("menu.png"));
        QCOMPARE(frozen.size(), covered.size());
        // The region is exactly the area the menu had covered, so any pixel left of it breaks the
        // comparison.
        QVERIFY(sameAsPattern(frozen, frozen.rect(), covered.topLeft()));
        shot.exit();
    }

    // Draws one mark of each kind, keeping them apart except for the eraser, which crosses the
    // rectangle's left side. It saves once and then probes single places of the image.
    void annotatedAndSaved()
    {
        ScreenShoter shot;
        const QRect region(QPoint(100, 100), QPoint(400, 300));
        startOn(shot, region);
        QVERIFY(shot.editMenu()->isVisible());
        ImageEditMenu *menu = shot.editMenu();

        // The bare region first.
        const QImage bare = saveNow(shot, QStringLiteral("bare.png"));
        QCOMPARE(bare.size(), QSize(301, 201));
        QVERIFY(sameAsPattern(bare, bare.rect(), region.topLeft()));
        // Saving closed the capture, so the same region is dragged out on a new one.
        restart(shot);
        drag(&shot, region.topLeft(), region.bottomRight());

        menu->paintGraph(RECTANGLE);
        QCOMPARE(shot.selectorStatus(), LOCKED);
        // A click with the rectangle tool leaves nothing (and, on the empty stack, puts the tool away).
        click(&shot, QPoint(350, 120));
        // An empty click must not leave an invisible entry that undo would have to step over. As
        // it also puts the tool away, the rectangle is picked again below.
        QVERIFY(shot.undoCommands().empty());
        QCOMPARE(shot.selectorStatus(), CAPTURED);
        menu->paintGraph(RECTANGLE);
        drag(&shot, QPoint(120, 120), QPoint(200, 180));
        QCOMPARE(int(shot.undoCommands().size()), 1);

        menu->paintGraph(PENCIL);
        drag(&shot, QPoint(220, 150), QPoint(300, 150), 8);
        menu->paintGraph(MOSAIC);
        drag(&shot, QPoint(230, 260), QPoint(330, 260), 8);
        menu->paintGraph(ERASER);
        // Runs down the rectangle's left side from y 135 to 165, so the part near the corner at y
        // 120 is left standing.
        drag(&shot, QPoint(120, 135), QPoint(120, 165), 4);
        // Rectangle, pencil, mosaic and eraser: the eraser is a command like the others and can be
        // undone.
        QCOMPARE(int(shot.undoCommands().size()), 4);

        // Text typed with real keys reaches the editor above the overlay.
        menu->paintGraph(TEXT);
        click(&shot, QPoint(330, 190));
        // The key presses go to whichever window has the focus, so the editor has to exist before
        // xdotool types.
        QVERIFY(shot.focusedCommand() && shot.focusedCommand()->textEdit());
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "20", "Hi"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(shot.focusedCommand()->textEdit()->toPlainText(), QStringLiteral("Hi"), 5000);

        const QImage marked = saveNow(shot, QStringLiteral("marked.png"));
        QCOMPARE(marked.size(), QSize(301, 201));
        // Takes desktop coordinates to image coordinates: (160, 120) on the desktop is (60, 20) in
        // the image.
        const QPoint o = region.topLeft();
        // Outside every mark the fixture's pixels.
        QVERIFY(sameAsPattern(marked, QRect(QPoint(210, 0), QPoint(300, 30)), o));
        QVERIFY(sameAsPattern(marked, QRect(QPoint(0, 100), QPoint(10, 130)), o));
        // The rectangle's border where the eraser did not pass, the stroke's middle: the pen.
        QCOMPARE(marked.pixelColor(QPoint(160, 120) - o), QColor(255, 0, 0));
        QCOMPARE(marked.pixelColor(QPoint(260, 150) - o), QColor(255, 0, 0));
        // Erased pixels are the original ones, also where the rectangle's border was.
        QCOMPARE(marked.pixelColor(QPoint(120, 150) - o), pattern(120, 150));
        // Ten pixels above the start of the eraser's stroke, where the border must still be whole.
        QCOMPARE(marked.pixelColor(QPoint(120, 125) - o), QColor(255, 0, 0));
        // Mosaic: a few uniform blocks, none of the pattern's own fine steps.
        QSet<QRgb> colours;
        // In the pattern these 9 x 9 pixels have 81 different colours. With blocks of 8 pixels or
        // more the window touches at most two across and two down, hence the limit of four.
        for (int y = 256; y <= 264; ++y)
            for (int x = 276; x <= 284; ++x)
                colours.insert(marked.pixel(QPoint(x, y) - o));
        QVERIFY2(colours.size() <= 4, qPrintable(QString::number(colours.size())));
        // One pixel could happen to have the colour of its block, so either of two may show the
        // difference.
        QVERIFY(marked.pixelColor(QPoint(280, 260) - o) != pattern(280, 260)
                || marked.pixelColor(QPoint(283, 262) - o) != pattern(283, 262));
        // The text is there in the pen's colour.
        bool red = false;
        for (int y = 190; y < 215 && !red; ++y)
            for (int x = 330; x < 360 && !red; ++x)
                red = marked.pixelColor(QPoint(x, y) - o).red() > 200 && marked.pixelColor(QPoint(x, y) - o).green() < 60;
        QVERIFY(red);
    }

    void ctrlSSavesTheRegionThroughTheQuestion()
    {
        // Real pointer and keys, the program's own save question.
        const auto hook = ScreenShoter::saveFileName;
        // Only this test goes through the real dialog; the hook is put back in the last line.
        ScreenShoter::saveFileName = realSaveFileName;
        ScreenShoter shot;
        shot.setUseDetectWindow(false);
        waitForDesktop();
        shot.start();
        QVERIFY(QTest::qWaitForWindowExposed(&shot));
        QCOMPARE(xdotool({"mousemove", "100", "100", "mousedown", "1", "mousemove", "250", "200", "mousemove", "400",
                          "300", "mouseup", "1"}), 0);
        // The pointer events come from the X server and are handled while this waits.
        QTRY_COMPARE_WITH_TIMEOUT(shot.selectorStatus(), CAPTURED, 5000);
        const QRect region(QPoint(100, 100), QPoint(400, 300));
        QCOMPARE(shot.selected(), region);

        // The question comes above the overlay and takes the typed name; the capture ends saved.
        // The keys are typed by a process of their own once the question shows: the question
        // holds this thread until it is answered.
        const QString path = dir.filePath(QStringLiteral("typed.png"));
        QProcess typist;
        QTimer watch;
        watch.setInterval(50);
        QElapsedTimer waited;
        waited.start();
        // The dialog runs an event loop of its own, in which timers still fire. That is how this
        // code gets a turn while the save call is waiting for an answer.
        connect(&watch, &QTimer::timeout, this, [&] {
            QFileDialog *question = shownFileDialog();
            // "fileNameEdit" is the object name of the name field in Qt's own file dialog; a
            // native dialog would not have it.
            QLineEdit *name = question ? question->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            if (question && waited.elapsed() > 20000) {
                // Never reachable: the question is put away so that the test ends.
                watch.stop();
                question->reject();
            }
            // Keys typed before the field has the focus would go somewhere else, so the next tick
            // tries again.
            if (!name || !name->hasFocus())
                return;
            // Stopped before the typing begins, so that the name is typed once and not again at
            // each tick.
            watch.stop();
            // Started without waiting: this thread has to go back to the dialog's event loop to
            // receive the keys. Return is pressed only if the typing succeeded.
            typist.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                QStringLiteral("xdotool type --delay 10 '%1'"
                                                               " && xdotool key Return")
                                                    .arg(path)});
        });
        watch.start();
        // xdotool has finished before the key is handled. The dialog opens inside the polling
        // below, with the timer already running.
        QCOMPARE(xdotool({"key", "ctrl+s"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!shot.isVisible(), 20000);
        QVERIFY(typist.waitForFinished(10000));
        QCOMPARE(typist.exitCode(), 0);
        QVERIFY(shownFileDialog() == nullptr);
        const QImage saved(path);
        QCOMPARE(saved.size(), QSize(301, 201));
        QVERIFY(sameAsPattern(saved, saved.rect(), region.topLeft()));
        ScreenShoter::saveFileName = hook;
    }

    void toolBarClickedAndDragsDraw()
    {
        // Real pointer only: the tool is picked on the tool bar, the drag draws, the bar saves.
        const auto hook = ScreenShoter::saveFileName;
        const QString path = dir.filePath(QStringLiteral("drawn.png"));
        // The function refers to the local path, so it must be taken out of the hook before this
        // test returns.
        ScreenShoter::saveFileName = [&path](QWidget *, const QString &, const QString &, const QString &) { return path; };
        ScreenShoter shot;
        shot.setUseDetectWindow(false);
        waitForDesktop();
        shot.start();
        QVERIFY(QTest::qWaitForWindowExposed(&shot));
        const QRect region(QPoint(100, 100), QPoint(400, 300));
        QCOMPARE(xdotool({"mousemove", "100", "100", "mousedown", "1", "mousemove", "250", "200", "mousemove", "400",
                          "300", "mouseup", "1"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(shot.selectorStatus(), CAPTURED, 5000);
        ImageEditMenu *menu = shot.editMenu();
        // A click sent before the bar is on the screen would land on the overlay beneath it.
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible() && QTest::qWaitForWindowExposed(menu), 5000);
        // Finds a tool by its tooltip, the only thing the test knows of it; null if there is no
        // such button.
        auto button = [menu](const QString &tip) -> QAbstractButton * {
            for (QAbstractButton *b : menu->findChildren<QAbstractButton *>())
                if (b->toolTip() == tip)
                    return b;
            return nullptr;
        };
        auto clickOn = [](QWidget *w) {
            const QPoint c = w->mapToGlobal(w->rect().center());
            return xdotool({"mousemove", QString::number(c.x()), QString::number(c.y()), "click", "1"});
        };
        QAbstractButton *rectangle = button(QStringLiteral("Rectangle"));
        QVERIFY(rectangle);
        QCOMPARE(clickOn(rectangle), 0);
        // The click is real, so the button changes only once the event has come through.
        QTRY_VERIFY_WITH_TIMEOUT(rectangle->isChecked(), 5000);
        QCOMPARE(shot.selectorStatus(), LOCKED);

        QCOMPARE(xdotool({"mousemove", "120", "120", "mousedown", "1", "mousemove", "160", "150", "mousemove", "200",
                          "180", "mouseup", "1"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(int(shot.undoCommands().size()), 1, 5000);
        // With a tool picked the drag has to draw and must not move or resize the selected region.
        QCOMPARE(shot.selected(), region);

        QAbstractButton *save = button(QStringLiteral("Save"));
        QVERIFY(save);
        QCOMPARE(clickOn(save), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!shot.isVisible(), 5000);
        const QImage saved(path);
        QCOMPARE(saved.size(), QSize(301, 201));
        const QPoint o = region.topLeft();
        QCOMPARE(saved.pixelColor(QPoint(160, 120) - o), QColor(255, 0, 0));
        QVERIFY(sameAsPattern(saved, QRect(QPoint(210, 0), QPoint(300, 30)), o));
        ScreenShoter::saveFileName = hook;
    }

    // Goes through undo and redo, including after a saved capture has been recalled from the
    // history, and ends with a copy to the clipboard. Each saved image shows which shapes were
    // visible at that point.
    void undoEverythingThenCopy()
    {
        ScreenShoter shot;
        const QRect region(QPoint(150, 120), QPoint(350, 260));
        startOn(shot, region);
        ImageEditMenu *menu = shot.editMenu();
        menu->paintGraph(RECTANGLE);
        drag(&shot, QPoint(160, 130), QPoint(240, 200));
        menu->paintGraph(ARROW);
        drag(&shot, QPoint(250, 140), QPoint(320, 240));
        QCOMPARE(int(shot.undoCommands().size()), 2);

        // Moving the rectangle hides it and pushes a moved copy; undo shows it again, redo hides it.
        menu->paintGraph(RECTANGLE);
        // Starts on the rectangle's top border, so it takes hold of that shape instead of drawing
        // a new one. The move by (10, 20) takes its top side from y 130 to y 150.
        drag(&shot, QPoint(180, 130), QPoint(190, 150));
        QCOMPARE(int(shot.undoCommands().size()), 3);
        const QImage moved = saveNow(shot, QStringLiteral("moved.png"));
        const QPoint o = region.topLeft();
        // On the old top side and off the new one: the original must no longer be drawn.
        QCOMPARE(moved.pixelColor(QPoint(200, 130) - o), pattern(200, 130));
        QCOMPARE(moved.pixelColor(QPoint(200, 150) - o), QColor(255, 0, 0));
        restart(shot);
        // Page Up brings back the capture just saved, with its region and its three commands, so
        // undo can go on from there.
        QTest::keyClick(&shot, Qt::Key_PageUp);
        QCOMPARE(shot.selected(), region);
        QCOMPARE(int(shot.undoCommands().size()), 3);

        QTest::keyClick(&shot, Qt::Key_Z, Qt::ControlModifier);
        const QImage undone = saveNow(shot, QStringLiteral("undone.png"));
        // The two pixels have changed roles: the old border is back and the moved copy is gone.
        QCOMPARE(undone.pixelColor(QPoint(200, 130) - o), QColor(255, 0, 0));
        QCOMPARE(undone.pixelColor(QPoint(200, 150) - o), pattern(200, 150));

        restart(shot);
        // The record now recalled is the one saved after the undo. It holds two commands, so two
        // undos empty it.
        QTest::keyClick(&shot, Qt::Key_PageUp);
        QTest::keyClick(&shot, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(&shot, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(shot.undoCommands().empty());
        // With nothing left to undo the tool is put away too, and the region can be changed again.
        QCOMPARE(shot.selectorStatus(), CAPTURED);
        // Ctrl+Shift+Z brings back one command at a time; the next line takes it away again, for
        // an image without marks.
        QTest::keyClick(&shot, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(int(shot.undoCommands().size()), 1);
        QTest::keyClick(&shot, Qt::Key_Z, Qt::ControlModifier);

        // After undoing everything the image is the bare region exactly.
        const QImage clean = saveNow(shot, QStringLiteral("clean.png"));
        QVERIFY(sameAsPattern(clean, clean.rect(), o));

        // Copy: that image and the region's corner as 8 little-endian bytes.
        startOn(shot, region);
        QTest::keyClick(&shot, Qt::Key_Return);
        QCOMPARE(shot.selectorStatus(), INITIAL);
        // The clipboard belongs to the X server's world, so its contents are polled for and not
        // read at once.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::clipboard()->mimeData()->hasFormat("application/qpoint"), 5000);
        const QMimeData *data = QApplication::clipboard()->mimeData();
        const QByteArray point = data->data(QStringLiteral("application/qpoint"));
        QCOMPARE(point.size(), 8);
        // The left coordinate comes first and the top one four bytes later, each as a 32-bit
        // integer in a fixed byte order.
        QCOMPARE(qFromLittleEndian<qint32>(point.constData()), 150);
        QCOMPARE(qFromLittleEndian<qint32>(point.constData() + 4), 120);
        const QImage copied = qvariant_cast<QImage>(data->imageData());
        QCOMPARE(copied.size(), QSize(201, 141));
        // Converted to a format without alpha, so that the comparison is about the colours alone.
        QVERIFY(sameAsPattern(copied.convertToFormat(QImage::Format_RGB32), copied.rect(), o));
    }

    // Checks that keys which end a capture are ignored in the wrong state: Return while no region
    // exists, and Ctrl+S and P while a tool is picked. The same P then works once the tool is put
    // away.
    void keysThatWait()
    {
        ScreenShoter shot;
        shot.setUseDetectWindow(false);
        QSignalSpy pinned(&shot, &ScreenShoter::FIX_IMAGE);
        QSignalSpy message(&shot, &ScreenShoter::SHOW_MESSAGE);
        restart(shot);
        // Return before a rectangle is settled does nothing.
        QTest::keyClick(&shot, Qt::Key_Return);
        QCOMPARE(shot.selectorStatus(), NORMAL);
        drag(&shot, QPoint(100, 100), QPoint(200, 200));
        shot.editMenu()->paintGraph(LINE);
        QCOMPARE(shot.selectorStatus(), LOCKED);
        // A name no other test uses, so that finding the file could only mean that Ctrl+S had
        // saved.
        lastPath = dir.filePath(QStringLiteral("locked.png"));
        QTest::keyClick(&shot, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(&shot, Qt::Key_P);
        QCOMPARE(pinned.count(), 0);
        QCOMPARE(message.count(), 0);
        QVERIFY(!QFile::exists(lastPath));
        QCOMPARE(shot.selectorStatus(), LOCKED);
        // With the tool put away, "P" pins the region at its corner.
        shot.editMenu()->reset();
        QCOMPARE(shot.selectorStatus(), CAPTURED);
        QTest::keyClick(&shot, Qt::Key_P);
        QCOMPARE(pinned.count(), 1);
        QCOMPARE(pinned.first().at(1).toPoint(), QPoint(100, 100));
        // From 100 to 200 inclusive is 101 pixels each way.
        QCOMPARE(pinned.first().at(0).value<QPixmap>().size(), QSize(101, 101));
        QCOMPARE(shot.selectorStatus(), INITIAL);
    }

    // A save that cannot be written must cost the user nothing: no message of success, no history
    // record, and the capture still open. The second save on the same object shows that it is
    // still usable.
    void failedSaveKeepsTheCaptureOpen()
    {
        ScreenShoter shot;
        QSignalSpy message(&shot, &ScreenShoter::SHOW_MESSAGE);
        startOn(shot, QRect(QPoint(10, 10), QPoint(60, 60)));
        const int records = shot.historyRecords().size();
        lastPath = dir.filePath(QStringLiteral("no-such-folder/image.png"));
        // Must be announced before the call that prints it. The test also fails if the warning
        // never comes, so the line checks that the failure is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ScreenShoter::save: the image could not be written"));
        shot.save();
        QCOMPARE(message.count(), 0);
        QCOMPARE(shot.selectorStatus(), CAPTURED);
        QVERIFY(shot.isVisible());
        QCOMPARE(shot.historyRecords().size(), records);

        // The folder of this path exists, so the same capture can now be written.
        lastPath = dir.filePath(QStringLiteral("saved.png"));
        shot.save();
        QCOMPARE(message.count(), 1);
        QCOMPARE(message.first().at(0).toString(), QStringLiteral("Capturer<PICTURE>"));
        QCOMPARE(message.first().at(1).toString(), QStringLiteral("Path: ") + lastPath);
        QCOMPARE(shot.selectorStatus(), INITIAL);
    }

    // Makes three captures more than the limit. Each region begins one pixel further right, so the
    // left side tells which capture a record came from.
    void historyKeepsTheNewestTwenty()
    {
        ScreenShoter shot;
        for (int i = 0; i < ScreenShoter::kHistoryLimit + 3; ++i) {
            startOn(shot, QRect(QPoint(10 + i, 10), QPoint(60 + i, 60)));
            shot.copy();
        }
        QCOMPARE(shot.historyRecords().size(), ScreenShoter::kHistoryLimit);
        // Captures 0, 1 and 2 have been dropped, so the oldest one left began at 10 + 3 = 13.
        QCOMPARE(shot.historyRecords().first().rect.left(), 13);
        QCOMPARE(shot.historyRecords().last().rect.left(), 10 + ScreenShoter::kHistoryLimit + 2);
        // Page Up and Page Down show the record at the index, then step.
        restart(shot);
        QTest::keyClick(&shot, Qt::Key_PageUp);
        QCOMPARE(shot.selected().left(), 32);
        QTest::keyClick(&shot, Qt::Key_PageUp);
        QCOMPARE(shot.selected().left(), 31);
        // After two steps back from 32 the index stands on 30, and Page Down shows that record
        // before it steps forward. This is why 30 appears here and 31 only with the next key.
        QTest::keyClick(&shot, Qt::Key_PageDown);
        QCOMPARE(shot.selected().left(), 30);
        QTest::keyClick(&shot, Qt::Key_PageDown);
        QCOMPARE(shot.selected().left(), 31);
        QTest::keyClick(&shot, Qt::Key_Escape);
        QCOMPARE(shot.selectorStatus(), INITIAL);
    }
};

QTEST_MAIN(TestScreenShoter)
#include "tst_screenshoter.moc"
