#include "AllDataDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolTip>

namespace {
constexpr int kButtonSize = 24;

bool isVisitTimeCell(const QModelIndex& index)
{
    return index.column() == 1 && index.parent().isValid();
}

// Loaded on the first paint that needs it and shared by every delegate for the rest of the process.
const QPixmap& closeImage()
{
    static const QPixmap image(QStringLiteral(":/Resources/imgs/close_24px.png"));
    return image;
}
} // namespace

AllDataDelegate::AllDataDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

AllDataDelegate::~AllDataDelegate() = default;

QRect AllDataDelegate::buttonRect(const QRect& cell)
{
    return QRect(cell.x() + (cell.width() - kButtonSize) / 2, cell.y() + (cell.height() - kButtonSize) / 2,
                 kButtonSize, kButtonSize);
}

void AllDataDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() == 0) {
        QStyleOptionViewItem dayOption(option);
        if (!index.parent().isValid())
            dayOption.font.setWeight(QFont::Bold);
        QStyledItemDelegate::paint(painter, dayOption, index);
        return;
    }
    if (!isVisitTimeCell(index) || !(option.state & QStyle::State_MouseOver)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Under the pointer the remove button takes the time's place: the time is not drawn beneath it.
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    const QRect square = buttonRect(option.rect);
    QPainterPath path;
    path.addRoundedRect(square, 4, 4, Qt::AbsoluteSize);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, QBrush(QColor(192, 192, 192, 200)));
    painter->drawPixmap(square, closeImage());
    painter->restore();
}

QSize AllDataDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(size.height() + 10);
    return size;
}

bool AllDataDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    // A press that follows another quickly arrives as a double click (after a deletion the next
    // row's button lies under the pointer); it is a press all the same.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // contains(point) counts the square's edges in.
        if (mouse->button() == Qt::LeftButton && isVisitTimeCell(index)
            && buttonRect(option.rect).contains(mouse->pos())) {
            emit itemCloseClicked(index, index.parent());
            // The receiver has removed the row: neither the index nor the base class may be used
            // now, and the view is told the press was taken so that it leaves the index alone too.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool AllDataDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    if (event && event->type() == QEvent::ToolTip && isVisitTimeCell(index)
        && buttonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), tr("remove"), view ? view->viewport() : nullptr);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
