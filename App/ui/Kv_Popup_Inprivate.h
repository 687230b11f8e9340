#pragma once
// The in-private window's pop-up: how many in-private windows are open, and a button that closes
// them all. Every main window owns one; the window gives it the count of in-private windows and
// acts on exitInprivate. Main thread.

#include "Kv_Popup_BaseWidget.h"

#include <functional>

class QLabel;
class QPushButton;

class Kv_Popup_Inprivate : public Kv_Popup_BaseWidget {
    Q_OBJECT
public:
    explicit Kv_Popup_Inprivate(QWidget* parent = nullptr);

    // Read on every showing (the root-window manager's count of in-private windows).
    void setWindowCounter(std::function<int()> counter);

signals:
    // Posted after the pop-up has hidden: the receiver may close the pop-up's own window.
    void exitInprivate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onCloseClicked();

    std::function<int()> counter_;
    QLabel* labelCount_;
    QPushButton* buttonClose_;
};
