/*
 * Paints a centred check image over a table cell and flips the state behind it when a press lands
 * on that image. Painting and hit testing both centre a square of pixmapSize in the cell, so the
 * picture and its clickable area stay together. A toggle writes the model first and emits
 * selectPackage afterwards, so a slot that reads the model finds the new state.
 */
#include "CheckBoxDelegate.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

// The images live in this library's resources; a static library's resources are linked in only
// when something refers to them.
void CheckBoxDelegate::initPackageImages()
{
    // The static local runs the lambda on the first call alone; later calls skip it.
    static const bool done = [] {
        Q_INIT_RESOURCE(pluginsui);
        return true;
    }();
    Q_UNUSED(done);
}

QPixmap CheckBoxDelegate::checkImage(bool checked, double size)
{
    initPackageImages();
    return QPixmap(checked ? QStringLiteral(":/Resources/imgs/pm_checked_checkbox_50px.png")
                           : QStringLiteral(":/Resources/imgs/pm_unchecked_checkbox_50px.png"))
        .scaled(static_cast<int>(size), static_cast<int>(size), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QRect CheckBoxDelegate::hitBox(const QRect& rect, double size)
{
    // For a cell 50 wide and 29 high at (0, 0) and size 23, the corner is (13.5, 3), truncated to
    // (13, 3).
    return QRect(static_cast<int>(rect.left() + (rect.width() - size) * 0.5),
                 static_cast<int>(rect.top() + (rect.height() - size) * 0.5), static_cast<int>(size),
                 static_cast<int>(size));
}

void CheckBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    opt.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, opt, index);
    const bool checked = index.data(Qt::UserRole).toBool();
    const QPixmap image = checkImage(checked, pixmapSize);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRect& cell = option.rect;
    painter->drawPixmap(cell.left() + (cell.width() - image.width()) / 2,
                        cell.top() + (cell.height() - image.height()) / 2, image);
}

bool CheckBoxDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    // The second press of a quick pair arrives as a double click, so taking both event types makes
    // two fast clicks toggle twice.
    if (index.column() == 0
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        && hitBox(option.rect, pixmapSize).contains(static_cast<QMouseEvent*>(event)->pos())) {
        const bool checked = !index.data(Qt::UserRole).toBool();
        model->setData(index, checked, Qt::UserRole);
        emit selectPackage(index.row(), checked);
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
