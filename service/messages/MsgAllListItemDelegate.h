#pragma once
// Paints one message row of the message centre (icon, unread dot, title, time, plain-text
// description, an optional "Details" button) and turns mouse events on it into signals. GUI thread.

#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QPushButton;
class MsgTextBrowser;

class MsgAllListItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MsgAllListItemDelegate(QAbstractItemView *view, QObject *parent = nullptr);
    ~MsgAllListItemDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    void setHideButton(bool hide) { hideButton_ = hide; }

signals:
    void indexClicked(const QModelIndex &index);
    void indexDoubleClicked(const QModelIndex &index);
    void viewBtnClicked(const QModelIndex &index);

private:
    QRect buttonRect(const QRect &row, const QString &text, const QFont &font) const;

    QPointer<QAbstractItemView> view_;
    QPushButton *styleButton_;
    const int margin_ = 12;
    QPoint mousePos_;
    bool pressed_ = false;
    QPixmap icon_, unread_, details_, detailsHover_, time_;
    bool hover_ = false;
    MsgTextBrowser *plainText_;
    bool hideButton_ = false;
};
