#pragma once
// The "Zoom" row of the navigation bar's main menu: zoom out, the current zoom text (reset), zoom in
// and full screen. It keeps no zoom state; the navigation bar sets the text. Presses on its
// background are taken so that the menu stays open. Main thread.

#include <QWidget>

namespace Ui {
class Kv_Control_ZoomBar;
}
class QToolButton;

class Kv_Control_ZoomBar : public QWidget {
    Q_OBJECT
public:
    explicit Kv_Control_ZoomBar(QWidget* parent = nullptr);
    ~Kv_Control_ZoomBar() override;

    // The middle button's text, for example "110%".
    void setZoomText(const QString& text);
    QString zoomText() const;

signals:
    void onZoomOut();
    void onZoomIn();
    void onZoomReset();
    void onFullScreen();

protected:
    bool event(QEvent* event) override;

private:
    Ui::Kv_Control_ZoomBar* ui;
};
