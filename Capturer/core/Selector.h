#pragma once
// The overlay, as large as the virtual desktop, in which the user picks a rectangle of the
// screen: a mask outside it, a border with eight handles, a size plate, the window under the
// cursor before the first press, mouse drawing, moving and resizing, and one-pixel key steps.
// Its widget coordinates are global screen coordinates. Base of the screenshot window and the
// recorders, which act once a rectangle is settled. Lives as long as its owner; GUI thread only.
//
// On X11 it is an override-redirect window: start() grabs the keyboard and the mouse, exit()
// frees them. Without a compositing manager the translucent mask would paint black, so start()
// then grabs the desktop and the overlay paints that under its mask.

#include "CaptureConfig.h"
#include "Resizer.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QWidget>

class SizeInfoWidget;

enum SelectorStatus : int {
    INITIAL = 0,
    NORMAL = 1,
    SELECTING = 2,
    CAPTURED = 3,
    MOVING = 4,
    RESIZING = 5,
    LOCKED = 6,
};

class Selector : public QWidget {
    Q_OBJECT

public:
    explicit Selector(QWidget *parent = nullptr);

    static void drawSelector(QPainter *painter, const Resizer &resizer);

    SelectorStatus selectorStatus() const { return status; }
    QRect selected() const { return box.rect(); }
    QPen borderPen() const { return pen; }
    QColor mask() const { return maskColor; }
    // The desktop painted under the mask when no compositing manager runs; null otherwise.
    QPixmap desktopBackdrop() const { return backdrop; }

signals:
    void captured();
    void moved();
    void resized();
    void locked();

public slots:
    virtual void start();
    virtual void exit();

    void setBorderColor(const QColor &color);
    void setBorderWidth(int width);
    void setBorderStyle(Qt::PenStyle style);
    void setMaskColor(const QColor &color);
    void setUseDetectWindow(bool use);
    // One selector object of the settings file ("border" and "mask"); a value of a wrong type
    // is logged and changes nothing.
    void updateTheme(json &setting);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    // The move, edge and select-all keys; true when the key was one of them.
    bool handleSelectorKey(int key, Qt::KeyboardModifiers modifiers);
    // Keeps the settled box on the screen.
    void clampToRange();
    // True for an overlay that paints a desktop grab of its own, so start() needs none.
    virtual bool paintsOwnDesktop() const { return false; }

    QPainter painter;
    SelectorStatus status = INITIAL;
    PointPosition pressPosition = OUTSIDE;
    QPoint moveBegin;
    QPoint moveEnd;
    QPoint resizeBegin;
    QPoint resizeEnd;
    int pendingUpdate = 0;
    Resizer box;
    SizeInfoWidget *sizeInfo;
    QPen pen;
    QColor maskColor;
    bool useDetectWindow = true;
    QPixmap backdrop;
};
