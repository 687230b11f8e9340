#pragma once
// The frameless dialog frame the browser's own dialogs share: a white rounded card with a soft
// shadow, a 30-pixel caption (icon, title, close button), a content area for the subclass's form,
// and dragging by the caption. Created hidden; the subclass decides how it is shown. Main thread.

#include <QDialog>

namespace Ui {
class Kv_Dialog_Base;
}

class Kv_Dialog_Base : public QDialog {
    Q_OBJECT
public:
    explicit Kv_Dialog_Base(QWidget* parent = nullptr);
    ~Kv_Dialog_Base() override;

    QWidget* contentWidget();
    void setTitle(const QString& title);
    void setIcon(const QString& path);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    Ui::Kv_Dialog_Base* ui;
    QPoint lastPos_;
    bool dragging_ = false;
};
