#pragma once
// A colour swatch that opens a colour dialog (with alpha) when clicked; a colour chosen there
// becomes the swatch's and is reported by changed. The dialog is a top-level window the button
// owns.

#include "ColorButton.h"

class QColorDialog;

class ColorDialogButton : public ColorButton {
    Q_OBJECT

public:
    explicit ColorDialogButton(const QColor &color, QWidget *parent = nullptr);
    ~ColorDialogButton() override;

    QColorDialog *colorDialog() const { return dialog; }

private:
    QColorDialog *dialog;
};
