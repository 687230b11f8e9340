/*
 * Starts from a one-pixel pen in the panel's colour and copies any pen set from outside back to
 * the panel.
 */
#include "ArrowEditMenu.h"

#include "ColorPanel.h"

ArrowEditMenu::ArrowEditMenu(QWidget *parent) : EditMenu(parent), panel(addColorPanel())
{
    pen_ = QPen(panel->color(), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    connect(this, &EditMenu::styleChanged, this, [this]() { panel->setColor(pen_.color()); });
}
