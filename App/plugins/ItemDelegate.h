#pragma once

#include <QStyledItemDelegate>

// Paints a cell with its own text colour also when its row is selected, so status colours stay.
// Main thread.
class ItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
