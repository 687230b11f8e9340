#include "WidthButton.h"

#include <QWheelEvent>

WidthButton::WidthButton(QSize size, bool checkable, int width, QWidget *parent)
    : CustomButton(size, checkable, parent), value_(width)
{
}

int WidthButton::clamped(int width) const
{
    if (width > maximum)
        width = maximum;
    if (width < minimum)
        width = minimum;
    return width;
}

void WidthButton::setValue(int width)
{
    value_ = clamped(width);
    update();
}

void WidthButton::paintContent(QPainter *painter)
{
    painter->setPen(foreground);
    painter->setBrush(foreground);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->drawEllipse(width() / 2 - value_ / 2, height() / 2 - value_ / 2, value_, value_);
}

void WidthButton::wheelEvent(QWheelEvent *event)
{
    value_ = clamped(value_ + event->angleDelta().y() / 120);
    emit changed(value_);
    event->accept();
    update();
}
