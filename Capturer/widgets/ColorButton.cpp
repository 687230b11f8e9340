#include "ColorButton.h"

#include <QPainter>

ColorButton::ColorButton(const QColor &color, QWidget *parent)
    : QPushButton(parent), color_(color), borderColor(QStringLiteral("#bfbfbf")), hoverColor(QStringLiteral("#2080f0"))
{
    pen = QPen(QBrush(borderColor), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    setAutoFillBackground(true);
    connect(this, &QAbstractButton::clicked, this, [this]() { emit clicked(color_); });
}

void ColorButton::setColor(const QColor &color)
{
    color_ = color;
    update();
    emit changed(color_);
}

void ColorButton::enterEvent(QEvent *event)
{
    pen.setColor(hoverColor);
    QPushButton::enterEvent(event);
}

void ColorButton::leaveEvent(QEvent *event)
{
    pen.setColor(borderColor);
    QPushButton::leaveEvent(event);
}

void ColorButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setBrush(QBrush(Qt::black, Qt::DiagCrossPattern));
    painter.drawRect(rect());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(pen);
    painter.setBrush(color_);
    painter.drawRect(rect());
}
