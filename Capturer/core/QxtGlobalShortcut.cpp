/*
 * Turns key sequences into native key and modifier codes, grabs them, and routes each press back
 * to the shortcut holding that combination. setShortcut records the holder in a registry shared by
 * all shortcuts. A single installed event filter hears the presses and looks up the registry,
 * whichever shortcut it belongs to. The registry keeps raw pointers, so a shortcut gives up its
 * combination before it is destroyed.
 */
#include "QxtGlobalShortcut.h"
#include "QxtGlobalShortcut_p.h"

#include "GlobalHotkey.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QList>

// An entry is added only after the native registration has succeeded, and removed only after the
// native release has.
QHash<QPair<quint32, quint32>, QxtGlobalShortcut *> QxtGlobalShortcutPrivate::registry;
int QxtGlobalShortcutPrivate::filterUsers = 0;

namespace {

// Splits a combined key value into its modifiers, which lie under this mask, and the key, which is
// the rest.
constexpr Qt::KeyboardModifiers kModifierMask =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Every live private part, and the one installed as the filter: when that one goes while others
// live, another takes its place, so the dispatcher never holds a destroyed filter.
QList<QxtGlobalShortcutPrivate *> &liveParts()
{
    static QList<QxtGlobalShortcutPrivate *> parts;
    return parts;
}
QxtGlobalShortcutPrivate *g_installedFilter = nullptr;

QString portableText(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    return QKeySequence(int(key) | int(modifiers)).toString(QKeySequence::PortableText);
}

} // namespace

QxtGlobalShortcutPrivate::QxtGlobalShortcutPrivate()
{
    liveParts().append(this);
    ++filterUsers;
    // One filter serves every shortcut, since dispatchHotkey goes by the registry and not by the
    // receiving object. A second one would emit activated twice for one press. Without a
    // dispatcher nothing is installed, and the next part constructed tries again.
    if (!g_installedFilter) {
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
            dispatcher->installNativeEventFilter(this);
            g_installedFilter = this;
        }
    }
}

QxtGlobalShortcutPrivate::~QxtGlobalShortcutPrivate()
{
    // This part leaves the list before a successor is chosen, so first() cannot return the object
    // being destroyed. filterUsers matches the list's length, so a count above zero means first()
    // has something to return.
    liveParts().removeOne(this);
    --filterUsers;
    if (g_installedFilter == this) {
        g_installedFilter = nullptr;
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
            dispatcher->removeNativeEventFilter(this);
            if (filterUsers > 0) {
                g_installedFilter = liveParts().first();
                dispatcher->installNativeEventFilter(g_installedFilter);
            }
        }
    }
}

bool QxtGlobalShortcutPrivate::setShortcut(const QKeySequence &shortcut)
{
    // The old combination goes first, so a refused new one does not bring it back.
    if (keyCode != 0)
        releaseSequence();
    // Only the first chord of a sequence counts. Ctrl+F8 splits into Key_F8 and ControlModifier
    // and becomes the pair (119, ModControl). An empty sequence gives key 0, which has no code, so
    // the call just releases the old combination, logs a warning and returns false.
    const int first = shortcut.isEmpty() ? 0 : shortcut[0];
    keyCode = Qt::Key(first & ~int(kModifierMask));
    modifiers = Qt::KeyboardModifiers(first & int(kModifierMask));
    const quint32 code = toVirtualKey(keyCode);
    const quint32 flags = toModifierFlags(modifiers);
    const QPair<quint32, quint32> combo(code, flags);
    // A key without a code would grab nothing useful; X also lets this process grab a
    // combination it holds already, so the registry is asked first.
    if (code != 0 && !registry.contains(combo) && registerHotkey(code, flags)) {
        registry.insert(combo, &qxt_p());
        return true;
    }
    qWarning().noquote() << "QxtGlobalShortcut failed to register:" << portableText(keyCode, modifiers);
    return false;
}

bool QxtGlobalShortcutPrivate::releaseSequence()
{
    const quint32 code = toVirtualKey(keyCode);
    const quint32 flags = toModifierFlags(modifiers);
    const QPair<quint32, quint32> combo(code, flags);
    bool released = false;
    // The holder is checked first, so a shortcut whose own registration was refused cannot release
    // the combination from the one that has it. A combination missing from the registry yields
    // null and fails the same test.
    if (registry.value(combo) == &qxt_p() && unregisterHotkey(code, flags)) {
        registry.remove(combo);
        released = true;
    } else {
        qWarning().noquote() << "QxtGlobalShortcut failed to unregister:" << portableText(keyCode, modifiers);
    }
    keyCode = Qt::Key(0);
    modifiers = Qt::NoModifier;
    return released;
}

bool QxtGlobalShortcutPrivate::nativeEventFilter(const QByteArray &eventType, void *message, long *result)
{
    Q_UNUSED(result)
    quint32 code = 0;
    quint32 flags = 0;
    if (global_hotkey::hotKeyFromEvent(eventType, message, &code, &flags))
        dispatchHotkey(code, flags);
    // Returning false lets the event travel on to Qt even when it was a hotkey.
    return false;
}

void QxtGlobalShortcutPrivate::dispatchHotkey(quint32 nativeKey, quint32 nativeMods)
{
    // The pair must match exactly, so the event has to deliver the same codes that toVirtualKey
    // and toModifierFlags produced at registration. An unknown pair gives null and is ignored.
    QxtGlobalShortcut *shortcut = registry.value(qMakePair(nativeKey, nativeMods));
    if (shortcut && shortcut->isEnabled())
        emit shortcut->activated();
}

quint32 QxtGlobalShortcutPrivate::toModifierFlags(Qt::KeyboardModifiers modifiers)
{
    quint32 flags = 0;
    if (modifiers & Qt::AltModifier)
        flags |= global_hotkey::ModAlt;
    if (modifiers & Qt::ControlModifier)
        flags |= global_hotkey::ModControl;
    if (modifiers & Qt::ShiftModifier)
        flags |= global_hotkey::ModShift;
    if (modifiers & Qt::MetaModifier)
        flags |= global_hotkey::ModWin;
    return flags;
}

quint32 QxtGlobalShortcutPrivate::toVirtualKey(Qt::Key key)
{
    // For digits and capital letters Qt's key values equal the virtual-key codes, for example 65
    // for A, so they pass through unchanged.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return quint32(key);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return quint32(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + quint32(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Space: return 32;
    case Qt::Key_Asterisk: return 106;
    case Qt::Key_Plus: return 107;
    case Qt::Key_Comma: return 108;
    case Qt::Key_Minus: return 109;
    case Qt::Key_Slash: return 111;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Backspace: return 8;
    // Keys sharing a code count as one combination. Once Ctrl+Return is held, Ctrl+Enter is
    // refused by the registry check.
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Pause: return 19;
    case Qt::Key_Print: return 42;
    case Qt::Key_Clear: return 12;
    case Qt::Key_Home: return 36;
    case Qt::Key_End: return 35;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Meta: return 91;
    case Qt::Key_Alt:
    case Qt::Key_Menu: return 18;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_Help: return 47;
    case Qt::Key_VolumeDown: return 174;
    case Qt::Key_VolumeMute: return 173;
    case Qt::Key_VolumeUp: return 175;
    case Qt::Key_MediaPlay: return 179;
    case Qt::Key_MediaStop: return 178;
    case Qt::Key_MediaPrevious: return 177;
    case Qt::Key_MediaNext: return 176;
    // Zero means "no code"; setShortcut relies on it to refuse keys missing from this table.
    default: return 0;
    }
}

bool QxtGlobalShortcutPrivate::registerHotkey(quint32 nativeKey, quint32 nativeMods)
{
    return global_hotkey::registerHotKey(nativeKey, nativeMods);
}

bool QxtGlobalShortcutPrivate::unregisterHotkey(quint32 nativeKey, quint32 nativeMods)
{
    return global_hotkey::unregisterHotKey(nativeKey, nativeMods);
}

QxtGlobalShortcut::QxtGlobalShortcut(QObject *parent) : QObject(parent), d(new QxtGlobalShortcutPrivate)
{
    // Must happen before any registration, because the private part stores the address of its
    // public object in the registry through this pointer.
    d->QXT_setPublic(this);
}

QxtGlobalShortcut::~QxtGlobalShortcut()
{
    if (d->keyCode != 0)
        d->releaseSequence();
    delete d;
}

QKeySequence QxtGlobalShortcut::shortcut() const
{
    // Both being zero is the state of a new shortcut and the one releaseSequence leaves behind.
    if (d->keyCode == 0 && d->modifiers == Qt::NoModifier)
        return QKeySequence();
    return QKeySequence(int(d->keyCode) | int(d->modifiers));
}

bool QxtGlobalShortcut::setShortcut(const QKeySequence &shortcut)
{
    return d->setShortcut(shortcut);
}

bool QxtGlobalShortcut::isEnabled() const
{
    return d->enabled;
}

// Only decides whether a press emits activated. The combination stays grabbed while disabled, so
// enabling again needs no new registration and cannot fail.
void QxtGlobalShortcut::setEnabled(bool enabled)
{
    d->enabled = enabled;
}

void QxtGlobalShortcut::setDisabled(bool disabled)
{
    d->enabled = !disabled;
}
