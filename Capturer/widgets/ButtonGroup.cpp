#include "ButtonGroup.h"

ButtonGroup::ButtonGroup(QObject *parent) : QObject(parent) {}

void ButtonGroup::addButton(QAbstractButton *button)
{
    if (!button)
        return;
    buttons_.append(button);
    connect(button, &QAbstractButton::clicked, this, [this, button]() { emit buttonClicked(button); });
    connect(button, &QAbstractButton::toggled, this, [this, button](bool on) {
        emit buttonToggled(button, on);
        if (on) {
            QAbstractButton *previous = checked;
            checked = button;
            if (previous && previous != button)
                previous->setChecked(false);
        } else if (checked == button) {
            checked = nullptr;
            emit uncheckedAll();
        }
    });
}

void ButtonGroup::uncheckAll()
{
    if (checked)
        checked->setChecked(false);
}
