#pragma once
// The hint "Press [key] to exit fullscreen" the main window shows near the top when it enters full
// screen; the window places and hides it. Main thread.

#include <QFrame>

namespace Ui {
class Kv_Control_QuitFullScrnLabel;
}

class Kv_Control_QuitFullScrnLabel : public QFrame {
    Q_OBJECT
public:
    explicit Kv_Control_QuitFullScrnLabel(QWidget* parent = nullptr);
    ~Kv_Control_QuitFullScrnLabel() override;

    void setKeyText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::Kv_Control_QuitFullScrnLabel* ui;
};
