#pragma once
// A zoomed view (five times) of the screen around the cursor with a cross-hair and the colour
// under it, shown by the screenshot window while a rectangle is chosen. Child of that window;
// GUI thread only.

#include <QColor>
#include <QPixmap>
#include <QWidget>

class QLabel;

class Magnifier : public QWidget {
    Q_OBJECT

public:
    explicit Magnifier(QWidget *parent = nullptr);

    // The source rectangle around the global cursor position.
    QRect grabRect() const;
    // The source rectangle around point.
    QRect grabRectAt(const QPoint &point) const;
    // The part of captured under rect, at rect's size; what lies outside captured stays clear.
    static QPixmap areaOf(const QPixmap &captured, const QRect &rect);

    void setArea(const QPixmap &pixmap) { area = pixmap; }
    QColor centerColor() const { return centerColor_; }
    // The centre colour as "#rrggbb".
    QString colorString() const { return centerColor_.name(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *label;
    QPixmap area;
    int zoom = 5;
    QSize areaSize{31, 25};
    QSize viewSize{155, 125};
    QColor centerColor_;
};
