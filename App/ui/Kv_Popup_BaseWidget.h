#pragma once
// The base of the browser's small pop-ups: a frameless tool window with a caption (title, close
// button), a content frame for the subclass's form and a soft shadow. It hides itself when the user
// turns to another window of the program. Created hidden, shown and reused by its owner; main thread.

#include <QMargins>
#include <QWidget>

namespace Ui {
class Kv_Popup_BaseWidget;
}
class QWindow;

class Kv_Popup_BaseWidget : public QWidget {
    Q_OBJECT
public:
    explicit Kv_Popup_BaseWidget(QWidget* parent = nullptr);
    ~Kv_Popup_BaseWidget() override;

    QWidget* contentWidget();
    void setTitle(const QString& title);
    // The transparent band around the card, for callers that align the card with an anchor.
    QMargins shadowMargins() const;

public slots:
    void onFocusWindowChanged(QWindow* focusWindow);

protected:
    void mousePressEvent(QMouseEvent* event) override;

    Ui::Kv_Popup_BaseWidget* ui;
};
