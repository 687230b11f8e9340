#pragma once
// The borderless editor of a text annotation: it grows with its text and hides when it loses
// the focus. Owned by its text command; GUI thread only.

#include <QPainter>
#include <QTextEdit>

class TextEdit : public QTextEdit {
    Q_OBJECT

public:
    explicit TextEdit(QWidget *parent = nullptr);

signals:
    // The editor gained (true) or lost (false) the focus.
    void focus(bool in);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void fitText();

    QPainter painter;
};
