#include "CustomButton.h"

CustomButton::CustomButton(QSize size, bool checkable, QWidget *parent)
    : QAbstractButton(parent),
      foreground(56, 56, 56, 255),
      normalForeground(56, 56, 56, 255),
      hoverForeground(56, 56, 56, 255),
      checkedForeground(56, 56, 56, 255),
      background(Qt::transparent),
      normalBackground(Qt::transparent),
      hoverBackground(Qt::transparent),
      checkedBackground(Qt::transparent)
{
    setFixedSize(size);
    setCheckable(checkable);
    connect(this, &QAbstractButton::toggled, this, [this](bool) {
        restColors();
        update();
    });
}

void CustomButton::restColors()
{
    background = isChecked() ? checkedBackground : normalBackground;
    foreground = isChecked() ? checkedForeground : normalForeground;
}

void CustomButton::setNormalForeground(const QColor &color)
{
    normalForeground = color;
    foreground = color;
    update();
}

void CustomButton::setHoverForeground(const QColor &color)
{
    hoverForeground = color;
    update();
}

void CustomButton::setCheckedForeground(const QColor &color)
{
    checkedForeground = color;
    update();
}

void CustomButton::setHoverBackground(const QColor &color)
{
    hoverBackground = color;
    update();
}

void CustomButton::setCheckedBackground(const QColor &color)
{
    checkedBackground = color;
    update();
}

void CustomButton::enterEvent(QEvent *event)
{
    background = isChecked() ? checkedBackground : hoverBackground;
    foreground = isChecked() ? checkedForeground : hoverForeground;
    QAbstractButton::enterEvent(event);
}

void CustomButton::leaveEvent(QEvent *event)
{
    restColors();
    QAbstractButton::leaveEvent(event);
}

void CustomButton::paintEvent(QPaintEvent *)
{
    painter.begin(this);
    painter.fillRect(rect(), background);
    paintContent(&painter);
    if (!isEnabled())
        painter.fillRect(rect(), QColor(200, 200, 200, 150));
    painter.end();
}
