#pragma once
// Asks whether to close the browser window while downloads still run: a veil over the whole window
// with a white card in its middle. The main window keeps one as its child, stretches it over itself
// (resizeOverlay) and runs it. With a compositing manager the veil is translucent black; without one
// it paints a darkened picture of the window it covers, taken when it is shown. Main thread.

#include <QDialog>
#include <QPixmap>

namespace Ui {
class Kv_Dialog_CloseComfirm;
}

class Kv_Dialog_CloseComfirm : public QDialog {
    Q_OBJECT
public:
    explicit Kv_Dialog_CloseComfirm(QWidget* parent = nullptr);
    ~Kv_Dialog_CloseComfirm() override;

    void resizeOverlay(const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Ui::Kv_Dialog_CloseComfirm* ui;
    bool translucent_ = false;
    QPixmap covered_;
};
