#pragma once
// The look of the browser's tabs: outlines with flared bottom corners, the fading title, the
// favicon or, while the tab's page loads, the loading arc. Proxies the application style.
// GUI thread.
#include <QProxyStyle>

class Kv_TabbarShapeStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit Kv_TabbarShapeStyle(int isInprivate);
    ~Kv_TabbarShapeStyle() override;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;

signals:
    // A loading arc was painted into iconRect; the bar repaints it with the next angle.
    void paintLoadingIcon(QRect iconRect) const;

private:
    int isInprivate;
};
