/*
 * Translates Qt key events into the Windows-style layout that the view's callback receives. fromQt
 * fills the event, taking the key code from virtualKey and the modifier bits from flags; they
 * share no state that changes between events. A key is tried against the numeric pad first, then
 * the contiguous letter, digit and function-key ranges, then a lookup table.
 */
#include "CefKeyEvent.h"

#include <QHash>
#include <QKeyEvent>

namespace keytable {

int virtualKey(int key, bool keypad)
{
    // Qt gives pad and main keys the same key value, so the pad has to be decided first: Key_5
    // becomes 0x65 on the pad and 0x35 elsewhere. Pad keys not listed here, such as Enter, go on
    // to the general mapping.
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return 0x60 + (key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Asterisk: return 0x6A;
        case Qt::Key_Plus: return 0x6B;
        case Qt::Key_Comma: return 0x6C;
        case Qt::Key_Minus: return 0x6D;
        case Qt::Key_Period: return 0x6E;
        case Qt::Key_Slash: return 0x6F;
        default: break;
        }
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 0x41 + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return 0x30 + (key - Qt::Key_0);
    // F5 lies four after F1 and gives 0x74; F24 gives 0x87.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    // Built on the first call that gets here and then reused. Backtab shares Tab's code because Qt
    // reports Shift+Tab under that key; the Shift itself travels in the modifiers.
    static const QHash<int, int> table{
        {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09}, {Qt::Key_Backtab, 0x09}, {Qt::Key_Clear, 0x0C},
        {Qt::Key_Return, 0x0D}, {Qt::Key_Enter, 0x0D}, {Qt::Key_Shift, 0x10}, {Qt::Key_Control, 0x11},
        {Qt::Key_Alt, 0x12}, {Qt::Key_AltGr, 0x12}, {Qt::Key_Pause, 0x13}, {Qt::Key_CapsLock, 0x14},
        {Qt::Key_Escape, 0x1B}, {Qt::Key_Space, 0x20}, {Qt::Key_PageUp, 0x21}, {Qt::Key_PageDown, 0x22},
        {Qt::Key_End, 0x23}, {Qt::Key_Home, 0x24}, {Qt::Key_Left, 0x25}, {Qt::Key_Up, 0x26},
        {Qt::Key_Right, 0x27}, {Qt::Key_Down, 0x28}, {Qt::Key_Select, 0x29}, {Qt::Key_Printer, 0x2A},
        {Qt::Key_Execute, 0x2B}, {Qt::Key_Print, 0x2C}, {Qt::Key_Insert, 0x2D}, {Qt::Key_Delete, 0x2E},
        {Qt::Key_Help, 0x2F}, {Qt::Key_Meta, 0x5B}, {Qt::Key_Super_L, 0x5B}, {Qt::Key_Super_R, 0x5C},
        {Qt::Key_Menu, 0x5D}, {Qt::Key_Sleep, 0x5F}, {Qt::Key_NumLock, 0x90}, {Qt::Key_ScrollLock, 0x91},
        // Punctuation: the key that carries the character on a US layout, shifted or not.
        {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Colon, 0xBA}, {Qt::Key_Equal, 0xBB}, {Qt::Key_Plus, 0xBB},
        {Qt::Key_Comma, 0xBC}, {Qt::Key_Less, 0xBC}, {Qt::Key_Minus, 0xBD}, {Qt::Key_Underscore, 0xBD},
        {Qt::Key_Period, 0xBE}, {Qt::Key_Greater, 0xBE}, {Qt::Key_Slash, 0xBF}, {Qt::Key_Question, 0xBF},
        {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB},
        {Qt::Key_BraceLeft, 0xDB}, {Qt::Key_Backslash, 0xDC}, {Qt::Key_Bar, 0xDC}, {Qt::Key_BracketRight, 0xDD},
        {Qt::Key_BraceRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE}, {Qt::Key_QuoteDbl, 0xDE},
        {Qt::Key_Exclam, 0x31}, {Qt::Key_At, 0x32}, {Qt::Key_NumberSign, 0x33}, {Qt::Key_Dollar, 0x34},
        {Qt::Key_Percent, 0x35}, {Qt::Key_AsciiCircum, 0x36}, {Qt::Key_Ampersand, 0x37}, {Qt::Key_Asterisk, 0x38},
        {Qt::Key_ParenLeft, 0x39}, {Qt::Key_ParenRight, 0x30},
        {Qt::Key_VolumeMute, 0xAD}, {Qt::Key_VolumeDown, 0xAE}, {Qt::Key_VolumeUp, 0xAF},
        {Qt::Key_MediaNext, 0xB0}, {Qt::Key_MediaPrevious, 0xB1}, {Qt::Key_MediaStop, 0xB2},
        {Qt::Key_MediaPlay, 0xB3}, {Qt::Key_Back, 0xA6}, {Qt::Key_Forward, 0xA7}, {Qt::Key_Refresh, 0xA8},
    };
    return table.value(key, 0);
}

uint32_t flags(Qt::KeyboardModifiers m)
{
    // The Caps Lock, Num Lock, mouse-button and left/right bits stay clear, as Qt's keyboard
    // modifiers do not carry them.
    uint32_t f = EVENTFLAG_NONE;
    if (m & Qt::ShiftModifier) f |= EVENTFLAG_SHIFT_DOWN;
    if (m & Qt::ControlModifier) f |= EVENTFLAG_CONTROL_DOWN;
    if (m & Qt::AltModifier) f |= EVENTFLAG_ALT_DOWN;
    if (m & Qt::MetaModifier) f |= EVENTFLAG_COMMAND_DOWN;
    if (m & Qt::KeypadModifier) f |= EVENTFLAG_IS_KEY_PAD;
    return f;
}

CefKeyEvent fromQt(const QKeyEvent *e, cef_key_event_type_t type, bool focusOnEditable)
{
    CefKeyEvent k;
    k.type = type;
    k.modifiers = flags(e->modifiers());
    k.windows_key_code = virtualKey(e->key(), e->modifiers() & Qt::KeypadModifier);
    // Repeats the virtual-key code; the platform's own scan code is not passed on.
    k.native_key_code = k.windows_key_code;
    k.is_system_key = (e->modifiers() & Qt::AltModifier) ? 1 : 0;
    const QString text = e->text();
    // Takes the first UTF-16 unit of the text; keys that produce no text, such as the arrows, give
    // 0.
    k.character = text.isEmpty() ? 0 : char16_t(text.at(0).unicode());
    k.unmodified_character = k.character;
    // With Ctrl held the text may be a control character, so letters are rebuilt from the key:
    // Ctrl+C gives 0x43 + 32 = 0x63, a small c, and with Shift 0x43. Caps Lock plays no part.
    // Other keys keep the text's character.
    if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
        k.unmodified_character = char16_t((e->modifiers() & Qt::ShiftModifier) ? e->key() : e->key() + 32);
    k.focus_on_editable_field = focusOnEditable ? 1 : 0;
    return k;
}

} // namespace keytable
