/*
 * Keeps a snapshot of the window list, from which lookups under the cursor are answered until it
 * is rebuilt.
 */
#include "WindowInfo.h"

#include "DisplayInfo.h"
#include "WindowList.h"

namespace {
QList<WindowInfo> g_windows;
}

void enumerateWindows()
{
    g_windows.clear();
    for (const winlist::WindowInfo &window : winlist::enumerate()) {
        // Drops windows without an area, which no point could hit.
        if (window.rect.isValid())
            g_windows.append(WindowInfo{window.title.left(254), window.rect});
    }
}

QList<WindowInfo> windowList()
{
    return g_windows;
}

QRect windowAt(const QList<WindowInfo> &windows, const QPoint &point, const QRect &desktop)
{
    // The list runs from the topmost window down, so the first hit wins.
    for (const WindowInfo &window : windows) {
        if (window.rect.contains(point))
            return window.rect;
    }
    return desktop;
}

QRect windowUnderCursor()
{
    return windowAt(g_windows, winlist::cursorPos(), QRect(QPoint(0, 0), DisplayInfo::maxSize()));
}
