/*
 * Keeps only a pointer to the panel, which the base class creates as a Qt child.
 */
#pragma once
// The arrow sub-menu: a colour.

#include "EditMenu.h"

class ColorPanel;

class ArrowEditMenu : public EditMenu {
    Q_OBJECT

public:
    explicit ArrowEditMenu(QWidget *parent = nullptr);

    ColorPanel *colorPanel() const { return panel; }

private:
    ColorPanel *panel;
};
