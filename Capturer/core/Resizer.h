#pragma once
// A rectangle given by two corners that need not be ordered (the first is where a drag began),
// with the hit tests of its borders, anchors and inside, and moves kept inside a range. The
// region selector's box and the shape box of the annotation commands. A value type.

#include <QPoint>
#include <QRect>
#include <QVector>

enum PointPosition : unsigned int {
    X1_BORDER = 0x1,
    X2_BORDER = 0x2,
    Y1_BORDER = 0x4,
    Y2_BORDER = 0x8,
    BORDER = 0xF,
    X1_ANCHOR = 0x10,
    X2_ANCHOR = 0x20,
    Y1_ANCHOR = 0x40,
    Y2_ANCHOR = 0x80,
    X1Y1_ANCHOR = 0x100,
    X1Y2_ANCHOR = 0x200,
    X2Y1_ANCHOR = 0x400,
    X2Y2_ANCHOR = 0x800,
    ROTATE_ANCHOR = 0x1000,
    INSIDE = 0x10000,
    OUTSIDE = 0x20000,
    LEFT_BORDER = 0x10000001,
    RIGHT_BORDER = 0x10000002,
    TOP_BORDER = 0x10000003,
    BOTTOM_BORDER = 0x10000004,
    LEFT_ANCHOR = 0x10000010,
    RIGHT_ANCHOR = 0x10000020,
    TOP_ANCHOR = 0x10000030,
    BOTTOM_ANCHOR = 0x10000040,
    TOP_LEFT_ANCHOR = 0x10000100,
    BOTTOM_LEFT_ANCHOR = 0x10000200,
    TOP_RIGHT_ANCHOR = 0x10000300,
    BOTTOM_RIGHT_ANCHOR = 0x10000400,
};

class Resizer {
public:
    Resizer(int x1, int y1, int x2, int y2, int borderWidth = 5);
    explicit Resizer(const QRect &rect, int borderWidth = 5);

    int left() const { return qMin(x1, x2); }
    int right() const { return qMax(x1, x2); }
    int top() const { return qMin(y1, y2); }
    int bottom() const { return qMax(y1, y2); }
    int width() const { return qAbs(x1 - x2) + 1; }
    int height() const { return qAbs(y1 - y2) + 1; }
    // The normalised box.
    QRect rect() const { return QRect(QPoint(left(), top()), QPoint(right(), bottom())); }

    PointPosition absolutePos(const QPoint &point) const;
    PointPosition relativePos(const QPoint &point) const;
    // The eight anchor squares: the corners, then the middles of the edges.
    QVector<QRect> anchors() const;
    // Moves both corners, no further than the range's edges allow.
    void move(int dx, int dy);
    void setRect(const QRect &rect);
    bool contains(const QPoint &point) const;
    bool isRotateAnchor(const QPoint &point) const;

    int x1;
    int y1;
    int x2;
    int y2;
    QRect range;
    int borderWidth;
    bool rotate = false;

private:
    static QRect anchor(int x, int y) { return QRect(x - 2, y - 2, 5, 5); }
    QRect rotateAnchor() const;
    int middleX() const { return (x1 + x2) / 2; }
    int middleY() const { return (y1 + y2) / 2; }
};
