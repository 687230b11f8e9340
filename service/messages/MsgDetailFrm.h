#pragma once
// The modal detail window of a notice: title, release time and rich-text content. Deletes itself
// once closed. GUI thread.

#include "NotifiMessage.h"

#include <QFrame>

namespace Ui {
class MsgDetailFrm;
}

class MsgDetailFrm : public QFrame {
    Q_OBJECT
public:
    explicit MsgDetailFrm(QWidget *parent = nullptr);
    ~MsgDetailFrm() override;

    void setMessage(const NotifiMessage &msg);
    Ui::MsgDetailFrm *form() const { return ui; }

signals:
    void linkActivated(const QString &link);

private:
    Ui::MsgDetailFrm *ui;
};
