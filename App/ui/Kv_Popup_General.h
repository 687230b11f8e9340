#pragma once
// A plain pop-up container without caption for the tab widget's side panels; a panel moves into it
// with addPanel and out of it (docked) by being given another parent. Hides by the pop-up focus
// rule. Created hidden and reused by its owner; main thread.

#include <QWidget>

namespace Ui {
class Kv_Popup_General;
}
class QVBoxLayout;
class QWindow;

class Kv_Popup_General : public QWidget {
    Q_OBJECT
public:
    explicit Kv_Popup_General(QWidget* parent = nullptr);
    ~Kv_Popup_General() override;

    void addPanel(QWidget* panel);
    // The frame panels sit in while they are in the pop-up.
    QWidget* panelFrame();

public slots:
    void onFocusWindowChanged(QWindow* focusWindow);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Ui::Kv_Popup_General* ui;
    QVBoxLayout* panelLayout_;
};
