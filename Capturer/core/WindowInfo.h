#pragma once
// The visible top-level windows, topmost first, that the selector snaps to before the first
// press. One list a process, rebuilt by enumerateWindows; GUI thread only.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

struct WindowInfo {
    QString title;
    QRect rect;
};

// Rebuilds the list from the display.
void enumerateWindows();
// The list as last built.
QList<WindowInfo> windowList();
// The frame of the topmost listed window under the cursor; the whole virtual desktop when none is.
QRect windowUnderCursor();
// The same choice for a given list, point and desktop.
QRect windowAt(const QList<WindowInfo> &windows, const QPoint &point, const QRect &desktop);
