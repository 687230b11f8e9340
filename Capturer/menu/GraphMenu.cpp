/*
 * Joins a width button, a fill switch and a colour panel around one pen, where outline and fill
 * exclude each other. The width button remembers the outline width while the fill is on, because
 * the pen's own width is then 0.
 */
#include "GraphMenu.h"

#include "ButtonGroup.h"
#include "ColorPanel.h"
#include "IconButton.h"
#include "WidthButton.h"

GraphMenu::GraphMenu(QWidget *parent) : EditMenu(parent), group(new ButtonGroup(this))
{
    width = new WidthButton(QSize(height_, height_), true, 3, this);
    connect(width, &WidthButton::changed, this, [this](int w) {
        // A width means an outline: the fill switch goes off with the fill it stood for.
        if (fillButton_->isChecked())
            fillButton_->setChecked(false);
        // Written after the switch went off, since the toggled slot puts the button's value into
        // the pen.
        pen_.setWidth(w);
        fill_ = false;
        emit changed();
    });
    group->addButton(width);
    addButton(width);
    addSeparator();

    fillButton_ = new IconButton(QPixmap(QStringLiteral(":/icon/res/fill")), QSize(height_, height_),
                                 QSize(iconSize, iconSize), true, this);
    connect(fillButton_, &QAbstractButton::toggled, this, [this](bool checked) {
        fill_ = checked;
        // With 5 on the width button, switching the fill on gives the pen width 0 and switching it
        // off gives 5 again.
        pen_.setWidth(checked ? 0 : width->value());
        emit changed();
    });
    group->addButton(fillButton_);
    addButton(fillButton_);
    addSeparator();

    panel = addColorPanel();

    width->setChecked(true);
    pen_ = QPen(panel->color(), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);

    connect(this, &EditMenu::styleChanged, this, [this]() {
        fillButton_->setChecked(fill_);
        panel->setColor(pen_.color());
        if (!fill_)
            width->setValue(pen_.width());
    });
}
