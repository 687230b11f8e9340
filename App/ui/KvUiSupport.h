#pragma once
// What the chrome's window and dialog bases share: their resources (icons and the style-sheet rules
// of these widgets), and whether translucent windows show as such. Main thread.

#include <QString>

class QWidget;

namespace KvUi {

// Registers the bases' resources once; every base calls it before it loads an icon.
void initResources();
// The style-sheet rules of the bases, to be added to the application's style sheet.
QString styleSheet();
// Translucent windows need a compositing manager on X11; without one their transparent parts show
// black, so the bases then draw opaque cards without their shadow band.
bool translucencyAvailable();

} // namespace KvUi
