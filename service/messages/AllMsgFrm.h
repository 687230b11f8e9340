#pragma once
// The message centre: lists the current user's stored messages newest first, keeps the unread
// count for the tray, announces a new message by a toast and carries out "view". GUI thread.

#include "MsgListItem.h"
#include "NotifiMessage.h"

#include <QFrame>
#include <QPointer>

namespace Ui {
class AllMsgFrm;
}
class MqttClientManager;
class MsgAllListItemDelegate;
class QMenu;
class QSqlTableModel;

class AllMsgFrm : public QFrame {
    Q_OBJECT
public:
    AllMsgFrm(QWidget *parent = nullptr, bool unused = false);
    ~AllMsgFrm() override;

    void addMessage(NotifiMessage msg);
    void userLoginUpdateMsg(const QString &userId);
    void clearMessages(const QString &userId);
    bool isCurrentUser(const QString &userId) const;
    void moveToScreenCorner();
    void onViewMessage(const NotifiMessage &msg);
    void viewMessageAt(const QModelIndex &index);
    void setStayOnTop(bool onTop);
    void refreshList();
    void updateUnreadCount();

    // The manager whose pages a viewed message goes to (the process-wide one when none is set).
    void setManager(MqttClientManager *manager) { manager_ = manager; }
    int unreadCount() const { return unreadCount_; }
    QString currentUser() const { return currentUser_; }
    QSqlTableModel *model() const { return model_; }
    Ui::AllMsgFrm *form() const { return ui; }
    MsgListItem *toast() const { return toast_; }
    QMenu *contextMenu() const { return menu_; }

signals:
    void closeItems();
    void viewMessage(NotifiMessage msg);
    void unreadMsgCountChanged(int unreadCount);
    void linkActivated(const QString &link);
    void listItemDestroyed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showToast(const NotifiMessage &msg);
    void applyMask();
    MqttClientManager *manager() const;

    Ui::AllMsgFrm *ui;
    QSqlTableModel *model_;
    MsgAllListItemDelegate *delegate_;
    QString currentUser_;
    int unreadCount_ = 0;
    QMenu *menu_;
    QPointer<MsgListItem> toast_;
    QPointer<MqttClientManager> manager_;
};
