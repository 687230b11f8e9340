#include "SizeInfoWidget.h"

#include <QLabel>

SizeInfoWidget::SizeInfoWidget(QWidget *parent) : QWidget(parent), label(new QLabel(this))
{
    label->setFixedSize(280, 24);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(10);
    font.setFamily(QStringLiteral("Consolas"));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    resize(label->size());
}

void SizeInfoWidget::setSize(const QSize &size)
{
    label->setText(QStringLiteral("%1 x %2 ").arg(size.width()).arg(size.height())
                   + tr("press Enter to start,press Esc to quit"));
    // 280 pixels unless the text needs more (a font wider than the one it was made for, a large
    // size, another language): a centred text wider than its label loses both ends.
    const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->fontMetrics().averageCharWidth();
    label->setFixedWidth(qMax(280, needed));
    resize(label->size());
}

QString SizeInfoWidget::text() const
{
    return label->text();
}

void SizeInfoWidget::paintEvent(QPaintEvent *)
{
    painter.begin(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 200));
    painter.end();
}
