#pragma once
// The mosaic and eraser sub-menu: a brush width.

#include "EditMenu.h"

class WidthButton;

class EraseMenu : public EditMenu {
    Q_OBJECT

public:
    explicit EraseMenu(QWidget *parent = nullptr);

    // Stores the pen and shows its width, without styleChanged.
    void setPen(const QPen &pen) override;
    WidthButton *widthButton() const { return width; }

private:
    WidthButton *width;
};
