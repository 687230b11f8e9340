#pragma once
// The line and pencil sub-menu: a pen width and a colour.

#include "EditMenu.h"

class ColorPanel;
class WidthButton;

class LineEditMenu : public EditMenu {
    Q_OBJECT

public:
    explicit LineEditMenu(QWidget *parent = nullptr);

    WidthButton *widthButton() const { return width; }
    ColorPanel *colorPanel() const { return panel; }

private:
    WidthButton *width;
    ColorPanel *panel;
};
