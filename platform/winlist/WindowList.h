#pragma once
// The visible top-level windows of the program's X display, topmost first, with their titles and
// frames in root (global) coordinates. Uses Qt's xcb connection: GUI thread only. Off X11 the
// list is empty.

#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

namespace winlist {

struct WindowInfo {
    QString title;
    QRect rect;
};

QVector<WindowInfo> enumerate();
// The pointer's position on the root window.
QPoint cursorPos();

} // namespace winlist
