/*
 * Keeps a round, transparent pen whose width follows one button, starting at 15. ImageWindow swaps
 * the brush for image pixels before it draws, so only the width matters there.
 */
#include "EraseMenu.h"

#include "WidthButton.h"

EraseMenu::EraseMenu(QWidget *parent) : EditMenu(parent)
{
    width = new WidthButton(QSize(height_, height_), true, 15, this);
    connect(width, &WidthButton::changed, this, [this](int w) {
        pen_.setWidth(w);
        emit changed();
    });
    addButton(width);
    connect(this, &EditMenu::styleChanged, this, [this]() { width->setValue(pen_.width()); });
    width->setChecked(true);
    pen_ = QPen(QBrush(Qt::transparent), 15, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void EraseMenu::setPen(const QPen &pen)
{
    pen_ = pen;
    width->setValue(pen.width());
}
