#pragma once
// Paints one completion row of the address bar: 30 px high, the site's icon and its elided text.
// GUI thread.

#include <QStyledItemDelegate>

class AddressListDelegate : public QStyledItemDelegate {
public:
    explicit AddressListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
