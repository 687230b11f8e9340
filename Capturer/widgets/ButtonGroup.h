#pragma once
// A radio-like group of checkable buttons that also allows none to be checked: checking one
// unchecks the one before, and a click on the checked one leaves the group empty. It does not
// own its buttons. GUI thread only.

#include <QAbstractButton>
#include <QList>
#include <QObject>

class ButtonGroup : public QObject {
    Q_OBJECT

public:
    explicit ButtonGroup(QObject *parent = nullptr);

    void addButton(QAbstractButton *button);
    // Unchecks the checked member, if any; uncheckedAll follows once.
    void uncheckAll();

    QList<QAbstractButton *> buttons() const { return buttons_; }
    QAbstractButton *checkedButton() const { return checked; }

signals:
    void buttonClicked(QAbstractButton *button);
    void buttonToggled(QAbstractButton *button, bool checked);
    // The group was left without a checked member.
    void uncheckedAll();

private:
    QList<QAbstractButton *> buttons_;
    QAbstractButton *checked = nullptr;
};
