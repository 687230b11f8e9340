/*
 * Overrides two metrics, returning the icon size given at construction for small icons and 1 for
 * the spacing of menu-bar items; other metrics come from the base style.
 */
#include "Kv_MenuCustomIconStyle.h"

Kv_MenuCustomIconStyle::Kv_MenuCustomIconStyle(int iconSize) : QProxyStyle(), iconSize(iconSize) {}

Kv_MenuCustomIconStyle::~Kv_MenuCustomIconStyle() = default;

int Kv_MenuCustomIconStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == QStyle::PM_MenuBarItemSpacing)
        return 1;
    if (metric == QStyle::PM_SmallIconSize)
        return iconSize;
    return QProxyStyle::pixelMetric(metric, option, widget);
}
