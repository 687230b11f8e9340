/*
 * Draws a row in layers: hover fill, selection fill, icon, then text. Positions are counted from
 * the row's top-left corner and assume a height of 30 px.
 */
#include "AddressListDelegate.h"

#include "AddressBarCompleter.h"

#include <QPainter>

AddressListDelegate::AddressListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize AddressListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // AddressBarCompleter turns on uniform item sizes, so this height must stay the same for each
    // row.
    return QSize(option.rect.width(), 30);
}

void AddressListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid())
        return;
    painter->save();
    const QRectF r = option.rect;
    painter->setPen(QColor(QStringLiteral("#FFFFFF")));
    if (option.state & QStyle::State_MouseOver) {
        painter->setBrush(QColor(QStringLiteral("#ebeced")));
        painter->drawRect(r);
    }
    // Drawn after the hover fill, so a row that is both selected and hovered looks selected.
    if (option.state & QStyle::State_Selected) {
        painter->setBrush(QColor(QStringLiteral("#e3e3e5")));
        painter->drawRect(r);
    }

    const QRect iconRect(int(r.left() + 4), int(r.top() + 8), 16, 16);
    // Falls back step by step: the model's icon, the file at its icon path, then the built-in
    // picture.
    QPixmap pixmap = index.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16, QIcon::Normal, QIcon::Off);
    if (pixmap.isNull())
        pixmap = QPixmap(index.data(AddressBarCompleter::IconPathRole).toString());
    if (pixmap.isNull())
        pixmap = QPixmap(QStringLiteral(":/Resources/imgs/default_favicon_2x.png"));
    painter->drawPixmap(iconRect, pixmap);

    QFont font = option.font;
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    painter->setFont(font);
    // Measured after setFont, so with the font that draws it. In a row 300 px wide the text is cut
    // to 224 px, inside a drawing rectangle of 274.
    const QString text = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                           int(r.width() - 10 - 16 - 50));
    const QVariant foreground = index.data(Qt::ForegroundRole);
    painter->setPen(foreground.canConvert<QColor>() ? foreground.value<QColor>() : QColor());
    painter->drawText(QRect(iconRect.right() + 5, int(r.top()), int(r.width() - 10 - 16), 30),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
}
