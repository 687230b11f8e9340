#pragma once
// A system-wide hotkey: one key sequence, grabbed for the whole desktop, and `activated` when the
// user presses it while it is enabled. The capture hub owns five. GUI thread only: the grab and
// the key presses belong to the thread that runs the application's event dispatcher.

#include <QKeySequence>
#include <QObject>

class QxtGlobalShortcutPrivate;

class QxtGlobalShortcut : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(QKeySequence shortcut READ shortcut WRITE setShortcut)

public:
    explicit QxtGlobalShortcut(QObject *parent = nullptr);
    ~QxtGlobalShortcut() override;

    // The registered key with its modifiers; empty when nothing is registered.
    QKeySequence shortcut() const;
    // Registers the first key of the sequence, releasing the one held before; false when the
    // combination is taken (by another program or another shortcut of this one) or has no key.
    bool setShortcut(const QKeySequence &shortcut);

    bool isEnabled() const;

public slots:
    void setEnabled(bool enabled = true);
    void setDisabled(bool disabled = true);

signals:
    // The hotkey was pressed while enabled; on the GUI thread.
    void activated();

private:
    friend class QxtGlobalShortcutPrivate;
    QxtGlobalShortcutPrivate *d;
};
