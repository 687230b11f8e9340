#include "IconButton.h"

#include <QBitmap>
#include <QIcon>

IconButton::IconButton(const QPixmap &icon, QSize size, QSize iconSize, bool checkable, QWidget *parent)
    : CustomButton(size, checkable, parent), icon(icon)
{
    setIconSize(iconSize);
}

void IconButton::paintContent(QPainter *painter)
{
    // Transparent pixels stay transparent, every other one takes the foreground colour.
    const QBitmap mask = icon.mask();
    icon.fill(foreground);
    if (!mask.isNull())
        icon.setMask(mask);
    const QSize size = iconSize();
    const QRect target(width() / 2 - size.width() / 2, height() / 2 - size.height() / 2, size.width(),
                       size.height());
    QIcon(icon).paint(painter, target, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
}
