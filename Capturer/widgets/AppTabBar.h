#pragma once
// A tab bar for tabs on the west side whose labels stay horizontal: every tab is b wide and a high.

#include <QTabBar>

class AppTabBar : public QTabBar {
    Q_OBJECT

public:
    AppTabBar(int a, int b, QWidget *parent = nullptr);

    QSize tabSizeHint(int index) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int a;
    int b;
};
