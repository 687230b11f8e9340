/*
 * Ties a width button and a colour panel to one round-capped pen in both directions: the controls
 * write the pen and emit changed, and styleChanged writes the pen back to them.
 */
#include "LineEditMenu.h"

#include "ColorPanel.h"
#include "WidthButton.h"

LineEditMenu::LineEditMenu(QWidget *parent) : EditMenu(parent)
{
    width = new WidthButton(QSize(height_, height_), true, 3, this);
    connect(width, &WidthButton::changed, this, [this](int w) {
        pen_.setWidth(w);
        emit changed();
    });
    addButton(width);
    addSeparator();
    panel = addColorPanel();
    width->setChecked(true);
    pen_ = QPen(panel->color(), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    connect(this, &EditMenu::styleChanged, this, [this]() {
        width->setValue(pen_.width());
        panel->setColor(pen_.color());
    });
}
