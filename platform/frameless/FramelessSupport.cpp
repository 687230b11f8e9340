/*
 * Works out where a pointer lies on a window's border, turns that hit into edges and a cursor, and
 * computes the geometry of a drag. The hit code is the link: hitTest() yields it, and edgesOf()
 * and cursorFor() translate it for startResize() and the pointer. Work area and border metrics are
 * separate reads of the screen and of window properties. Nothing here keeps state between calls,
 * so the functions need no set-up or order.
 */
#include "FramelessSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWindow>
#include <QtMath>

namespace kv::frameless {

// With left 0, right 100 and b 5, x from 0 to 4 is the left strip and 95 to 99 the right one. The
// mid ranges leave out the corner squares, so no point is both a side and a corner hit. In a
// window narrower than two borders the strips overlap and the first matching test decides.
int hitTest(int left, int top, int right, int bottom, const QPoint& pos, int b, bool hResizable, bool vResizable)
{
    const int x = pos.x();
    const int y = pos.y();
    if (hResizable) {
        const bool midY = top + b < y && y < bottom - b;
        if (left <= x && x < left + b && midY)
            return HitLeft;
        if (right - b <= x && x < right && midY)
            return HitRight;
    }
    if (vResizable) {
        const bool midX = left + b < x && x < right - b;
        if (bottom - b <= y && y < bottom && midX)
            return HitBottom;
        if (top <= y && y < top + b && midX)
            return HitTop;
    }
    if (hResizable && vResizable) {
        const bool atLeft = left <= x && x < left + b;
        const bool atRight = right - b <= x && x < right;
        const bool atBottom = bottom - b <= y && y < bottom;
        const bool atTop = top <= y && y < top + b;
        if (atLeft && atBottom)
            return HitBottomLeft;
        if (atRight && atBottom)
            return HitBottomRight;
        if (atLeft && atTop)
            return HitTopLeft;
        if (atRight && atTop)
            return HitTopRight;
    }
    return HitNone;
}

int hitTest(const QRect& g, const QPoint& pos, int border, bool hResizable, bool vResizable)
{
    // Adds the size to the origin because QRect::right() and bottom() are one less than the
    // exclusive ends the other overload expects.
    return hitTest(g.x(), g.y(), g.x() + g.width(), g.y() + g.height(), pos, border, hResizable, vResizable);
}

// HitNone and unknown codes give no edges, which startResize() turns down without asking the
// window system.
Qt::Edges edgesOf(int hit)
{
    switch (hit) {
    case HitLeft: return Qt::LeftEdge;
    case HitRight: return Qt::RightEdge;
    case HitTop: return Qt::TopEdge;
    case HitBottom: return Qt::BottomEdge;
    case HitTopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case HitTopRight: return Qt::TopEdge | Qt::RightEdge;
    case HitBottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case HitBottomRight: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

Qt::CursorShape cursorFor(int hit)
{
    switch (hit) {
    case HitLeft:
    case HitRight: return Qt::SizeHorCursor;
    case HitTop:
    case HitBottom: return Qt::SizeVerCursor;
    // Opposite corners share a diagonal: FDiag runs from top left to bottom right, BDiag from top
    // right to bottom left.
    case HitTopLeft:
    case HitBottomRight: return Qt::SizeFDiagCursor;
    case HitTopRight:
    case HitBottomLeft: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
    }
}

bool startMove(QWindow* window) { return window && window->startSystemMove(); }

bool startResize(QWindow* window, Qt::Edges edges) { return window && edges && window->startSystemResize(edges); }

QRect resizedGeometry(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum,
                      const QSize& maximum)
{
    int left = start.x(), top = start.y();
    int right = start.x() + start.width(), bottom = start.y() + start.height();
    const int minW = qMax(1, minimum.width()), minH = qMax(1, minimum.height());
    // The maximum is raised to the minimum if it is smaller, so the qBound ranges below are never
    // inverted.
    const int maxW = qMax(minW, maximum.width()), maxH = qMax(minH, maximum.height());
    // Only the dragged edge moves, and it is clamped against the fixed one. From x 100 and width
    // 200, right is 300; with a minimum width of 50, a delta of 180 asks for left 280 but gets
    // 250, so the width stops at 50 and the window is not pushed along.
    if (edges & Qt::LeftEdge)
        left = qBound(right - maxW, left + delta.x(), right - minW);
    if (edges & Qt::RightEdge)
        right = qBound(left + minW, right + delta.x(), left + maxW);
    if (edges & Qt::TopEdge)
        top = qBound(bottom - maxH, top + delta.y(), bottom - minH);
    if (edges & Qt::BottomEdge)
        bottom = qBound(top + minH, bottom + delta.y(), top + maxH);
    return QRect(left, top, right - left, bottom - top);
}

// A null screen means the primary one; with no screen at all the result is a null rectangle.
QRect workArea(const QScreen* screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

bool isWorkAreaFullScreen(const QScreen* screen, QRect* area)
{
    // Resolved here as well as in workArea(), so that the comparison below uses the same screen
    // the area came from.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect work = workArea(screen);
    // Written whatever the answer is, so a caller can use the area after a false result too.
    if (area)
        *area = work;
    return screen && work == screen->geometry();
}

// As this is 0, borderMetric() with forceSystem skips the window's property and ends at the
// built-in default.
int systemBorderMetric(int) { return 0; }

double borderMetricFrom(int which, int property, int systemValue, double sysScale, bool dpiAware, bool forceSystem)
{
    if (which < ResizeBorderWidth || which > TitleBarHeight)
        return 0;
    // A property of 8 at scale 1.5 gives 12 when dpiAware, else 8.
    if (property > 0 && !forceSystem)
        return qRound(property * (dpiAware ? sysScale : 1.0));
    // A system value counts as already scaled, so it is divided when the caller is not dpiAware:
    // 12 at scale 1.5 gives 8.
    if (systemValue > 0)
        return dpiAware ? systemValue : qRound(systemValue / sysScale);
    const int fallback = which == TitleBarHeight ? 23 : 8;
    // At scale 1.5 the title bar default is 34.5, rounded to 35.
    return dpiAware ? qRound(sysScale * fallback) : fallback;
}

const char* metricPropertyName(int which)
{
    switch (which) {
    case ResizeBorderWidth: return "_FRAMELESSHELPER_RESIZE_BORDER_WIDTH";
    case ResizeBorderHeight: return "_FRAMELESSHELPER_RESIZE_BORDER_HEIGHT";
    case TitleBarHeight: return "_FRAMELESSHELPER_TITLE_BAR_HEIGHT";
    default: return nullptr;
    }
}

double borderMetric(const QWindow* window, int which, bool dpiAware, bool forceSystem)
{
    if (!window)
        return 0;
    const char* name = metricPropertyName(which);
    if (!name)
        return 0;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const double sysScale = screen ? screen->logicalDotsPerInchX() / 96.0 : 1.0;
    // An unset property, or one that does not convert to a number, reads as 0, which
    // borderMetricFrom() takes as not set.
    const int property = window->property(name).toInt();
    return borderMetricFrom(which, property, systemBorderMetric(which), sysScale, dpiAware, forceSystem);
}

} // namespace kv::frameless
