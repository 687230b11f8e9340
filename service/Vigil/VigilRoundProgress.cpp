/*
 * Draws a ring that fills clockwise, driven by a timer that runs only between the show and hide
 * events.
 */
#include "VigilRoundProgress.h"

#include <QPainter>

VigilRoundProgress::VigilRoundProgress(QWidget* parent) : QWidget(parent), timer(new QTimer(this))
{
    timer->setInterval(15);
    connect(timer, &QTimer::timeout, this, &VigilRoundProgress::OnTimerTrick);
}

void VigilRoundProgress::OnTimerTrick()
{
    value += 1;
    // The value runs from 1 to 99 and wraps before a full circle; only the first round starts at
    // 60.
    if (value >= 100)
        value = 1;
    update();
}

void VigilRoundProgress::showEvent(QShowEvent* event)
{
    if (!timer->isActive())
        timer->start(15);
    QWidget::showEvent(event);
}

void VigilRoundProgress::hideEvent(QHideEvent* event)
{
    if (timer->isActive())
        timer->stop();
    QWidget::hideEvent(event);
}

void VigilRoundProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    const QRect outer(0, 0, side, side);
    const QRect inner(side / 8, side / 8, side * 3 / 4, side * 3 / 4);
    // Qt counts pie angles in sixteenths of a degree, anticlockwise from three o'clock. A value of
    // 25 gives 90 degrees: start 0, span 1440, which is the quarter from twelve to three.
    angle = value * 360 / 100;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 0));
    painter.drawEllipse(outer);
    painter.setBrush(QColor(53, 132, 234));
    painter.drawPie(outer, static_cast<int>((90 - angle) * 16), static_cast<int>(angle * 16));
    // Covering the middle turns the pie into a ring: with a side of 80, the inner circle is 60
    // wide at offset 10.
    painter.setBrush(innerColor);
    painter.drawEllipse(inner);
}
