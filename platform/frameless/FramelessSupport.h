#pragma once
// What a frameless top-level window needs from the window system: the border test, system move and
// resize with a manual fallback, edge cursors, the work area and the border metrics. Plain functions
// and one small value type; main thread wherever a QWindow is touched.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

class QScreen;
class QWindow;

namespace kv::frameless {

// Border test results, numbered as the non-client hit codes the window classes compare against.
enum Hit {
    HitNone = 0,
    HitLeft = 10,
    HitRight = 11,
    HitTop = 12,
    HitTopLeft = 13,
    HitTopRight = 14,
    HitBottom = 15,
    HitBottomLeft = 16,
    HitBottomRight = 17,
};

// The border test on a window's outer rectangle (global coordinates). `right` and `bottom` are one
// past the last pixel; sides are tested before corners, with half-open intervals, so a point exactly
// on top + border is no side hit. Sides and corners of a direction the window cannot be resized in
// are never hit.
int hitTest(int left, int top, int right, int bottom, const QPoint& pos, int border, bool hResizable,
            bool vResizable);
// The same on a QRect (whose right() and bottom() are the last pixel).
int hitTest(const QRect& geometry, const QPoint& pos, int border, bool hResizable, bool vResizable);

Qt::Edges edgesOf(int hit);
Qt::CursorShape cursorFor(int hit);

// Asks the window manager to move or resize the window from the current press; false when none
// took it (no window manager, or one that does not offer it): the caller then moves by hand.
bool startMove(QWindow* window);
bool startResize(QWindow* window, Qt::Edges edges);

// The geometry a manual resize gives: `start` dragged at `edges` by `delta`, kept within min and max
// with the opposite edges fixed.
QRect resizedGeometry(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum,
                      const QSize& maximum);

// The part of the screen windows may use (panels and docks taken away).
QRect workArea(const QScreen* screen);
// True when the work area is the whole screen; the work area goes to *area when given.
bool isWorkAreaFullScreen(const QScreen* screen, QRect* area = nullptr);

// Metrics: 0 resize border width, 1 resize border height, 2 title bar height.
enum Metric { ResizeBorderWidth = 0, ResizeBorderHeight = 1, TitleBarHeight = 2 };
// The window system's own value; X11 has none, so this is 0 and the defaults apply.
int systemBorderMetric(int which);
// The metric from its parts: the window's property (0 when unset), the system value and the screen's
// scale (dots per inch / 96). A set property wins unless forceSystem; a missing system value falls
// back to 8 (borders) or 23 (title bar), scaled when dpiAware.
double borderMetricFrom(int which, int property, int systemValue, double sysScale, bool dpiAware,
                        bool forceSystem);
// The same read from a window: its property and its screen's logical dots per inch.
double borderMetric(const QWindow* window, int which, bool dpiAware, bool forceSystem);
const char* metricPropertyName(int which);

} // namespace kv::frameless
