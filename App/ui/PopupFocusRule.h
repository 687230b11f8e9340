#pragma once
// The rule both pop-up bases hide by when the focus moves: another window of the program took the
// focus, and the window the user now looks at (modal dialog, pop-up, active window) does not carry
// the property "isChild". Main thread.

class QWidget;
class QWindow;

namespace KvUi {

// True when `popup` should hide now that `focusWindow` has the focus.
bool popupShouldHide(const QWidget* popup, const QWindow* focusWindow);

} // namespace KvUi
