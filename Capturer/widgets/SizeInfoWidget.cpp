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
