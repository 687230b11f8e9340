#pragma once
// Where a root window goes on its screen: pure functions of the requested rectangle, the
// available area of the screen and the window's source, so they can be checked without a display.

#include <QByteArray>
#include <QRect>
#include <QSize>

namespace WindowPlacement {

// Rounds half away from zero, as qRound does.
int roundHalfAway(double v);

// The first placement of a page or pop-up window: (x, y) relative to the available area |area|,
// a negative coordinate centres; a size below 1 takes 3/5 of the area, one too large 3/4 of it.
QRect initialPlacement(const QRect &requested, const QRect &area);

// App mode with window state "other": the configured size, or 0.6 of the area when it does not
// fit, centred on the area.
QRect appModePlacement(const QSize &configured, const QRect &area);

// Next to a normal source window: shifted by (+22, +30).
QRect cascadePlacement(const QRect &source);

// The restored geometry kept inside the area: too large or empty gives 0.7 of the area, a window
// reaching past the area's right or bottom edge is cut there, one left of or above it moved in.
QRect clampRestored(const QRect &restored, const QRect &area);

// No saved geometry: 0.7 of the area, centred.
QRect defaultPlacement(const QRect &area);

} // namespace WindowPlacement
