/*
 * Computes window rectangles by plain arithmetic on the screen's available area, keeping no state.
 * Apart from the cascade, which only shifts its source, the placements first replace an unusable
 * size by a fraction of the area and then work out position or edges from it, so the size steps
 * must stay first.
 */
#include "WindowPlacement.h"

#include <algorithm>
#include <cmath>

namespace WindowPlacement {

int roundHalfAway(double v) { return v >= 0.0 ? int(v + 0.5) : int(v - 0.5); }

// For an area of 1920x1080 at (0, 0) and a request of (-1, -1, 0, 0), the size becomes 1152x648.
// The area's centre is (959, 539), and half of 1151 and of 647 round to 576 and 324, which gives
// the corner (383, 215).
QRect initialPlacement(const QRect &requested, const QRect &area)
{
    int x = requested.x(), y = requested.y(), w = requested.width(), h = requested.height();
    if (w < 1 || h < 1) {
        w = roundHalfAway(roundHalfAway(3.0 * area.width()) / 5.0);
        h = roundHalfAway(roundHalfAway(3.0 * area.height()) / 5.0);
    }
    if (area.width() < w)
        w = (3 * area.width()) / 4;
    if (area.height() < h)
        h = (3 * area.height()) / 4;
    const QPoint c = area.center();
    x = x < 0 ? std::max(0, c.x() - roundHalfAway((w - 1) * 0.5)) : x + area.x();
    y = y < 0 ? std::max(0, c.y() - roundHalfAway((h - 1) * 0.5)) : y + area.y();
    return QRect(x, y, w, h);
}

QRect appModePlacement(const QSize &configured, const QRect &area)
{
    QSize size = configured;
    if (size.width() > area.width() || size.height() > area.height() || size.width() <= 0 || size.height() <= 0)
        size = QSize(int(area.width() * 0.6), int(area.height() * 0.6));
    const QPoint c = area.center();
    return QRect(c.x() - roundHalfAway(size.width() / 2.0), c.y() - roundHalfAway(size.height() / 2.0),
                 size.width(), size.height());
}

QRect cascadePlacement(const QRect &source) { return source.translated(22, 30); }

QRect clampRestored(const QRect &restored, const QRect &area)
{
    int x = restored.x(), y = restored.y(), w = restored.width(), h = restored.height();
    // Replaced before the edge checks, which then cut the new width: in an area 1000 wide starting
    // at 0, x 500 with width 1200 first gets 700 and is then cut to 500.
    if (w > area.width() || h > area.height() || w <= 0 || h <= 0) {
        w = int(area.width() * 0.7);
        h = int(area.height() * 0.7);
    }
    // Against the area's own right and bottom edges, so a second screen keeps a usable size.
    if (x + w > area.x() + area.width())
        w = area.x() + area.width() - x;
    if (y + h > area.y() + area.height())
        h = area.y() + area.height() - y;
    if (x < area.x())
        x = area.x();
    if (y < area.y())
        y = area.y();
    return QRect(x, y, w, h);
}

QRect defaultPlacement(const QRect &area)
{
    const int w = roundHalfAway(area.width() * 0.7), h = roundHalfAway(area.height() * 0.7);
    const QPoint c = area.center();
    return QRect(c.x() - roundHalfAway(w * 0.5), c.y() - roundHalfAway(h * 0.5), w, h);
}

} // namespace WindowPlacement
