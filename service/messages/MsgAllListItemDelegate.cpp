/*
 * Draws message rows from a flat model and reports clicks on them. Painting reads the title from
 * column 1, HTML text from column 3, the read flag from column 4 and the time in epoch seconds
 * from column 5. editorEvent records the mouse position and the pressed state, and paint uses them
 * to choose the row background and button look. That state is shared by all rows, so paint
 * compares the position with the rectangle of the row being drawn.
 */
#include "MsgAllListItemDelegate.h"

#include "MsgTextBrowser.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

// The button and the text browser have no parent, so the destructor deletes them. They are tools
// for painting: one lends its style, the other turns HTML into plain text.
MsgAllListItemDelegate::MsgAllListItemDelegate(QAbstractItemView *view, QObject *parent)
    : QStyledItemDelegate(parent), view_(view), styleButton_(new QPushButton()),
      icon_(QStringLiteral(":/Resources/imgs/msg_icon.png")), unread_(QStringLiteral(":/Resources/imgs/msg_unread.png")),
      details_(QStringLiteral(":/Resources/imgs/msg_details.png")),
      detailsHover_(QStringLiteral(":/Resources/imgs/msg_details_hover.png")),
      time_(QStringLiteral(":/Resources/imgs/msg_time.png")), plainText_(new MsgTextBrowser())
{
    styleButton_->setStyleSheet(QStringLiteral("QPushButton{background-color: #ffffff;border:1px solid #c0c0c0;"
                                               "border-radius: 2px;}QPushButton:hover{color:#6799F9;"
                                               "border:1px solid #6799F9;}"));
    plainText_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

MsgAllListItemDelegate::~MsgAllListItemDelegate()
{
    delete styleButton_;
    delete plainText_;
}

// Places the button from the row's right edge. With margin_ 12, a row ending at x 599 and text 40
// wide, it starts at 599 - 108 - 40 = 451 and is 100 wide. A font height of 16 makes it 34 high,
// centred in the row.
QRect MsgAllListItemDelegate::buttonRect(const QRect &row, const QString &text, const QFont &font) const
{
    // The empty rectangle contains no point, so no click or hover can hit it, and its left edge at
    // the row's end gives the text the freed space.
    if (hideButton_)
        return QRect(row.right(), row.center().y(), 0, 0);
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(text);
    const int height = metrics.height() + 18;
    return QRect(row.right() - 9 * margin_ - textWidth, row.y() + (row.height() - height) / 2, textWidth + 60, height);
}

void MsgAllListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    const QRect r = option.rect;
    const QAbstractItemModel *model = index.model();
    const QString title = model->index(index.row(), 1).data().toString();
    const QString time = QDateTime::fromSecsSinceEpoch(model->index(index.row(), 5).data().toLongLong())
                             .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // A missing or non-numeric value converts to 0 and so counts as unread.
    const bool unread = model->index(index.row(), 4).data().toInt() == 0;
    plainText_->setHtml(model->index(index.row(), 3).data().toString());
    // Line breaks and repeated spaces collapse to single spaces, because the description is drawn
    // on one line.
    const QString description = plainText_->toPlainText().simplified();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // mousePos_ keeps its last value after the mouse leaves the view, so the background also needs
    // the view's own State_MouseOver.
    const bool underMouse = r.contains(mousePos_);
    QColor background(255, 255, 255, 75);
    if (option.state & QStyle::State_Selected)
        background = QColor(105, 105, 105, 75);
    else if (underMouse && (option.state & QStyle::State_MouseOver))
        background = QColor(169, 169, 169, 75);
    painter->fillRect(r, background);
    painter->setPen(QColor(QStringLiteral("#DDDDDD")));
    painter->drawLine(QPoint(r.x() + 10, r.bottom()), QPoint(r.right() - 10, r.bottom()));

    const QRect iconRect(r.x() + 2 * margin_, r.y() + (r.height() - icon_.height()) / 2, icon_.width(), icon_.height());
    painter->drawPixmap(iconRect, icon_);
    if (unread)
        painter->drawPixmap(iconRect.right() - unread_.width() / 2 - 1, iconRect.top() - unread_.width() / 2 + 1, unread_);

    const QRect button = buttonRect(r, tr("Details"), option.font);
    if (!hideButton_) {
        QStyleOptionButton opt;
        opt.rect = button;
        opt.text = tr("Details");
        const bool hovered = button.contains(mousePos_);
        opt.icon = QIcon(hovered ? detailsHover_ : details_);
        opt.iconSize = QSize(button.height() - 4, button.height() - 4);
        // pressed_ does not say which row was pressed; requiring hovered as well limits the sunken
        // look to the button under the mouse.
        opt.state = QStyle::State_Enabled | (hovered ? QStyle::State_MouseOver : QStyle::State_None) |
                    (hovered && pressed_ ? QStyle::State_Sunken : QStyle::State_Raised);
        // The widget is passed along so that its style sheet applies; State_MouseOver selects the
        // hover rule.
        styleButton_->style()->drawControl(QStyle::CE_PushButton, &opt, painter, styleButton_);
    }

    QFont titleFont = option.font;
    // A font sized in pixels reports a point size of -1. It is then treated as 9 points, giving an
    // 11 point title.
    titleFont.setPointSizeF((titleFont.pointSizeF() > 0 ? titleFont.pointSizeF() : 9) + 2);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics metrics(option.font);
    const int timeWidth = metrics.horizontalAdvance(time);
    // The line is laid out from the right: a button at 451, a time 120 wide and an icon 16 wide
    // put the time icon at 451 - 24 - 120 - 16 = 291. The title gets what remains.
    const int timeIconX = button.left() - 2 * margin_ - timeWidth - time_.width();
    // Centres title and description as one block. In a row 60 high, with text heights 20 and 16,
    // the title starts at (60 - 12 - 20 - 16) / 2 = 6.
    const int titleTop = r.y() + (r.height() - margin_ - titleMetrics.height() - metrics.height()) / 2;
    const QRect titleRect(iconRect.right() + margin_, titleTop, qMax(0, timeIconX - margin_ - iconRect.right() - margin_),
                          titleMetrics.height());
    painter->setFont(titleFont);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, titleMetrics.elidedText(title, Qt::ElideRight, titleRect.width()));

    painter->setFont(option.font);
    painter->setPen(QColor(QStringLiteral("#8C969F")));
    const QRect timeIcon(timeIconX, titleRect.center().y() - time_.height() / 2, time_.width(), time_.height());
    painter->drawPixmap(timeIcon, time_);
    painter->drawText(QRect(timeIcon.right() + 2, titleRect.y(), timeWidth + 2, titleRect.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, time);

    // Leaves a gap of 60 before the button. In a very narrow row the width stops at 0 instead of
    // turning negative.
    const int descriptionWidth = qMax(0, button.left() - 6 * margin_ - iconRect.right());
    const QRect descriptionRect(iconRect.right() + margin_, titleRect.bottom() + 8, descriptionWidth, metrics.height());
    painter->drawText(descriptionRect, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(description, Qt::ElideRight, descriptionWidth));
    painter->restore();
}

// The height is fixed at 60 pixels and does not grow with the font.
QSize MsgAllListItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 60);
}

bool MsgAllListItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    const QRect hit = buttonRect(option.rect, tr("View"), option.font);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
        // A press outside the button reports the row at once, while a press on it waits for the
        // release.
        if (hit.contains(pos))
            pressed_ = true;
        else
            emit indexClicked(index);
        break;
    }
    case QEvent::MouseButtonRelease: {
        const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
        // Both press and release must hit the button, so dragging off it cancels the click. The
        // flag is cleared either way.
        if (pressed_ && hit.contains(pos))
            emit viewBtnClicked(index);
        pressed_ = false;
        break;
    }
    case QEvent::MouseButtonDblClick:
        // indexClicked has normally been sent already by the first press of the double click.
        if (!hit.contains(static_cast<QMouseEvent *>(event)->pos()))
            emit indexDoubleClicked(index);
        break;
    // Qt sends moves without a pressed button only if the view tracks the mouse. A repaint is
    // requested only when the pointer enters or leaves the button area, not for each move.
    case QEvent::MouseMove: {
        const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
        const bool inside = hit.contains(pos);
        if (view_)
            view_->viewport()->setCursor(inside ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (inside != hover_ && view_)
            view_->update(index);
        hover_ = inside;
        mousePos_ = pos;
        break;
    }
    default:
        break;
    }
    // The base class still sees every event, and its result decides whether the event counts as
    // handled.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
