#pragma once
// A read-only field that records a key combination as it is pressed: the navigation, editing
// and modifier keys are not taken, nor a printable key without Ctrl, Alt or Meta, which as a
// system-wide hotkey would be taken from every other program's typing.

#include <QKeySequence>
#include <QLineEdit>

class ShortcutInput : public QLineEdit {
    Q_OBJECT

public:
    explicit ShortcutInput(const QKeySequence &sequence, QWidget *parent = nullptr);

signals:
    void changed(const QKeySequence &sequence);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
