/*
 * Lays out one row of controls and holds the pen and fill they stand for, reporting changes on two
 * signals. The setters emit styleChanged, which sub-menus use to refresh their controls, while a
 * colour picked in the panel goes into the pen and emits changed.
 */
#include "EditMenu.h"

#include "ColorPanel.h"
#include "CustomButton.h"
#include "Separator.h"

#include <QHBoxLayout>

EditMenu::EditMenu(QWidget *parent) : QWidget(parent), layout_(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("EditMenu"));
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    setCursor(Qt::ArrowCursor);
    setFixedHeight(height_);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlags(Qt::ToolTip | Qt::WindowStaysOnTopHint);
    layout_->setSpacing(0);
    layout_->setContentsMargins(0, 0, 0, 0);
}

void EditMenu::setPen(const QPen &pen)
{
    pen_ = pen;
    emit styleChanged();
}

QPen EditMenu::pen() const
{
    return pen_;
}

void EditMenu::setFill(bool fill)
{
    fill_ = fill;
    emit styleChanged();
}

bool EditMenu::fill() const
{
    return fill_;
}

void EditMenu::setStyle(const QPen &pen, bool fill)
{
    // Both values are stored before the one signal, so a slot does not see the new pen with the
    // old fill.
    pen_ = pen;
    fill_ = fill;
    emit styleChanged();
}

void EditMenu::addButton(CustomButton *button)
{
    button->setCheckedForeground(QColor(QStringLiteral("#ffffff")));
    button->setHoverBackground(QColor(QStringLiteral("#d0d0d5")));
    button->setCheckedBackground(QColor(QStringLiteral("#409eff")));
    layout_->addWidget(button);
}

void EditMenu::addSeparator()
{
    layout_->addWidget(new Separator(this));
}

void EditMenu::addWidget(QWidget *widget)
{
    layout_->addWidget(widget);
}

ColorPanel *EditMenu::addColorPanel()
{
    auto *panel = new ColorPanel(this);
    connect(panel, &ColorPanel::changed, this, [this](const QColor &color) {
        // The pen is updated first, so a slot on changed that calls pen() reads the new colour.
        pen_.setColor(color);
        emit changed();
    });
    addWidget(panel);
    return panel;
}
