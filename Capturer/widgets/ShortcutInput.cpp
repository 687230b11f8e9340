#include "ShortcutInput.h"

#include <QKeyEvent>

ShortcutInput::ShortcutInput(const QKeySequence &sequence, QWidget *parent) : QLineEdit(parent)
{
    setText(sequence.toString(QKeySequence::PortableText));
    setReadOnly(true);
    setAlignment(Qt::AlignHCenter);
}

void ShortcutInput::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key >= 0x01000000 && key <= 0x0100002F)
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (key < 0x01000000 && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return;
    const QString text = QKeySequence(key | int(modifiers)).toString(QKeySequence::PortableText);
    setText(text);
    emit changed(QKeySequence::fromString(text, QKeySequence::NativeText));
}
