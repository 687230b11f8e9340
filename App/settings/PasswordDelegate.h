#pragma once
// Paints one saved credential of the password drop-down list: the user name, and the password as
// mask characters only. Main thread.

#include <QStyledItemDelegate>

#include <memory>

class QAbstractItemView;
class QLineEdit;

class PasswordDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit PasswordDelegate(QAbstractItemView *view);
    ~PasswordDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    void indexClicked(QModelIndex index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    QAbstractItemView *m_view;
    int m_margin = 12;
    // Never shown: gives the mask text the platform draws for a password field.
    std::unique_ptr<QLineEdit> m_mask;
    int m_rowHeight = 50;
};
