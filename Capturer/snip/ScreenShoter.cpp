/*
 * Runs the screenshot overlay: it freezes the desktop into capturedImage, lets the base class
 * select a region, then draws marks on it. A press creates a command or a working copy of the one
 * under the pointer, moves change it, and the release pushes it on the undo stack or drops it.
 * Changes reach the screen as requests collected in pendingUpdate; paintEvent brings canvas up to
 * date and draws the focused command and its handles on the window. Copying, pinning and saving
 * cut the region from canvas, add a history record and finish with exit, which clears the stacks.
 */
#include "ScreenShoter.h"

#include "CaptureConfig.h"
#include "ImageEditMenu.h"
#include "Magnifier.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QAbstractNativeEventFilter>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWheelEvent>
#include <QX11Info>
#include <QtEndian>
#include <xcb/xcb.h>
#include <cstdlib>

namespace {
// Gives a window that no window manager handles the keyboard focus when it is first painted.
class KeyboardOnShow : public QObject {
public:
    KeyboardOnShow(QWidget *window, QWidget *focus) : window_(window), focus_(focus) {}
    // Acts on the first paint alone. done_ is set before the window is raised, so a paint caused
    // by raising or activating it does not take the focus again. Returning false lets the dialog
    // handle its events as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::Paint && !done_) {
            done_ = true;
            // Focus, not a grab: a grab would give the keys to the window itself, not to its fields.
            window_->raise();
            window_->activateWindow();
            if (focus_)
                focus_->setFocus(Qt::ActiveWindowFocusReason);
        }
        return false;
    }

private:
    QWidget *window_;
    QPointer<QWidget> focus_;
    bool done_ = false;
};
}  // namespace

// Qt's own dialog is used because the name field is looked up among its child widgets. Without
// such a child the lookup gives null and only the window is activated. Cancelling returns an empty
// string, which the caller takes as "do not save".
std::function<QString(QWidget *, const QString &, const QString &, const QString &)> ScreenShoter::saveFileName =
    [](QWidget *parent, const QString &title, const QString &suggested, const QString &filter) {
        QFileDialog dialog(parent, title, suggested, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // The overlay is a window no window manager stacks: the question is one too, so that it
        // can stand above it, and takes the keyboard focus itself while it shows.
        dialog.setWindowFlags(Qt::Dialog | Qt::BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
        // The focus is taken once the question is on the screen (a window not shown yet cannot
        // take it), and typing goes to the name, as in a managed dialog.
        KeyboardOnShow keyboard(&dialog, dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")));
        dialog.installEventFilter(&keyboard);
        const int result = dialog.exec();
        return result == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };

ScreenShoter::ScreenShoter(QWidget *parent)
    : Selector(parent), menu(new ImageEditMenu(this)), magnifier(new Magnifier(this))
{
    // The desktop-sized canvas is made by the first capture (start): not held by an idle browser.
    menu->hide();

    connect(menu, &ImageEditMenu::save, this, &ScreenShoter::save);
    connect(menu, &ImageEditMenu::ok, this, &ScreenShoter::copy);
    connect(menu, &ImageEditMenu::fix, this, &ScreenShoter::pin);
    connect(menu, &ImageEditMenu::exit, this, &ScreenShoter::exit);
    connect(menu, &ImageEditMenu::undo, this, &ScreenShoter::undo);
    connect(menu, &ImageEditMenu::redo, this, &ScreenShoter::redo);
    connect(menu, &ImageEditMenu::paint, this, &ScreenShoter::selectTool);
    connect(menu, &ImageEditMenu::changed, this, &ScreenShoter::styleChanged);
    connect(this, &ScreenShoter::focusOnGraph, menu, &ImageEditMenu::paintGraph);

    // A finished drag pushes the focused command, so painting that one command onto the canvas is
    // enough. When the stack shrinks, the removed mark can only disappear by rebuilding the canvas
    // from the grab, hence REFRESH below.
    connect(&undoStack, &CommandStack::increased, this, [this]() {
        raiseUpdate(DRAW_FULL);
        repaint();
    });
    connect(&undoStack, &CommandStack::decreased, this, [this]() {
        raiseUpdate(REFRESH);
        repaint();
    });
    connect(&undoStack, &CommandStack::emptied, menu, &ImageEditMenu::disableUndo);
    // The signal carries both cases: true when the last command has gone, false when the stack
    // holds some. With marks present the status is LOCKED, the one in which presses draw and edit;
    // without them it falls back to CAPTURED.
    connect(&undoStack, &CommandStack::emptied, this, [this](bool empty) {
        if (empty) {
            status = CAPTURED;
            emit captured();
        } else {
            status = LOCKED;
            emit locked();
        }
    });
    connect(&undoStack, &CommandStack::emptied, this, [this](bool empty) {
        if (empty)
            menu->reset();
    });
    connect(&redoStack, &CommandStack::emptied, menu, &ImageEditMenu::disableRedo);

    connect(this, &Selector::captured, this, [this]() {
        menu->show();
        moveMenu();
        // The tool bar is a window of its own above the overlay: while the overlay holds the
        // pointer, its buttons are never pressed. The overlay covers the screen, so a press
        // anywhere else still comes to it, and holds the pointer until it is released.
        releaseMouse();
    });
    connect(this, &Selector::moved, this, &ScreenShoter::moveMenu);
    connect(this, &Selector::resized, this, &ScreenShoter::moveMenu);
}

namespace {
// Sees the marker message come back from the X server.
class MarkerFilter : public QAbstractNativeEventFilter {
public:
    MarkerFilter(xcb_atom_t atom, QEventLoop *loop) : atom_(atom), loop_(loop) {}
    bool nativeEventFilter(const QByteArray &type, void *message, long *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The server sets the top bit of the type in events made by a send request, so the marker
        // arrives as 33 + 128 = 161; the mask brings it back to 33, the client message type. The
        // atom then tells it from other client messages.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE
            || reinterpret_cast<const xcb_client_message_event_t *>(event)->type != atom_)
            return false;
        loop_->quit();
        return true;
    }

private:
    xcb_atom_t atom_;
    QEventLoop *loop_;
};
} // namespace

void ScreenShoter::awaitServerSettled()
{
    // The server sends a client's events in the order it made them: a message this program sends
    // itself after its last requests comes back after every expose those requests caused. Once it
    // is here, those exposes have been taken from the connection, and they are painted before the
    // loop below ends (a round trip alone is not enough: the connection's reader thread may not
    // have queued the exposes yet when the reply is read).
    xcb_connection_t *connection = QX11Info::connection();
    // Atom and window are made by the first call and kept for the life of the program. The window
    // is input-only and never mapped; it serves only as the address of the marker. If the atom
    // cannot be had, the function returns without waiting.
    static xcb_atom_t atom = XCB_ATOM_NONE;
    static xcb_window_t window = XCB_WINDOW_NONE;
    if (atom == XCB_ATOM_NONE) {
        static const char name[] = "_KORVANTA_CAPTURE_SETTLED";
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (!reply)
            return;
        atom = reply->atom;
        std::free(reply);
        window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, QX11Info::appRootWindow(), -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    xcb_client_message_event_t marker{};
    marker.response_type = XCB_CLIENT_MESSAGE;
    marker.format = 32;
    marker.window = window;
    marker.type = atom;
    // No event mask: the message goes to the window's maker, this program.
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&marker));
    // Without the flush the marker could stay in the output buffer while the loop waits for it.
    xcb_flush(connection);

    QEventLoop loop;
    MarkerFilter filter(atom, &loop);
    QCoreApplication::instance()->installNativeEventFilter(&filter);
    // Ends the wait after a second if the marker does not come back, so a capture is delayed but
    // not blocked. User input stays queued meanwhile.
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QCoreApplication::instance()->removeNativeEventFilter(&filter);
    // The exposes taken with the marker are painted by this pass.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ScreenShoter::start()
{
    if (status != INITIAL)
        return;
    // A menu whose entry started the capture is hidden but still on the screen: once the X server
    // has taken it away, this program's windows repaint what it covered before the screen is frozen.
    static bool settling = false;
    // The wait below runs an event loop, in which start can be called again; the flag turns such a
    // call away. For the same reason the status is checked once more after the wait.
    if (settling)
        return;
    if (QX11Info::isPlatformX11()) {
        settling = true;
        awaitServerSettled();
        settling = false;
        if (status != INITIAL)
            return;
    }
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // The virtual geometry spans all the screens of the desktop, so one grab covers them
        // together.
        const QRect r = screen->virtualGeometry();
        capturedImage = screen->grabWindow(0, r.left(), r.top(), r.width(), r.height());
    }
    if (canvas.size() != size()) {
        canvas = QPixmap(size());
        canvas.fill(Qt::transparent);
    }
    // repaint does nothing while the overlay is hidden, but the request stays pending, so its
    // first paint puts the new grab on the canvas.
    raiseUpdate(REFRESH);
    repaint();
    Selector::start();
}

// The order matters: an emptied undo stack sets CAPTURED and shows the tool bar again, so the
// stacks are cleared before the menu is hidden and before the base class ends the capture. A
// history record may keep the focused command and its editor alive, so the editor is hidden here
// and does not turn up in the next capture.
void ScreenShoter::exit()
{
    undoStack.clear();
    redoStack.clear();
    menu->reset();
    menu->hide();
    if (focused && focused->textEdit())
        focused->textEdit()->hide();
    focused.reset();
    current.reset();
    editFlags = 0;
    magnifier->hide();
    Selector::exit();
}

void ScreenShoter::updateTheme()
{
    Selector::updateTheme(CaptureConfig::instance()["snip"]["selector"]);
}

void ScreenShoter::modified(PaintType type)
{
    raiseUpdate(type);
    repaint();
}

// Right-aligns the tool bar with the region and looks for room of twice its height, first below,
// then above, else inside the region's lower edge. With a window 1080 high and a bar of 40, a
// region ending at 500 gives 503. One from 200 to 1010 fails below (1095) but fits above (115 >
// 0), giving 157. One from 0 to 1079 gives 1036, inside. x never goes below 0.
void ScreenShoter::moveMenu()
{
    const QRect r = box.rect();
    const int x = qMax(0, r.right() + 1 - menu->width());
    int y = 0;
    bool above = true;
    if (r.bottom() + 2 * menu->height() + 5 < height()) {
        y = r.bottom() + 3;
        above = false;
    } else if (r.top() - 2 * menu->height() - 5 > 0) {
        y = r.top() - menu->height() - 3;
    } else {
        y = r.bottom() - menu->height() - 3;
    }
    menu->move(x, y);
    menu->subMenusAbove = above;
}

void ScreenShoter::showAgain(const std::shared_ptr<PaintCommand> &command)
{
    // Shown first, then the canvas rebuilt: a request made while it was still hidden would
    // leave it off the canvas.
    if (!command->isVisible()) {
        command->setVisible(true);
        modified(REFRESH);
    }
}

void ScreenShoter::hideCommand(const std::shared_ptr<PaintCommand> &command)
{
    if (command->isVisible()) {
        command->setVisible(false);
        modified(REFRESH);
    }
}

// The original is hidden, not changed, so undo can bring it back through previous. Hiding it
// rebuilds the canvas without it, and the copy, made after that, takes over the hidden flag and
// has to be made visible again.
void ScreenShoter::editCopyOfCurrent()
{
    hideCommand(current);
    auto copy = PaintCommand::copy(*current);
    copy->setPrevious(current);
    copy->setVisible(true);
    current = copy;
}

// Only the focused text shows its editor; the others are painted from theirs while hidden. The old
// command is held in a local pointer, because its kind is still compared after focused has
// changed.
void ScreenShoter::focusOn(const std::shared_ptr<PaintCommand> &command)
{
    if (command == focused)
        return;
    const std::shared_ptr<PaintCommand> old = focused;
    if (old) {
        if (old->textEdit())
            old->textEdit()->hide();
        emit old->modified(REPAINT);
        // Drops a text left empty when it loses the focus. It could enter the stack because the
        // release keeps a new text before anything has been typed.
        if (!old->isValid())
            undoStack.remove(old);
    }
    focused = command;
    if (command) {
        if (TextEdit *editor = command->textEdit()) {
            editor->show();
            editor->raise();
            editor->setFocus(Qt::OtherFocusReason);
        }
        emit command->modified(REPAINT);
        menu->setStyle(command->graph(), command->pen(), command->isFill());
        if (!old || old->graph() != command->graph())
            emit focusOnGraph(command->graph());
    }
}

// The low 16 bits of editFlags hold the tool, the higher ones the kind of drag in progress, so
// only the low part is replaced. The focus stays on a command of the same kind, which lets
// styleChanged restyle it. Putting the tool away returns to CAPTURED only if nothing has been
// drawn.
void ScreenShoter::selectTool(Graph graph)
{
    if (graph != NONE) {
        editFlags = (editFlags & ~0xFFFF) | graph;
        status = LOCKED;
        emit locked();
        if (!(focused && focused->graph() == graph))
            focusOn(nullptr);
    } else {
        editFlags &= ~0xFFFF;
        if (undoStack.empty()) {
            status = CAPTURED;
            emit captured();
        }
        focusOn(nullptr);
    }
}

// The width stops at 49, the same limit as in wheelEvent. The hot spot is fixed, so it does not
// shift in the picture when the circle grows.
void ScreenShoter::useCircleCursor(int width)
{
    circleCursor.setWidth(qMin(width, 49));
    circleCursor.draw();
    setCursor(QCursor(circleCursor.pixmap(), 25, 25));
}

// Mosaic and eraser strokes are left out because their pens carry a picture as brush; the pen from
// the menu would replace it. For these two a new width only changes the cursor.
void ScreenShoter::styleChanged(Graph graph)
{
    if (focused && focused->graph() == graph && graph != MOSAIC && graph != ERASER) {
        focused->setPen(menu->pen(graph));
        emit focused->modified(REFRESH);
        focused->setFill(menu->fill(graph));
        emit focused->modified(REFRESH);
    }
    if (graph == MOSAIC || graph == ERASER)
        useCircleCursor(menu->pen(graph).width());
    if (focused && focused->graph() == TEXT && graph == TEXT)
        focused->setFont(menu->font(TEXT));
}

// Finds the visible command under the pointer and leaves it in current, with the part hit in
// hoverPosition, for the next press to use. The first hit in stack order wins where marks overlap.
// Pencil, mosaic and eraser strokes have no case here, so they are not picked up. With no hit
// current is null and a press starts a new mark.
void ScreenShoter::hover(const QPoint &pos)
{
    hoverPosition = PointPosition(0);
    current.reset();
    for (const std::shared_ptr<PaintCommand> &command : undoStack.commands()) {
        if (!command->isVisible())
            continue;
        const Resizer shape = command->resizer();
        PointPosition hit = PointPosition(0);
        switch (command->graph()) {
        case RECTANGLE: {
            const PointPosition code = shape.absolutePos(pos);
            // Keeps bits 0 to 12. The press handler reads bits 0 to 3 as a move and bits 4 to 11
            // as a resize.
            if (code & 0x1FFF)
                hit = code;
            break;
        }
        case ELLIPSE: {
            // The outline is hit within a ring reaching 2 pixels to either side: for an ellipse
            // 100 wide, between ellipses of 104 and 96. Outside the ring only the anchors of the
            // bounding rectangle count, since its border is not the outline.
            QPainterPath ring;
            ring.addEllipse(shape.rect().adjusted(-2, -2, 2, 2));
            QPainterPath inner;
            inner.addEllipse(shape.rect().adjusted(2, 2, -2, -2));
            if (ring.subtracted(inner).contains(pos)) {
                hit = BORDER;
            } else {
                const PointPosition code = shape.absolutePos(pos);
                if (code & 0xFF0)
                    hit = code;
            }
            break;
        }
        case LINE:
        case ARROW: {
            const QRect start(shape.x1 - 2, shape.y1 - 2, 5, 5);
            const QRect end(shape.x2 - 2, shape.y2 - 2, 5, 5);
            // The ends are tested before the band, which overlaps them. The start maps to the x1,
            // y1 anchor and the end to x2, y2 whichever way the line points, because resize moves
            // exactly those coordinates.
            if (start.contains(pos)) {
                hit = X1Y1_ANCHOR;
            } else if (end.contains(pos)) {
                hit = X2Y2_ANCHOR;
            } else {
                const QPolygon band({start.topLeft(), start.bottomRight(), end.bottomRight(), end.topLeft()});
                if (band.containsPoint(pos, Qt::OddEvenFill))
                    hit = BORDER;
            }
            break;
        }
        case TEXT: {
            Resizer text(command->textRect().adjusted(-5, -5, 5, 5));
            text.rotate = true;
            const PointPosition code = text.absolutePos(pos);
            // The middles of the edges and the inside count as border, as a text frame has no
            // handles there. Other codes, such as corners, are passed on as they are.
            if (code == Y2_ANCHOR || code == Y1_ANCHOR || code == X1_ANCHOR || code == X2_ANCHOR || code == INSIDE)
                hit = BORDER;
            else if (code != OUTSIDE && (code & 0x1FFF))
                hit = code;
            break;
        }
        default:
            break;
        }
        if (hit) {
            current = command;
            hoverPosition = hit;
            break;
        }
    }

    switch (hoverPosition) {
    case X1_BORDER:
    case X2_BORDER:
    case Y1_BORDER:
    case Y2_BORDER:
    case BORDER: setCursor(Qt::SizeAllCursor); break;
    case X1_ANCHOR:
    case X2_ANCHOR: setCursor(Qt::SizeHorCursor); break;
    case Y1_ANCHOR:
    case Y2_ANCHOR: setCursor(Qt::SizeVerCursor); break;
    case X1Y1_ANCHOR:
    case X2Y2_ANCHOR: setCursor(Qt::SizeFDiagCursor); break;
    case X1Y2_ANCHOR:
    case X2Y1_ANCHOR: setCursor(Qt::SizeBDiagCursor); break;
    case ROTATE_ANCHOR:
        setCursor(QCursor(QPixmap(QStringLiteral(":/icon/res/rotate"))
                              .scaled(22, 22, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        break;
    default: setCursor(Qt::CrossCursor); break;
    }
}

// Draws or edits only while LOCKED; in any other status the press just goes on to the base class.
// Hover results come first, so pressing on an existing mark edits a copy of it even with a tool
// chosen, and only a press elsewhere creates a command.
void ScreenShoter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && status == LOCKED) {
        const QPoint pos = event->pos();
        if ((hoverPosition & 0xF) && current) {
            shapeMoveBegin = pos;
            editCopyOfCurrent();
            editFlags |= EDIT_MOVING;
        } else if ((hoverPosition & 0xFF0) && current) {
            shapeResizeBegin = pos;
            editCopyOfCurrent();
            editFlags |= EDIT_RESIZING;
        } else if (hoverPosition == ROTATE_ANCHOR && current) {
            editCopyOfCurrent();
            editFlags |= EDIT_ROTATING;
        } else {
            const Graph graph = tool();
            QPen pen = menu->pen(graph);
            current.reset();
            switch (graph) {
            case RECTANGLE:
            case ELLIPSE:
            case LINE:
            case PENCIL:
            case ARROW:
                current = std::make_shared<PaintCommand>(graph, pen, menu->fill(graph), pos);
                break;
            case MOSAIC: {
                // Scales the canvas down by 9 and back up without smoothing, so 1920 x 1080
                // becomes 213 x 120 and then full size again in blocks of about 9 pixels. As the
                // pen's brush the picture lines up with the canvas, and the stroke uncovers the
                // blocks of the place it passes. Taken from canvas, it includes the marks already
                // drawn.
                const QImage image = canvas.toImage();
                const QImage small = image.scaled(image.width() / 9, image.height() / 9, Qt::IgnoreAspectRatio,
                                                  Qt::SmoothTransformation);
                pen.setBrush(QBrush(small.scaled(image.width(), image.height(), Qt::IgnoreAspectRatio,
                                                 Qt::FastTransformation)));
                current = std::make_shared<PaintCommand>(graph, pen, false, pos);
                break;
            }
            case TEXT:
                current = std::make_shared<PaintCommand>(graph, pen, false, pos, this);
                current->setFont(menu->font(TEXT));
                break;
            case ERASER:
                // Painting with the untouched grab as brush brings back the original pixels along
                // the stroke and covers the marks beneath.
                pen.setBrush(QBrush(capturedImage));
                current = std::make_shared<PaintCommand>(graph, pen, false, pos);
                break;
            default:
                qCritical() << "Error type:" << int(graph);
                break;
            }
            if (current)
                editFlags |= EDIT_CREATING;
        }
        if (current) {
            showAgain(current);
            focusOn(current);
            // The command is connected only after this, so what focusOn emitted on it has not
            // reached this window; the first paint is asked for directly.
            raiseUpdate(ADJUST);
            repaint();
            connect(current.get(), &PaintCommand::modified, this, &ScreenShoter::modified, Qt::UniqueConnection);
        }
    }
    Selector::mousePressEvent(event);
}

void ScreenShoter::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    if (event->buttons() & Qt::LeftButton) {
        if (status == LOCKED && current) {
            if (editFlags & EDIT_CREATING) {
                current->extend(pos);
            } else if (editFlags & EDIT_MOVING) {
                // move adds to the position, so the starting point follows the pointer: from 100
                // over 103 to 107 the steps are 3 and 4, not 3 and 7.
                current->move(pos - shapeMoveBegin);
                shapeMoveBegin = pos;
            } else if (editFlags & EDIT_RESIZING) {
                current->resize(hoverPosition, pos - shapeResizeBegin);
                shapeResizeBegin = pos;
            }
        }
        if (status == MOVING) {
            redoStack.clear();
            undoStack.clear();
        }
    }
    if (tool() == MOSAIC || tool() == ERASER)
        useCircleCursor(menu->pen(tool()).width());
    else if (!(event->buttons() & Qt::LeftButton) && status == LOCKED)
        hover(pos);

    // The magnifier is shown only while the region is still being chosen or resized. It reads the
    // frozen grab, so it shows neither the overlay nor itself.
    if (status == INITIAL || status == NORMAL || status == SELECTING || status == RESIZING) {
        const QRect source = magnifier->grabRectAt(event->globalPos());
        magnifier->setArea(Magnifier::areaOf(capturedImage, source));
        magnifier->show();
        magnifier->raise();
        magnifier->move(pos + QPoint(10, 10));
    } else {
        magnifier->hide();
    }
    Selector::mouseMoveEvent(event);
}

void ScreenShoter::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && status == LOCKED) {
        if (!focused) {
            qCritical() << "Focused cmd is nullptr!";
        } else {
            // A new mark is kept if it is valid, an edited copy if the drag changed it. A mere
            // click on a rectangle's border therefore drops the copy and shows the original again.
            // With the text tool the command is kept even while empty, since typing starts after
            // the release; focusOn removes it later if nothing was typed.
            const bool keep = (!focused->previous() && focused->isValid())
                || (focused->previous() && focused->isAdjusted()) || tool() == TEXT;
            if (keep) {
                undoStack.push(focused);
                redoStack.clear();
            } else if (const std::shared_ptr<PaintCommand> previous = focused->previous()) {
                showAgain(previous);
                focusOn(previous);
            } else {
                focusOn(nullptr);
            }
            // Ends the drag but keeps the tool: the low 20 bits stay, and the tool lies in the
            // lowest 16.
            editFlags &= 0xFFFFF;
        }
    }
    Selector::mouseReleaseEvent(event);
}

void ScreenShoter::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && status >= CAPTURED)
        copy();
}

void ScreenShoter::wheelEvent(QWheelEvent *event)
{
    const Graph graph = tool();
    if (graph == MOSAIC || graph == ERASER) {
        QPen pen = menu->pen(graph);
        // One wheel step is 120 units and changes the width by 1; from 48, two steps up give 50,
        // cut to 49.
        pen.setWidth(qMin(pen.width() + event->angleDelta().y() / 120, 49));
        menu->setPen(graph, pen);
    }
}

void ScreenShoter::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Enter on the number pad arrives with the keypad modifier, which would fail the tests for no
    // modifier below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // While a text is edited the keys are its own, all but Escape (the overlay holds the
    // keyboard grab, so they arrive here). A key the editor leaves comes back up to this window:
    // it is dropped, not sent again.
    if (focused && focused->graph() == TEXT && focused->textEdit() && focused->textEdit()->isVisible()
        && key != Qt::Key_Escape) {
        if (!forwardingKey) {
            forwardingKey = true;
            QApplication::sendEvent(focused->textEdit(), event);
            forwardingKey = false;
        }
        event->accept();
        return;
    }
    if (key == Qt::Key_S && mods == Qt::ControlModifier) {
        if (status == CAPTURED)
            saveSteps();
    } else if (key == Qt::Key_P && mods == Qt::NoModifier) {
        if (status == CAPTURED)
            pinSteps();
    } else if (key == Qt::Key_Z && mods == Qt::ControlModifier) {
        undo();
    } else if (key == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        redo();
    } else if (key == Qt::Key_PageUp && mods == Qt::NoModifier) {
        // snipped leaves the index on the newest record, so the first Page Up restores that one
        // and each further press the one before. With three records that is 2, 1, 0, and then 0
        // again. With an empty history nothing happens.
        if (historyIndex < history.size()) {
            restoreHistory(history[historyIndex]);
            if (historyIndex > 0)
                --historyIndex;
        }
    } else if (key == Qt::Key_PageDown && mods == Qt::NoModifier) {
        if (historyIndex < history.size()) {
            restoreHistory(history[historyIndex]);
            if (historyIndex < history.size() - 1)
                ++historyIndex;
        }
    } else if (key == Qt::Key_C && mods == Qt::ControlModifier) {
        // Before a region is chosen, copying takes the colour text from the magnifier instead of a
        // picture.
        if (status < CAPTURED)
            QApplication::clipboard()->setText(magnifier->colorString());
    } else if (key == Qt::Key_Delete && mods == Qt::NoModifier) {
        if (status >= CAPTURED && focused) {
            // The command does not go to the redo stack, so redo does not bring it back.
            undoStack.remove(focused);
            focusOn(nullptr);
        }
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        if (status >= CAPTURED)
            copy();
    } else if (key == Qt::Key_Escape) {
        exit();
    } else {
        Selector::keyPressEvent(event);
    }
}

// A stroke adds only its new piece to the canvas, a pushed command is drawn once in full, and
// REFRESH starts again from the grab with the whole undo stack. ADJUST falls to the default and
// leaves the canvas alone: the shape being dragged is painted on the window only and so leaves no
// trail.
void ScreenShoter::updateCanvas()
{
    // With nothing drawn the canvas is the grab itself: shared, not copied, until a command
    // paints on it.
    if (pendingUpdate == REFRESH && undoStack.empty()) {
        canvas = capturedImage;
        return;
    }
    QPainter painter(&canvas);
    switch (pendingUpdate) {
    case DRAW_MODIFIED:
        if (focused)
            focused->drawModified(&painter);
        else
            qCritical() << "nullptr";
        break;
    case DRAW_FULL:
        if (focused)
            focused->draw(&painter);
        else
            qCritical() << "nullptr";
        break;
    case REFRESH:
        painter.drawPixmap(0, 0, capturedImage);
        for (const std::shared_ptr<PaintCommand> &command : undoStack.commands())
            command->draw(&painter);
        break;
    default:
        break;
    }
}

void ScreenShoter::paintEvent(QPaintEvent *event)
{
    updateCanvas();
    {
        // The enclosing block ends this painter before the base class paints, as a widget can have
        // only one active painter at a time.
        QPainter painter(this);
        painter.drawPixmap(0, 0, canvas);
        if ((pendingUpdate == ADJUST || pendingUpdate == REFRESH) && focused)
            focused->drawModified(&painter);
        // Frames and handles go on the window, not on the canvas, so they do not appear in a
        // copied, pinned or saved picture.
        if (focused) {
            painter.save();
            const Resizer shape = focused->resizer();
            switch (focused->graph()) {
            case RECTANGLE:
            case ELLIPSE:
                drawSelector(&painter, shape);
                break;
            case LINE:
            case ARROW:
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
                painter.drawLine(shape.x1, shape.y1, shape.x2, shape.y2);
                painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
                painter.drawRect(shape.x1 - 2, shape.y1 - 2, 5, 5);
                painter.drawRect(shape.x2 - 2, shape.y2 - 2, 5, 5);
                break;
            case TEXT: {
                const Resizer text(focused->textRect().adjusted(-5, -5, 5, 5));
                const QRect r = text.rect();
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setPen(QPen(QColor(QStringLiteral("#333")), 2, Qt::SolidLine));
                painter.setBrush(Qt::white);
                painter.drawEllipse(QRect((r.left() + r.right()) / 2 - 4, r.top() - 10 - 4, 9, 9));
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
                painter.drawRect(r);
                painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
                for (const QPoint &corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                    painter.drawRect(corner.x() - 2, corner.y() - 2, 5, 5);
                break;
            }
            default:
                break;
            }
            painter.restore();
        }
    }
    // Reset after each paint, so one caused merely by the window being uncovered shows the canvas
    // again without drawing a command onto it twice.
    pendingUpdate = 0;
    Selector::paintEvent(event);
}

// Puts the region on the clipboard and records the capture. It has to run before exit, which
// clears the stack whose commands the record takes. The clipboard becomes the owner of the mime
// data.
QPixmap ScreenShoter::snipped()
{
    const QRect r = box.rect();
    const QPixmap image = canvas.copy(r);
    QByteArray point(8, '\0');
    // The top left corner goes along as two 32-bit numbers, lowest byte first: a left edge of 300
    // is stored as 2C 01 00 00, and the top follows at byte 4.
    qToLittleEndian<qint32>(r.left(), point.data());
    qToLittleEndian<qint32>(r.top(), point.data() + 4);
    auto *data = new QMimeData;
    data->setData(QStringLiteral("application/qpoint"), point);
    data->setImageData(image.toImage());
    QApplication::clipboard()->setMimeData(data);

    // The record holds the whole grab and the commands, not the cut picture, so a restored capture
    // can still be edited. Beyond the limit the oldest record goes first.
    history.append(HistoryRecord{capturedImage, r, undoStack.commands()});
    while (history.size() > kHistoryLimit)
        history.removeFirst();
    historyIndex = history.size() - 1;
    return image;
}

void ScreenShoter::copy()
{
    snipped();
    exit();
}

void ScreenShoter::pinSteps()
{
    // The picture and its position are both handed on before exit ends the selection.
    const QPixmap image = snipped();
    emit FIX_IMAGE(image, box.rect().topLeft());
    exit();
}

void ScreenShoter::pin()
{
    pinSteps();
}

void ScreenShoter::saveSteps()
{
    // The region as shown now: what the question does to the overlay does not change it.
    const QRect region = box.rect();
    const QPixmap image = canvas.copy(region);
    const QString folder = CaptureConfig::instance().savePath();
    const QString suggested = folder + QDir::separator() + QStringLiteral("Capturer_picture_")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz")) + QStringLiteral(".png");
    // The question gets the pointer and the keyboard while it shows; the capture takes the
    // keyboard back (the pointer it no longer holds once a region is chosen).
    releaseKeyboard();
    releaseMouse();
    const QString path = saveFileName(this, tr("Save Image"), suggested,
                                      QStringLiteral("PNG(*.png);;JPEG(*.jpg *.jpeg);;BMP(*.bmp)"));
    // The dialog runs its own event loop, during which the capture may have ended; the keyboard is
    // taken back only if the overlay is still showing.
    if (isVisible()) {
        activateWindow();
        grabKeyboard();
    }
    if (path.isEmpty())
        return;
    // A failed save is said in the log and leaves the capture open, so nothing is lost.
    if (!image.save(path)) {
        qWarning().noquote() << "ScreenShoter::save: the image could not be written to" << path;
        return;
    }
    emit SHOW_MESSAGE(QStringLiteral("Capturer<PICTURE>"), QStringLiteral("Path: ") + path,
                      QSystemTrayIcon::Information, 10000);
    // A saved picture also goes to the clipboard and into the history, as with copy. This comes
    // after the write, so a cancelled or failed save adds no record.
    snipped();
    exit();
}

void ScreenShoter::save()
{
    saveSteps();
}

// Replaces the grab as well as the region and the marks, so the overlay shows the desktop as it
// was then. captured is emitted in both cases because it brings up the tool bar; if there are
// marks, the last one gets the focus and the status moves on to LOCKED.
void ScreenShoter::restoreHistory(const HistoryRecord &record)
{
    capturedImage = record.image;
    box.setRect(record.rect);
    undoStack.setCommands(record.commands);
    redoStack.clear();
    raiseUpdate(REFRESH);
    repaint();
    status = CAPTURED;
    emit captured();
    if (!record.commands.isEmpty()) {
        focusOn(record.commands.last());
        status = LOCKED;
        emit locked();
    }
}

// Invalid commands on top, such as an empty text, are dropped without counting as a step: with a
// rectangle below an empty text, one undo removes both and only the rectangle can be redone.
// Undoing an edit moves the copy to the redo stack and shows the command it had replaced.
void ScreenShoter::undo()
{
    while (!undoStack.empty() && !undoStack.back()->isValid())
        undoStack.pop();
    if (undoStack.empty())
        return;
    const std::shared_ptr<PaintCommand> command = undoStack.back();
    redoStack.push(command);
    undoStack.pop();
    focusOn(undoStack.back());
    if (const std::shared_ptr<PaintCommand> previous = command->previous())
        showAgain(previous);
}

// Mirrors undo: when an edited copy comes back, the command it replaced is hidden again, otherwise
// both would be drawn.
void ScreenShoter::redo()
{
    if (redoStack.empty())
        return;
    const std::shared_ptr<PaintCommand> command = redoStack.back();
    undoStack.push(command);
    redoStack.pop();
    focusOn(command);
    if (const std::shared_ptr<PaintCommand> previous = command->previous())
        hideCommand(previous);
}
