#include "AppTabControl.h"

#include "AppTabBar.h"

AppTabControl::AppTabControl(int a, int b, QWidget *parent) : QTabWidget(parent), a(a), b(b)
{
    setTabBar(new AppTabBar(a, b, parent));
    setTabPosition(QTabWidget::West);
}
