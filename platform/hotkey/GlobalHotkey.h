#pragma once
// System-wide hotkeys on X11. A combination is named as the capturer names it, by a Windows
// virtual-key code and MOD_* flags; it is grabbed on the root window of the program's X display
// with and without NumLock and CapsLock, so it fires whatever the lock keys say. The grabs belong
// to Qt's xcb connection: GUI thread only, and only while the application runs on xcb.

#include <QByteArray>
#include <QtGlobal>

namespace global_hotkey {

enum ModifierFlag : quint32 {
    ModAlt = 1,
    ModControl = 2,
    ModShift = 4,
    ModWin = 8,
};

// Grabs the combination. False when the code has no key on this keyboard, when another X client
// holds the combination (nothing of it stays grabbed then), when this process holds it already,
// or when the application does not run on X11.
bool registerHotKey(quint32 virtualKey, quint32 modifiers);

// Releases a combination registerHotKey took; false when this process does not hold it.
bool unregisterHotKey(quint32 virtualKey, quint32 modifiers);

// For a native event (eventType "xcb_generic_event_t") that is a press of a registered
// combination: true, with its code and flags. The lock keys' state is ignored.
bool hotKeyFromEvent(const QByteArray &eventType, void *message, quint32 *virtualKey,
                     quint32 *modifiers);

} // namespace global_hotkey
