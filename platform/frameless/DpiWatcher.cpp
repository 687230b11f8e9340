/*
 * Ties a window to its current screen: each screen change moves the one DPI connection to the new
 * screen and reports that screen's values, rounded to whole numbers.
 */
#include "DpiWatcher.h"

#include <QScreen>
#include <QWindow>

namespace kv::frameless {

DpiWatcher::DpiWatcher(QWindow* window, QObject* parent) : QObject(parent), window_(window)
{
    if (!window)
        return;
    connect(window, &QWindow::screenChanged, this, [this](QScreen* screen) { follow(screen, true); });
    // Connects without reporting, since no slot can be attached to dpiChanged while the
    // constructor runs.
    follow(window->screen(), false);
}

void DpiWatcher::follow(QScreen* screen, bool report)
{
    // Without this, the previous screen would go on reporting after the window has left it.
    disconnect(screenDpi_);
    if (!screen)
        return;
    screenDpi_ = connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this, screen] {
        emit dpiChanged(qRound(screen->logicalDotsPerInchX()), qRound(screen->logicalDotsPerInchY()));
    });
    if (report)
        emit dpiChanged(qRound(screen->logicalDotsPerInchX()), qRound(screen->logicalDotsPerInchY()));
}

} // namespace kv::frameless
