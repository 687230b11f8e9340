/*
 * Paints a centred check box over each cell and flips it on a mouse press in column 0. The state
 * is a bool under Qt::UserRole: paint() reads it and editorEvent() writes it, so the two share
 * nothing but the model.
 */
#include "CheckBoxDelegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

void CheckBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    cell.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, cell, index);

    QStyleOptionButton box;
    box.iconSize = QSize(20, 20);
    box.rect = option.rect;
    box.state = QStyle::State_Enabled | (index.data(Qt::UserRole).toBool() ? QStyle::State_On : QStyle::State_Off);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, widget);
    // QRect centres are whole pixels: an indicator spanning x 4 to 23 has centre 13, so in a cell
    // centred at 50 its left edge moves to 50 - 13 + 4 = 41.
    box.rect = QRect(option.rect.center() - indicator.center() + indicator.topLeft(), indicator.size());
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
}

bool CheckBoxDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonPress && index.column() == 0) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (option.rect.contains(mouse->pos()))
            model->setData(index, !index.data(Qt::UserRole).toBool(), Qt::UserRole);
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
