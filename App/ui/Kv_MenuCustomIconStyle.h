#pragma once
// The icon size of the navigation bar's menus, set per menu. GUI thread.

#include <QProxyStyle>

class Kv_MenuCustomIconStyle : public QProxyStyle {
public:
    explicit Kv_MenuCustomIconStyle(int iconSize);
    ~Kv_MenuCustomIconStyle() override;

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;

private:
    int iconSize;
};
