#include "ColorPanel.h"

#include "ColorDialogButton.h"

#include <QGridLayout>

ColorPanel::ColorPanel(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->setVerticalSpacing(1);
    layout->setHorizontalSpacing(2);

    big = new ColorDialogButton(Qt::red, this);
    big->setFixedSize(29, 29);
    layout->addWidget(big, 0, 0, 2, 2);

    static const QColor kSwatches[2][8] = {
        {QColor(0, 0, 0), QColor(192, 192, 192), QColor(255, 0, 0), QColor(128, 0, 0), QColor(0, 255, 0),
         QColor(0, 255, 255), QColor(0, 0, 255), QColor(255, 0, 255)},
        {QColor(128, 128, 128), QColor(255, 255, 255), QColor(255, 255, 0), QColor(128, 128, 0), QColor(0, 128, 0),
         QColor(0, 128, 128), QColor(0, 0, 128), QColor(128, 255, 128)},
    };
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 8; ++column) {
            auto *swatch = new ColorButton(kSwatches[row][column], this);
            swatch->setFixedSize(14, 14);
            layout->addWidget(swatch, row, column + 2);
            connect(swatch, qOverload<const QColor &>(&ColorButton::clicked), this, &ColorPanel::setColor);
        }
    }
    connect(big, &ColorButton::changed, this, &ColorPanel::changed);
}

QColor ColorPanel::color() const
{
    return big->color();
}

void ColorPanel::setColor(const QColor &color)
{
    big->setColor(color);
}
