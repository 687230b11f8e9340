#include "ArrowEditMenu.h"

#include "ColorPanel.h"

ArrowEditMenu::ArrowEditMenu(QWidget *parent) : EditMenu(parent), panel(new ColorPanel(this))
{
    connect(panel, &ColorPanel::changed, this, [this](const QColor &color) {
        pen_.setColor(color);
        emit changed();
    });
    addWidget(panel);
    pen_ = QPen(panel->color(), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    connect(this, &EditMenu::styleChanged, this, [this]() { panel->setColor(pen_.color()); });
}
