/*
 * Runs a top-level window that has no system frame. Mouse events of the native window come to
 * eventFilter first, which claims those on the border; the rest go on to the widget handlers,
 * which look after the caption and the strip along the top edge. Both sides ask the window manager
 * to move or resize and at the same time arm manual_, so that moves which still arrive are carried
 * out by hand until the button is released. The filter sits on the native handle, so event() calls
 * watchWindowHandle again whenever that handle may have appeared or changed.
 */
#include "CFramelessWindow.h"

#include "DpiWatcher.h"
#include "FramelessSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace fl = kv::frameless;

// An invalid colour until the first window has painted; one value serves all windows.
QColor CFramelessWindow::frameColor;

CFramelessWindow::CFramelessWindow(QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags()),
      defaultMargins(0, 0, 0, 0),
      win7Borders(1, 2, 1, 1),
      resizeBorder(5),
      userMargins(0, 0, 0, 0)
{
    // The window manager draws no frame; moving and resizing are asked of it from our own border
    // test and caption. The title, menu and button hints stay so that it still offers to move,
    // minimise and maximise the window.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // 96 dots per inch count as scale 1, so 144 give 1.5. Without a screen the scale is 1.
    const QScreen* screen = QGuiApplication::primaryScreen();
    dpiScale = float(screen ? screen->logicalDotsPerInchX() / 96.0 : 1.0);
    setMouseTracking(true);
    // Usually there is no native handle this early and the call returns at once; event() makes up
    // for it later.
    watchWindowHandle();
}

CFramelessWindow::~CFramelessWindow() = default;

// With these defaults the frame is light, the maximised margin is ignored and no point counts as
// caption, so dragging and double-click maximising work only in a subclass that overrides
// isInTitleBar.
bool CFramelessWindow::isDarkStyle() { return false; }
void CFramelessWindow::setMaximizedMargin(const int&) {}
bool CFramelessWindow::isInTitleBar(const QPoint&) { return false; }

// Remembers the margins as well as applying them, so that showFullScreen can put them back. The
// base method is not virtual: a call through a QWidget pointer does not reach this one and leaves
// userMargins as it was.
void CFramelessWindow::setContentsMargins(const QMargins& margins)
{
    userMargins = margins;
    QMainWindow::setContentsMargins(margins);
}

void CFramelessWindow::setContentsMargins(int left, int top, int right, int bottom)
{
    setContentsMargins(QMargins(left, top, right, bottom));
}

QMargins CFramelessWindow::contentsMargins() const { return QMainWindow::contentsMargins(); }

double CFramelessWindow::borderMetric(QWindow* window, int which, bool dpiAware, bool forceSystem)
{
    return fl::borderMetric(window, which, dpiAware, forceSystem);
}

bool CFramelessWindow::isWorkAreaFullScreen(QRect* workArea)
{
    return fl::isWorkAreaFullScreen(QGuiApplication::primaryScreen(), workArea);
}

// The comparisons are strict and the corners are left out: with the window at (0, 0), 800 wide and
// a border of 5, the strip covers y 1 to 4 and x 6 to 793.
bool CFramelessWindow::isInTopResizeStrip(const QPoint& p)
{
    if (windowState() != Qt::WindowNoState)
        return false;
    const QRect g = geometry();
    return g.top() < p.y() && p.y() < g.top() + resizeBorder && g.left() + resizeBorder < p.x() &&
           p.x() < g.right() - resizeBorder;
}

void CFramelessWindow::showFullScreen()
{
    // The base method is called directly, since these are the remembered margins themselves.
    if (isMaximized())
        QMainWindow::setContentsMargins(userMargins);
    QWidget::showFullScreen();
}

// Can be called any number of times: without a handle, or with the one already watched, it does
// nothing. For a new handle both the event filter and the DPI watcher are replaced.
void CFramelessWindow::watchWindowHandle()
{
    QWindow* handle = windowHandle();
    if (!handle || handle == watchedHandle_)
        return;
    // The pointer clears itself when the old native window is destroyed, so the filter is taken
    // only off a living one.
    if (watchedHandle_)
        watchedHandle_->removeEventFilter(this);
    watchedHandle_ = handle;
    // Every mouse event of the window passes here before a child widget sees it: the border belongs
    // to the frame whatever is drawn under it.
    handle->installEventFilter(this);
    delete dpiWatcher_;
    dpiWatcher_ = new fl::DpiWatcher(handle, this);
    connect(dpiWatcher_, &fl::DpiWatcher::dpiChanged, this, [this](int xdpi, int ydpi) {
        // Stays 0 until the first change is reported, and follows the horizontal value alone.
        monitorScale = xdpi / 96.0;
        emit dpiChanged(xdpi, ydpi);
    });
}

int CFramelessWindow::edgeHit(const QPoint& globalPos) const
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return fl::HitNone;
    // Equal minimum and maximum sizes mean a fixed size in that direction, which the hit test is
    // told separately for width and height.
    const bool hResizable = minimumWidth() != maximumWidth();
    const bool vResizable = minimumHeight() != maximumHeight();
    return fl::hitTest(frameGeometry(), globalPos, resizeBorder, hResizable, vResizable);
}

// Records where the pointer and the window were at the press. Later steps are all measured from
// this start, so rounding and size limits do not add up from move to move. Both pos() and
// geometry() are kept because move() and setGeometry() each take their own kind of position.
bool CFramelessWindow::startManual(int mode, Qt::Edges edges, const QPoint& globalPos)
{
    manual_ = mode;
    manualEdges_ = edges;
    manualStart_ = globalPos;
    manualGeometry_ = geometry();
    manualFramePos_ = pos();
    return true;
}

// A press at (500, 300) with the pointer now at (520, 290) gives a delta of (20, -10), so a window
// that began at (100, 100) goes to (120, 90). Returns false when nothing is being done by hand.
bool CFramelessWindow::continueManual(const QPoint& globalPos)
{
    if (manual_ == NoManual)
        return false;
    const QPoint delta = globalPos - manualStart_;
    if (manual_ == ManualMove)
        move(manualFramePos_ + delta);
    else
        setGeometry(fl::resizedGeometry(manualGeometry_, manualEdges_, delta, minimumSize(), maximumSize()));
    return true;
}

// Returning true keeps the event from the widgets. That happens for a resize in progress and for a
// left press on the border; plain moves go on to them even when the cursor was changed here.
bool CFramelessWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != watchedHandle_)
        return QMainWindow::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (manual_ == ManualResize && (me->buttons() & Qt::LeftButton))
            return continueManual(me->globalPos());
        // With a button held the cursor is left alone. edgeCursorSet_ records that the border
        // cursor is ours, so it is taken off once on leaving the border and not on every move.
        if (me->buttons() == Qt::NoButton) {
            const int hit = edgeHit(me->globalPos());
            if (hit != fl::HitNone) {
                setCursor(fl::cursorFor(hit));
                edgeCursorSet_ = true;
            } else if (edgeCursorSet_) {
                unsetCursor();
                edgeCursorSet_ = false;
            }
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton)
            break;
        const int hit = edgeHit(me->globalPos());
        if (hit == fl::HitNone)
            break;
        // A window manager that takes the resize grabs the pointer, and no further move reaches
        // the window; one that does not leaves the moves to us.
        fl::startResize(watchedHandle_, fl::edgesOf(hit));
        // Armed without knowing whether the window manager took the resize: if it did, no moves
        // arrive and this has no effect.
        startManual(ManualResize, fl::edgesOf(hit), me->globalPos());
        return true;
    }
    // Ends a resize only. The release that ends a move by hand passes on to mouseReleaseEvent.
    case QEvent::MouseButtonRelease:
        if (manual_ == ManualResize) {
            manual_ = NoManual;
            return true;
        }
        break;
    // Outside the window no further move would come to take the border cursor away.
    case QEvent::Leave:
        if (edgeCursorSet_) {
            unsetCursor();
            edgeCursorSet_ = false;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, e);
}

bool CFramelessWindow::event(QEvent* e)
{
    // At each of these events the native handle may be there for the first time or be a new one.
    if (e->type() == QEvent::WinIdChange || e->type() == QEvent::Show || e->type() == QEvent::PlatformSurface)
        watchWindowHandle();
    return QMainWindow::event(e);
}

// Only arms the drag; the move begins with the first mouse move, so a click or double click on the
// caption does not start one. The caption test takes window coordinates, the strip test global
// ones. The topmost pixels are left to resizing even where the caption covers them.
void CFramelessWindow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        if (isInTitleBar(e->pos()) && e->pos().y() > resizeBorder)
            captionDragArmed = true;
        topResizeStarted = false;
        pressInTopStrip = isInTopResizeStrip(e->globalPos());
        pressPos = e->globalPos();
    }
    QMainWindow::mousePressEvent(e);
}

void CFramelessWindow::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() == Qt::LeftButton) {
        if (manual_ == ManualMove) {
            continueManual(e->globalPos());
        } else if (captionDragArmed) {
            // showNormal comes before startManual, which records the window's position as the
            // start of the move. The press point, not the present one, is handed over, so the way
            // already covered counts too.
            dragFromMaximized = isMaximized();
            if (dragFromMaximized) {
                // Dragging a maximised window first gives it back its normal size under the cursor.
                showNormal();
            }
            // Moves that still reach the window mean no window manager took the move.
            fl::startMove(windowHandle());
            startManual(ManualMove, {}, pressPos);
            // Disarmed so that the window manager is asked once for each press.
            captionDragArmed = false;
        }
        if (pressInTopStrip)
            setCursor(Qt::SizeVerCursor);
        else if (!edgeCursorSet_)
            unsetCursor();
        // Asked once for each press as well; the flag is cleared by the next press or release.
        if (pressInTopStrip && !topResizeStarted) {
            fl::startResize(windowHandle(), Qt::TopEdge);
            startManual(ManualResize, Qt::TopEdge, pressPos);
            topResizeStarted = true;
        }
    }
    QMainWindow::mouseMoveEvent(e);
}

void CFramelessWindow::mouseReleaseEvent(QMouseEvent* e)
{
    topResizeStarted = false;
    captionDragArmed = false;
    pressInTopStrip = false;
    if (manual_ != NoManual)
        manual_ = NoManual;
    QMainWindow::mouseReleaseEvent(e);
}

void CFramelessWindow::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && isInTitleBar(e->pos())) {
        // The active bit is masked out so that the state can be compared as a whole. A full-screen
        // window, also one that was maximised before, matches neither case and stays as it is.
        const Qt::WindowStates state = windowState() & ~Qt::WindowActive;
        if (state == Qt::WindowMaximized)
            showNormal();
        else if (state == Qt::WindowNoState)
            showMaximized();
    }
    QMainWindow::mouseDoubleClickEvent(e);
}

void CFramelessWindow::paintEvent(QPaintEvent* e)
{
    QColor line = Qt::darkGray;
    const QColor fill(206, 206, 206);
    if (isDarkStyle())
        line = Qt::black;
    frameColor = fill;
    // The window's own background (a style sheet may give one) first, the line over it.
    QMainWindow::paintEvent(e);
    QPainter painter(this);
    painter.setPen(QPen(line, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // A one-pixel pen covers one column and one row more than the rectangle's size, hence the
    // reduction: in a window 800 wide the right line falls on column 799, the last one.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.drawRect(rect());
}

// Reports a margin on every state change, 0 included, so that a subclass drops the old one when
// the window is restored. The handle's border property is scaled when it is above 0; otherwise 8
// is taken, which gives 12 at 144 dots per inch.
void CFramelessWindow::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::WindowStateChange) {
        int margin = 0;
        if (isMaximized() && !isWorkAreaFullScreen()) {
            if (QWindow* handle = windowHandle()) {
                const QScreen* screen = handle->screen();
                const double sysScale = screen ? screen->logicalDotsPerInchX() / 96.0 : 1.0;
                const int property =
                    handle->property(fl::metricPropertyName(fl::ResizeBorderHeight)).toInt();
                margin = property > 0 ? qRound(property * sysScale) : qRound(sysScale * 8);
            }
        }
        setMaximizedMargin(margin);
    }
    QMainWindow::changeEvent(e);
}
