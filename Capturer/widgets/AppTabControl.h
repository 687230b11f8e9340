#pragma once
// A tab widget with its tabs on the west side and horizontal labels (see AppTabBar).

#include <QTabWidget>

class AppTabControl : public QTabWidget {
    Q_OBJECT

public:
    AppTabControl(int a, int b, QWidget *parent = nullptr);

private:
    int a;
    int b;
};
