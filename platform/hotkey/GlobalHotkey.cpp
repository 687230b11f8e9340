/*
 * Turns key combinations into X key grabs and turns the resulting key presses back into
 * combinations. registerHotKey() maps the code to a keysym, finds the key codes that produce it
 * and grabs each under every lock state. Two tables record the result: one by combination, for
 * duplicates and release, and one by key code and modifiers, for hotKeyFromEvent() to look up.
 * Both must change together, and neither is locked. A grab counts only if all of its variants were
 * granted.
 */
#include "GlobalHotkey.h"

#include <QHash>
#include <QVector>
#include <QX11Info>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <memory>

namespace global_hotkey {
namespace {

// The keys a virtual-key code names on an X keyboard.
xcb_keysym_t keysymFor(quint32 vk)
{
    // Digit and letter codes equal their ASCII values, and the keysyms run in the same order, so
    // an offset is enough.
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');
    // Code 116, for example, is offset 4 and gives XK_F5.
    if (vk >= 112 && vk <= 135)
        return XK_F1 + (vk - 112);
    switch (vk) {
    case 8: return XK_BackSpace;
    case 9: return XK_Tab;
    case 12: return XK_Clear;
    case 13: return XK_Return;
    // The modifier codes name no side, so the left-hand key stands for them.
    case 16: return XK_Shift_L;
    case 17: return XK_Control_L;
    case 18: return XK_Alt_L;
    case 19: return XK_Pause;
    case 20: return XK_Caps_Lock;
    case 27: return XK_Escape;
    case 32: return XK_space;
    case 33: return XK_Prior;
    case 34: return XK_Next;
    case 35: return XK_End;
    case 36: return XK_Home;
    case 37: return XK_Left;
    case 38: return XK_Up;
    case 39: return XK_Right;
    case 40: return XK_Down;
    case 42: return XK_Print;
    case 45: return XK_Insert;
    case 46: return XK_Delete;
    case 47: return XK_Help;
    case 91: return XK_Super_L;
    case 106: return XK_KP_Multiply;
    case 107: return XK_KP_Add;
    case 108: return XK_KP_Separator;
    case 109: return XK_KP_Subtract;
    case 111: return XK_KP_Divide;
    case 144: return XK_Num_Lock;
    case 173: return XF86XK_AudioMute;
    case 174: return XF86XK_AudioLowerVolume;
    case 175: return XF86XK_AudioRaiseVolume;
    case 176: return XF86XK_AudioNext;
    case 177: return XF86XK_AudioPrev;
    case 178: return XF86XK_AudioStop;
    case 179: return XF86XK_AudioPlay;
    // No key is known for the code; registerHotKey() then gives up before it talks to the server.
    default: return XCB_NO_SYMBOL;
    }
}

// Alt is taken to be Mod1 and the Win key Mod4; flags other than these four are dropped.
quint16 xModifiers(quint32 flags)
{
    quint16 mods = 0;
    if (flags & ModAlt)
        mods |= XCB_MOD_MASK_1;
    if (flags & ModControl)
        mods |= XCB_MOD_MASK_CONTROL;
    if (flags & ModShift)
        mods |= XCB_MOD_MASK_SHIFT;
    if (flags & ModWin)
        mods |= XCB_MOD_MASK_4;
    return mods;
}

// Masks an event's state down to what registerHotKey() stored, which removes lock keys and mouse
// buttons. One entry in presses() per key code therefore serves all four lock variants.
constexpr quint16 kCountedModifiers =
    XCB_MOD_MASK_1 | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4;
// CapsLock and NumLock (Mod2 on every common keymap): a press counts with either on or off.
constexpr quint16 kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                     XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// The code fills the upper 32 bits and the flags the lower, so different pairs cannot collide.
quint64 comboKey(quint32 vk, quint32 flags) { return (quint64(vk) << 32) | flags; }
// Key code 54 with Control (mask 4) gives 0x360004.
quint32 pressKey(xcb_keycode_t keycode, quint16 mods) { return (quint32(keycode) << 16) | mods; }

struct Combo {
    quint32 vk;
    quint32 flags;
};

// What this process holds: the key codes grabbed for each combination, and the combination
// each (key code, modifiers) press stands for.
QHash<quint64, QVector<xcb_keycode_t>> &grabbed()
{
    static QHash<quint64, QVector<xcb_keycode_t>> table;
    return table;
}
QHash<quint32, Combo> &presses()
{
    static QHash<quint32, Combo> table;
    return table;
}

// Must walk the same lock variants as the grab loop, or some would stay grabbed. Ungrabbing a key
// this client does not hold has no effect, so it also suits a grab that was only partly granted.
void ungrab(xcb_connection_t *connection, xcb_window_t root, const QVector<xcb_keycode_t> &keycodes,
            quint16 mods)
{
    for (xcb_keycode_t keycode : keycodes) {
        for (quint16 lock : kLockVariants)
            xcb_ungrab_key(connection, keycode, root, mods | lock);
    }
}

} // namespace

bool registerHotKey(quint32 virtualKey, quint32 modifiers)
{
    if (!QX11Info::isPlatformX11())
        return false;
    // The server would let the same client grab a key again, so duplicates have to be caught here.
    if (grabbed().contains(comboKey(virtualKey, modifiers)))
        return false;
    const xcb_keysym_t keysym = keysymFor(virtualKey);
    if (keysym == XCB_NO_SYMBOL)
        return false;
    xcb_connection_t *connection = QX11Info::connection();
    const xcb_window_t root = QX11Info::appRootWindow();

    // Frees the symbol table on every return path below.
    std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t *)> symbols(
        xcb_key_symbols_alloc(connection), xcb_key_symbols_free);
    if (!symbols)
        return false;
    QVector<xcb_keycode_t> keycodes;
    if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols.get(), keysym)) {
        // One keysym can sit on several keys, and on several levels of one key. The list ends with
        // XCB_NO_SYMBOL and belongs to the caller, hence the free() below.
        for (xcb_keycode_t *code = codes; *code != XCB_NO_SYMBOL; ++code) {
            if (!keycodes.contains(*code))
                keycodes.append(*code);
        }
        free(codes);
    }
    if (keycodes.isEmpty())
        return false;

    // All requests first, then their answers: one round trip however many grabs.
    const quint16 mods = xModifiers(modifiers);
    QVector<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t keycode : keycodes) {
        for (quint16 lock : kLockVariants) {
            // The async modes let keyboard and pointer events flow on during the grab; a sync mode
            // would freeze them until released. Two key codes make eight requests here.
            cookies.append(xcb_grab_key_checked(connection, 1, root, mods | lock, keycode,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool refused = false;
    // Runs through all cookies even after a refusal, so that each request's error is collected and
    // freed here.
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            refused = true;
            free(error);
        }
    }
    if (refused) {
        // Another client holds some variant: release whatever of it this call did take.
        ungrab(connection, root, keycodes, mods);
        // The ungrab requests are only queued until this sends them.
        xcb_flush(connection);
        return false;
    }
    grabbed().insert(comboKey(virtualKey, modifiers), keycodes);
    for (xcb_keycode_t keycode : keycodes)
        presses().insert(pressKey(keycode, mods), Combo{virtualKey, modifiers});
    return true;
}

bool unregisterHotKey(quint32 virtualKey, quint32 modifiers)
{
    const auto it = grabbed().find(comboKey(virtualKey, modifiers));
    if (it == grabbed().end())
        return false;
    // Copied because erasing the entry destroys the list. The stored codes are used, not a new
    // lookup, so the keys released are those grabbed even if the keymap has changed since.
    const QVector<xcb_keycode_t> keycodes = it.value();
    grabbed().erase(it);
    const quint16 mods = xModifiers(modifiers);
    for (xcb_keycode_t keycode : keycodes)
        presses().remove(pressKey(keycode, mods));
    // The tables are already cleared by now, so the combination counts as released even without an
    // X connection.
    if (!QX11Info::isPlatformX11())
        return true;
    xcb_connection_t *connection = QX11Info::connection();
    ungrab(connection, QX11Info::appRootWindow(), keycodes, mods);
    xcb_flush(connection);
    return true;
}

bool hotKeyFromEvent(const QByteArray &eventType, void *message, quint32 *virtualKey,
                     quint32 *modifiers)
{
    if (!message || presses().isEmpty() || eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit marks an event sent by another client and is not part of the type.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
    // Control held with NumLock on arrives as state 0x14; the mask leaves 4, the value stored at
    // registration.
    const auto it = presses().constFind(pressKey(press->detail, press->state & kCountedModifiers));
    if (it == presses().constEnd())
        return false;
    // Either output pointer may be null if the caller does not need that value.
    if (virtualKey)
        *virtualKey = it->vk;
    if (modifiers)
        *modifiers = it->flags;
    return true;
}

} // namespace global_hotkey
