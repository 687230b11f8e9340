#pragma once
// A browser key event as the page hands it to its window, in the engine's layout (Windows
// virtual-key codes, event-flag bits).

#include <QMetaType>
#include <QtGlobal>

struct ZNkeyEvent {
    qint32 type = 0;  // 0 raw key down, 1 key down, 2 key up, 3 character
    quint32 modifiers = 0;  // 2 Shift, 4 Control, 8 Alt, 128 Command, 512 numeric keypad
    qint32 windows_key_code = 0;
    qint32 native_key_code = 0;
    qint32 is_system_key = 0;
    quint16 character = 0;
    quint16 unmodified_character = 0;
    qint32 focus_on_editable_field = 0;
};
Q_DECLARE_METATYPE(ZNkeyEvent)
