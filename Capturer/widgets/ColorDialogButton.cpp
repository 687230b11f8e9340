#include "ColorDialogButton.h"

#include <QColorDialog>

ColorDialogButton::ColorDialogButton(const QColor &color, QWidget *parent)
    : ColorButton(color, parent), dialog(new QColorDialog())
{
    dialog->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    connect(this, qOverload<const QColor &>(&ColorButton::clicked), this, [this](const QColor &current) {
        dialog->setCurrentColor(current);
        dialog->show();
    });
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor &selected) {
        if (selected.isValid())
            setColor(selected);
    });
}

ColorDialogButton::~ColorDialogButton()
{
    delete dialog;
}
