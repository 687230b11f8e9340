#include "PopupFocusRule.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace KvUi {

bool popupShouldHide(const QWidget* popup, const QWindow* focusWindow)
{
    QWidget* attention = QApplication::activeModalWidget();
    if (!attention)
        attention = QApplication::activePopupWidget();
    if (!attention)
        attention = QApplication::activeWindow();
    // Another program took the focus, or the pop-up itself did.
    if (!focusWindow || focusWindow == popup->windowHandle())
        return false;
    return !(attention && attention->property("isChild").toBool());
}

} // namespace KvUi
