/*
 * Makes the highlighted text colour equal to the cell's own foreground, so selecting a row keeps
 * its colours.
 */
#include "ItemDelegate.h"

#include <QBrush>

void ItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    const QColor color = foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color()
                                                         : foreground.value<QColor>();
    // The base class takes only the normal text colour from the foreground role, so this brush
    // survives its initStyleOption.
    opt.palette.setBrush(QPalette::All, QPalette::HighlightedText, QBrush(color));
    QStyledItemDelegate::paint(painter, opt, index);
}
