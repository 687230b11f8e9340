/*
 * Draws a check image over section 0 and flips it on a press inside the rectangle that painting
 * last recorded, so before the first paint no press can hit it. A press announces the new state
 * through OnHeadCheckBoxToggled; onUpdateAllSelectBtn sets it without a signal.
 */
#include "TableViewHeader.h"

#include "CheckBoxDelegate.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

void TableViewHeader::onUpdateAllSelectBtn(bool select_all_)
{
    checked = select_all_;
    updateSection(0);
}

void TableViewHeader::mousePressEvent(QMouseEvent* event)
{
    if (checkRect.contains(event->pos())) {
        checked = !checked;
        updateSection(0);
        emit OnHeadCheckBoxToggled(checked);
    }
    QHeaderView::mousePressEvent(event);
}

void TableViewHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // Keeps painter changes made by the base class from affecting the image drawn below.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != 0)
        return;
    checkRect = CheckBoxDelegate::hitBox(rect, pixmapSize);
    const QPixmap image = CheckBoxDelegate::checkImage(checked, pixmapSize);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawPixmap(rect.left() + (rect.width() - image.width()) / 2,
                        rect.top() + (rect.height() - image.height()) / 2, image);
}
