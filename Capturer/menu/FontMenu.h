#pragma once
// The text sub-menu: font family, style and pixel size, and a colour.

#include "EditMenu.h"

#include <QFont>

class ColorPanel;
class QComboBox;

class FontMenu : public EditMenu {
    Q_OBJECT

public:
    explicit FontMenu(QWidget *parent = nullptr);

    // The family, style and size the boxes show.
    QFont font() const;
    QComboBox *familyBox() const { return family; }
    QComboBox *styleBox() const { return style; }
    QComboBox *sizeBox() const { return size; }
    ColorPanel *colorPanel() const { return panel; }

private:
    QComboBox *family;
    QComboBox *style;
    QComboBox *size;
    ColorPanel *panel;
};
