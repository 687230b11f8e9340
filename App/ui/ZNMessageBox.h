#pragma once
// The browser's modal message box on the dialog base: an icon, a text that wraps at 400 pixels and
// one or two buttons. showMessage shows it, waits, and tells which button was pressed; the box lives
// only for that call. Main thread.

#include "Kv_Dialog_Base.h"

#include <QIcon>

namespace Ui {
class ZNMessageBox;
}
class QLabel;

class ZNMessageBox : public Kv_Dialog_Base {
    Q_OBJECT
public:
    explicit ZNMessageBox(QWidget* parent = nullptr);
    ~ZNMessageBox() override;

    // 0: the general button; 1: the cancel button (only offered when cancelText is not empty);
    // -1: closed any other way (the caption's close button, Esc).
    static int showMessage(QWidget* parent, const QString& title, const QString& text, const QString& generalText,
                           const QString& cancelText = QString(), const QIcon& icon = QIcon());

    QLabel* contentLabel() const;

public slots:
    void adjustTextWrap();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Ui::ZNMessageBox* form_;
};
