/*
 * Draws a row as two stacked lines of text, the user name above the masked password, and reports
 * mouse presses on rows through indexClicked. Both texts come from the model under the two roles
 * below, and the line edit turns the password into mask characters before anything is painted. The
 * row height is fixed, because the popup computes its own height from the same number.
 */
#include "PasswordDelegate.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>

namespace {
// The popup fills its model under these same two role numbers, so a change here must be made there
// too.
const int kUsernameRole = Qt::UserRole + 1;
const int kPasswordRole = Qt::UserRole + 2;
} // namespace

PasswordDelegate::PasswordDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view), m_view(view), m_mask(new QLineEdit)
{
    m_mask->setEchoMode(QLineEdit::Password);
}

// Defined here, where QLineEdit is a complete type, because the unique_ptr member must be able to
// delete it.
PasswordDelegate::~PasswordDelegate() = default;

void PasswordDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    const QString username = index.data(kUsernameRole).toString();
    m_mask->setText(index.data(kPasswordRole).toString());
    const QString masked = m_mask->displayText();
    m_mask->clear();

    const QRect r = option.rect;
    QColor background(255, 255, 255, 75);
    if (option.state & QStyle::State_Selected)
        background = QColor(105, 105, 105, 75);
    else if (option.state & QStyle::State_MouseOver)
        background = QColor(169, 169, 169, 75);
    painter->fillRect(r, QBrush(background));

    painter->save();
    painter->setPen(QColor(QStringLiteral("#DDDDDD")));
    painter->drawLine(r.x() + 10, r.bottom(), r.right() - 10, r.bottom());
    painter->restore();

    QTextOption textOption(Qt::AlignLeft | Qt::AlignVCenter);
    textOption.setWrapMode(QTextOption::NoWrap);

    painter->save();
    QFont font = painter->font();
    font.setPointSize(11);
    painter->setFont(font);
    const QFontMetrics metrics(font);
    const int h = metrics.boundingRect(username).height();
    // With h = 18 the top is y - 3 + 8 = y + 5 and the height 6 + 18 = 24, so the password line
    // starts at y + 28 of the 50 pixel row.
    const QRect userRect(r.x() + m_margin, r.y() - h / 6 + 8, r.width() - 2 * m_margin, h / 3 + h);
    painter->drawText(userRect, metrics.elidedText(username, Qt::ElideRight, userRect.width()), textOption);
    painter->restore();

    painter->save();
    QFont small = painter->font();
    small.setPointSize(7);
    painter->setFont(small);
    const QFontMetrics smallMetrics(small);
    const int h2 = smallMetrics.boundingRect(masked).height();
    const QRect passRect(r.x() + m_margin, userRect.bottom(), r.width() - 2 * m_margin, h2);
    painter->drawText(passRect, smallMetrics.elidedText(masked, Qt::ElideRight, passRect.width()), textOption);
    painter->restore();
}

QSize PasswordDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(m_rowHeight);
    return size;
}

bool PasswordDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonPress)
        emit indexClicked(index);
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
