#pragma once
// The toast for a new message: slides in at the screen edge, offers "View", and goes away at the
// first tick (5000 ms) that finds the pointer outside it. GUI thread.

#include "NotifiMessage.h"

#include <QFrame>

namespace Ui {
class MsgListItem;
}
class QTimer;

class MsgListItem : public QFrame {
    Q_OBJECT
public:
    explicit MsgListItem(QWidget *parent = nullptr);
    ~MsgListItem() override;

    void setMessage(const NotifiMessage &msg);
    const NotifiMessage &message() const { return msg_; }
    // Test hook: the auto-close tick (5000 ms).
    static void setTickIntervalForTesting(int ms);
    Ui::MsgListItem *form() const { return ui; }

signals:
    void linkActivated(const QString &link);
    void viewMessage(NotifiMessage msg);
    void msgIsReaded(NotifiMessage msg);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onTick();

    Ui::MsgListItem *ui;
    QTimer *closeTimer_;
    NotifiMessage msg_;
    bool tickConnected_ = false;
};
