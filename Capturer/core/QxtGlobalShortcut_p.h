#pragma once
// The native side of QxtGlobalShortcut: the key tables, the process-wide registry of combinations
// and the native event filter that turns grabbed key presses into `activated`. GUI thread only.

#include "QxtGlobalShortcut.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QPair>

// The back pointer a private part keeps to its public object.
template <typename Public>
class QxtPrivate {
public:
    virtual ~QxtPrivate() = default;
    void QXT_setPublic(Public *pub) { qxt_p_ptr = pub; }

protected:
    Public &qxt_p() { return *qxt_p_ptr; }
    const Public &qxt_p() const { return *qxt_p_ptr; }

private:
    Public *qxt_p_ptr = nullptr;
};

class QxtGlobalShortcutPrivate : public QxtPrivate<QxtGlobalShortcut>, public QAbstractNativeEventFilter {
public:
    QxtGlobalShortcutPrivate();
    ~QxtGlobalShortcutPrivate() override;

    bool enabled = true;
    Qt::Key keyCode = Qt::Key(0);
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;

    bool setShortcut(const QKeySequence &shortcut);
    bool releaseSequence();

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

    static void dispatchHotkey(quint32 nativeKey, quint32 nativeMods);
    static quint32 toVirtualKey(Qt::Key key);
    static quint32 toModifierFlags(Qt::KeyboardModifiers modifiers);
    static bool registerHotkey(quint32 nativeKey, quint32 nativeMods);
    static bool unregisterHotkey(quint32 nativeKey, quint32 nativeMods);

    // (virtual-key code, modifier flags) → the shortcut that holds it.
    static QHash<QPair<quint32, quint32>, QxtGlobalShortcut *> registry;
    // Live private parts; the native filter is installed while there is one.
    static int filterUsers;
};
