/*
 * Carries a rectangle pick through its states: start() opens the overlay in NORMAL, a left press
 * begins SELECTING, and the release settles the box as CAPTURED. From there a press on the box
 * leads to MOVING or RESIZING, and the next release back to CAPTURED. The mouse and key handlers
 * change the shared box, paintEvent draws what it holds, and captured() is emitted whenever it
 * settles. exit() returns to INITIAL, the only state in which start() does anything.
 */
#include "Selector.h"

#include "DisplayInfo.h"
#include "SizeInfoWidget.h"
#include "WindowInfo.h"

#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QX11Info>

Selector::Selector(QWidget *parent)
    : QWidget(parent),
      box(0, 0, 0, 0, 5),
      sizeInfo(new SizeInfoWidget(this)),
      pen(QBrush(Qt::cyan), 1, Qt::DashDotLine, Qt::SquareCap, Qt::MiterJoin),
      maskColor(0, 0, 0, 100)
{
    setWindowFlags(Qt::Window | Qt::BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(DisplayInfo::maxSize());
    sizeInfo->hide();
    connect(&DisplayInfo::instance(), &DisplayInfo::changed, this,
            [this]() { setFixedSize(DisplayInfo::maxSize()); });
    // The key steps emit moved() or resized() without calling update(), so they are repainted
    // through these connections.
    connect(this, &Selector::moved, this, QOverload<>::of(&QWidget::update));
    connect(this, &Selector::resized, this, QOverload<>::of(&QWidget::update));
}

void Selector::start()
{
    if (status != INITIAL)
        return;
    status = NORMAL;
    setMouseTracking(true);
    // The windows are listed once, while the overlay is not yet shown; mouse moves in NORMAL then
    // only look the cursor up in that list.
    if (useDetectWindow) {
        enumerateWindows();
        box.setRect(windowUnderCursor());
        sizeInfo->show();
    }
    // The grab has to come before show(), or the overlay would be in its own picture.
    if (!paintsOwnDesktop() && QX11Info::isPlatformX11() && !QX11Info::isCompositingManagerRunning()) {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            backdrop = screen->grabWindow(0, 0, 0, width(), height());
    }
    // The widget's origin is the desktop's: every coordinate here is global.
    move(0, 0);
    show();
    activateWindow();
    raise();
    // The grabs follow show() because Qt lets only a visible widget grab the mouse. The window
    // bypasses the window manager, so it cannot count on being given the focus; the grab brings it
    // the keys.
    grabKeyboard();
    grabMouse();
}

void Selector::exit()
{
    status = INITIAL;
    // The box shrinks to the pixel at (0, 0), and repaint() draws that at once while the window is
    // still up; update() would only queue it behind hide(). The backdrop goes last because this
    // repaint still paints it.
    box.x1 = box.y1 = box.x2 = box.y2 = 0;
    sizeInfo->hide();
    repaint();
    setMouseTracking(false);
    releaseKeyboard();
    releaseMouse();
    hide();
    backdrop = QPixmap();
}

void Selector::setBorderColor(const QColor &color)
{
    pen.setColor(color);
}

void Selector::setBorderWidth(int width)
{
    pen.setWidth(width);
}

void Selector::setBorderStyle(Qt::PenStyle style)
{
    pen.setStyle(style);
}

void Selector::setMaskColor(const QColor &color)
{
    maskColor = color;
}

void Selector::setUseDetectWindow(bool use)
{
    useDetectWindow = use;
}

void Selector::updateTheme(json &setting)
{
    // Read everything first: a hand-edited value of a wrong type must not leave half a theme.
    try {
        // A missing key also ends in the catch: operator[] puts a null in its place, and get
        // throws on a null.
        const QColor color(QString::fromStdString(setting["border"]["color"].get<std::string>()));
        const int width = setting["border"]["width"].get<int>();
        const int style = setting["border"]["style"].get<int>();
        const QColor mask(QString::fromStdString(setting["mask"]["color"].get<std::string>()));
        pen.setColor(color);
        pen.setWidth(width);
        pen.setStyle(Qt::PenStyle(style));
        maskColor = mask;
    } catch (const json::exception &error) {
        qWarning() << "Selector::updateTheme: setting not applied:" << error.what();
    }
}

void Selector::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || status == LOCKED)
        return;
    const QPoint pos = event->pos();
    // Kept for the whole drag, since RESIZING chooses by it which coordinates to change.
    pressPosition = box.absolutePos(pos);
    switch (status) {
    case NORMAL:
        // Both corners start at the press point, which replaces the snapped window;
        // mouseReleaseEvent brings a window back if the box is still a single point.
        box.x1 = box.x2 = pos.x();
        box.y1 = box.y2 = pos.y();
        sizeInfo->show();
        status = SELECTING;
        break;
    case CAPTURED:
        if (pressPosition == INSIDE) {
            moveBegin = moveEnd = pos;
            status = MOVING;
        } else if (pressPosition & 0x1FFF) {
            // The mask 0x1FFF takes in the border and anchor bits, 0x1 to 0x1000. INSIDE (0x10000)
            // and OUTSIDE (0x20000) lie above it, so a press outside leaves the status at
            // CAPTURED.
            resizeBegin = resizeEnd = pos;
            status = RESIZING;
        }
        break;
    default:
        qCritical() << "error status";
        break;
    }
}

void Selector::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    switch (status) {
    case NORMAL:
        if (useDetectWindow) {
            box.setRect(windowUnderCursor());
            update();
        }
        setCursor(Qt::CrossCursor);
        break;
    case SELECTING:
        box.x2 = pos.x();
        box.y2 = pos.y();
        update();
        break;
    case CAPTURED:
        // The cursor shape depends on the visible corner, not the stored one: after a drag from
        // top right to bottom left, the corner x1, y1 is the top right one and needs the other
        // diagonal.
        switch (box.relativePos(pos)) {
        case INSIDE: setCursor(Qt::SizeAllCursor); break;
        case OUTSIDE: setCursor(Qt::ForbiddenCursor); break;
        case LEFT_BORDER:
        case RIGHT_BORDER:
        case LEFT_ANCHOR:
        case RIGHT_ANCHOR: setCursor(Qt::SizeHorCursor); break;
        case TOP_BORDER:
        case BOTTOM_BORDER:
        case TOP_ANCHOR:
        case BOTTOM_ANCHOR: setCursor(Qt::SizeVerCursor); break;
        case TOP_LEFT_ANCHOR:
        case BOTTOM_RIGHT_ANCHOR: setCursor(Qt::SizeFDiagCursor); break;
        case TOP_RIGHT_ANCHOR:
        case BOTTOM_LEFT_ANCHOR: setCursor(Qt::SizeBDiagCursor); break;
        default: break;
        }
        break;
    case MOVING: {
        moveEnd = pos;
        // The step since the last event, not since the press: box already holds the earlier steps,
        // so moveBegin must advance to pos or they would be added again.
        const QPoint delta = moveEnd - moveBegin;
        box.move(delta.x(), delta.y());
        moveBegin = pos;
        update();
        emit moved();
        break;
    }
    case RESIZING: {
        resizeEnd = pos;
        const QPoint d = resizeEnd - resizeBegin;
        // Only the pressed coordinates change, so an edge may pass the opposite one: x1 100
        // dragged by 80 past x2 150 becomes 180, and rect() then runs from 150 to 180.
        switch (pressPosition) {
        case X1_BORDER:
        case X1_ANCHOR: box.x1 += d.x(); break;
        case X2_BORDER:
        case X2_ANCHOR: box.x2 += d.x(); break;
        case Y1_BORDER:
        case Y1_ANCHOR: box.y1 += d.y(); break;
        case Y2_BORDER:
        case Y2_ANCHOR: box.y2 += d.y(); break;
        case X1Y1_ANCHOR: box.x1 += d.x(); box.y1 += d.y(); break;
        case X1Y2_ANCHOR: box.x1 += d.x(); box.y2 += d.y(); break;
        case X2Y1_ANCHOR: box.x2 += d.x(); box.y1 += d.y(); break;
        case X2Y2_ANCHOR: box.x2 += d.x(); box.y2 += d.y(); break;
        default: break;
        }
        resizeBegin = pos;
        update();
        emit resized();
        break;
    }
    default:
        break;
    }
}

void Selector::clampToRange()
{
    const QRect limit = box.range.intersected(rect());
    // qBound needs a lower bound no greater than the upper, which an empty rectangle does not
    // give.
    if (limit.isEmpty())
        return;
    // Each coordinate is bounded by itself, so a box that sticks out is cut rather than shifted:
    // x1 -20 and x2 100 become 0 and 100.
    box.x1 = qBound(limit.left(), box.x1, limit.right());
    box.x2 = qBound(limit.left(), box.x2, limit.right());
    box.y1 = qBound(limit.top(), box.y1, limit.bottom());
    box.y2 = qBound(limit.top(), box.y2, limit.bottom());
}

void Selector::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // A click without a drag leaves both corners on one point and is taken as choosing the
        // window under the cursor.
        if (status == SELECTING && box.x1 == box.x2 && box.y1 == box.y2 && useDetectWindow)
            box.setRect(windowUnderCursor());
        if (status == SELECTING || status == MOVING || status == RESIZING) {
            // A box dragged past the desktop's edge would be handed on as it is (negative or
            // off-screen coordinates): it settles inside.
            clampToRange();
            // Set before captured() is emitted, so that its receivers find the box settled. The
            // signal also follows each finished move or resize.
            status = CAPTURED;
            update();
            emit captured();
        }
    } else if (event->button() == Qt::RightButton && status == NORMAL) {
        // A right click gives up only before a box is begun. The call is virtual, so a derived
        // class's exit() runs.
        exit();
    }
}

bool Selector::handleSelectorKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Arrow keys on the number pad carry this modifier and would otherwise fail the comparisons
    // below.
    modifiers &= ~Qt::KeypadModifier;
    if (key == Qt::Key_A && modifiers == Qt::ControlModifier) {
        // Relies on the numeric order of SelectorStatus: a running move or resize and LOCKED come
        // after CAPTURED and are left alone, though the key still counts as handled.
        if (status <= CAPTURED) {
            box.setRect(rect());
            emit resized();
            status = CAPTURED;
            emit captured();
        }
        return true;
    }
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    const bool letter = key == Qt::Key_W || key == Qt::Key_S || key == Qt::Key_A || key == Qt::Key_D;
    if (!(modifiers == Qt::NoModifier && (arrow || letter))
        && !((modifiers == Qt::ControlModifier || modifiers == Qt::ShiftModifier) && arrow))
        return false;
    // Without a settled box the key is swallowed: true keeps it from being passed on as an unknown
    // one.
    if (status != CAPTURED)
        return true;

    const QRect &range = box.range;
    if (modifiers == Qt::NoModifier) {
        int dx = 0;
        int dy = 0;
        if (key == Qt::Key_W || key == Qt::Key_Up) {
            // Normally 0, as Up moves only vertically; a box ending beyond the range is pulled
            // back, so right() 1925 against 1919 gives -6. The dy below is -1, or 0 once top() is
            // 0.
            dx = qMin(0, range.right() - box.right());
            dy = qMax(-1, -box.top());
        } else if (key == Qt::Key_S || key == Qt::Key_Down) {
            dx = qMin(0, range.right() - box.right());
            dy = qMin(1, range.bottom() - box.bottom());
        } else if (key == Qt::Key_A || key == Qt::Key_Left) {
            dx = qMax(-1, -box.left());
            dy = qMin(0, range.bottom() - box.bottom());
        } else {
            dx = qMin(1, range.right() - box.right());
            dy = qMin(0, range.bottom() - box.bottom());
        }
        box.x1 += dx;
        box.x2 += dx;
        box.y1 += dy;
        box.y2 += dy;
        emit moved();
        return true;
    }

    // The edge a key names; with both coordinates equal the Ctrl keys take the second.
    int &top = box.y1 < box.y2 ? box.y1 : box.y2;
    // References, so that an assignment reaches the stored corner: with y1 300 and y2 100, bottom
    // is y1 and top is y2.
    int &bottom = box.y2 < box.y1 ? box.y1 : box.y2;
    int &left = box.x1 < box.x2 ? box.x1 : box.x2;
    int &right = box.x2 < box.x1 ? box.x1 : box.x2;
    // Ctrl pushes the named edge outwards and Shift pulls it inwards: for rows 100 to 300, Ctrl+Up
    // sets the top to 99 and Shift+Up to 101.
    if (modifiers == Qt::ControlModifier) {
        // Growing stops at the widget's last row and column, so the box stays on the screen.
        if (key == Qt::Key_Up)
            top = qMax(0, top - 1);
        else if (key == Qt::Key_Down)
            bottom = qMin(height() - 1, bottom + 1);
        else if (key == Qt::Key_Left)
            left = qMax(0, left - 1);
        else
            right = qMin(width() - 1, right + 1);
    } else {
        // Shrinking stops where the edges meet: the box keeps one pixel.
        if (key == Qt::Key_Up && box.y1 != box.y2)
            top = qMin(top + 1, bottom);
        else if (key == Qt::Key_Down && box.y1 != box.y2)
            bottom = qMax(bottom - 1, top);
        else if (key == Qt::Key_Left && box.x1 != box.x2)
            left = qMin(left + 1, right);
        else if (key == Qt::Key_Right && box.x1 != box.x2)
            right = qMax(right - 1, left);
    }
    emit resized();
    return true;
}

void Selector::keyPressEvent(QKeyEvent *event)
{
    // The base class ignores the event, which lets it go on to a parent widget.
    if (!handleSelectorKey(event->key(), event->modifiers()))
        QWidget::keyPressEvent(event);
}

void Selector::drawSelector(QPainter *painter, const Resizer &resizer)
{
    // There is no save() and restore() here: the caller's painter keeps this hint, the empty brush
    // and the last pen.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(Qt::black, 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawRect(resizer.rect());
    painter->setPen(QPen(Qt::black, 1, Qt::SolidLine));
    painter->drawRects(resizer.anchors());
}

void Selector::paintEvent(QPaintEvent *)
{
    painter.begin(this);
    if (!backdrop.isNull())
        painter.drawPixmap(0, 0, backdrop);
    const QRect r = box.rect();
    const int w = width();
    const int h = height();
    // Four strips that do not overlap, since a translucent mask painted twice would be darker. For
    // a 200 by 100 box at (100, 50) in a 1000 by 800 widget, the right strip starts at 300 and is
    // 700 wide, and the lower one starts at 150 and is 650 high.
    painter.fillRect(QRect(0, 0, w, r.y()), maskColor);
    painter.fillRect(QRect(0, r.y(), r.x(), r.height()), maskColor);
    painter.fillRect(QRect(r.x() + r.width(), r.y(), w - r.x() - r.width(), r.height()), maskColor);
    painter.fillRect(QRect(0, r.y() + r.height(), w, h - r.y() - r.height()), maskColor);
    // Without window detection there is no box to show in NORMAL, only the reset pixel, so border,
    // handles and size are left out.
    if (useDetectWindow || status > NORMAL) {
        sizeInfo->setSize(r.size());
        // The size plate sits above the box, or just inside it where there is no room: with a
        // height of 24, top 100 gives 76 but top 10 gives 11.
        const int y = box.top() - sizeInfo->height() < 0 ? box.top() + 1 : box.top() - sizeInfo->height();
        sizeInfo->move(box.left() + 1, y);
        painter.setPen(pen);
        painter.setBrush(QColor(0, 0, 0, 1));
        painter.drawRect(r);
        painter.setBrush(pen.color());
        painter.drawRects(box.anchors());
    }
    painter.end();
    pendingUpdate = 0;
}
