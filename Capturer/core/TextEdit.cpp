/*
 * Keeps the editor exactly as large as its document, by refitting after changes, and reports focus
 * changes through one signal.
 */
#include "TextEdit.h"

#include <QTextDocument>

TextEdit::TextEdit(QWidget *parent) : QTextEdit(parent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFrameStyle(QFrame::NoFrame);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setTextColor(QColor(0, 0, 0, 0));
    document()->setDocumentMargin(2);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::NoWrap);
    // The signals below fire only on later changes, so the empty document is fitted here.
    fitText();
    connect(this, &QTextEdit::textChanged, this, &TextEdit::fitText);
    connect(document(), &QTextDocument::modificationChanged, this, &TextEdit::fitText);
}

void TextEdit::fitText()
{
    // With wrapping off, the width follows the longest line.
    setFixedSize(document()->size().toSize());
}

void TextEdit::focusInEvent(QFocusEvent *event)
{
    emit focus(true);
    QTextEdit::focusInEvent(event);
}

void TextEdit::focusOutEvent(QFocusEvent *event)
{
    // Emitted before hide(), so directly connected receivers run first.
    emit focus(false);
    hide();
    QTextEdit::focusOutEvent(event);
}
