#pragma once
// The rectangle and ellipse sub-menu: a pen width, a fill switch and a colour.

#include "EditMenu.h"

class ButtonGroup;
class ColorPanel;
class IconButton;
class WidthButton;

class GraphMenu : public EditMenu {
    Q_OBJECT

public:
    explicit GraphMenu(QWidget *parent = nullptr);

    WidthButton *widthButton() const { return width; }
    IconButton *fillButton() const { return fillButton_; }
    ColorPanel *colorPanel() const { return panel; }

private:
    ButtonGroup *group;
    WidthButton *width;
    IconButton *fillButton_;
    ColorPanel *panel;
};
