/*
 * Classifies a point against a box kept as two raw corners, and shifts or replaces that box. The
 * hit tests build their rectangles from the corners on each call, so nothing is cached and a
 * caller may write x1, y1, x2 and y2 directly. absolutePos answers in terms of the stored corners,
 * relativePos in terms of the sides as seen.
 */
#include "Resizer.h"

#include "DisplayInfo.h"

Resizer::Resizer(int x1, int y1, int x2, int y2, int borderWidth)
    : x1(x1), y1(y1), x2(x2), y2(y2), range(QPoint(0, 0), DisplayInfo::maxSize()), borderWidth(borderWidth)
{
}

Resizer::Resizer(const QRect &rect, int borderWidth)
    : Resizer(rect.left(), rect.top(), rect.right(), rect.bottom(), borderWidth)
{
}

QRect Resizer::rotateAnchor() const
{
    // A 9 by 9 square centred 10 pixels above the top edge: with top() at 100 it covers rows 86 to
    // 94.
    return QRect(middleX() - 4, top() - 10 - 4, 9, 9);
}

// Names the hit by stored coordinate, so a drag can go on changing x1 after it has crossed x2.
// Anchors are tested before borders because they lie on them and would otherwise be reported as
// borders.
PointPosition Resizer::absolutePos(const QPoint &p) const
{
    const int w = borderWidth;
    if (anchor(x1, middleY()).contains(p))
        return X1_ANCHOR;
    if (anchor(x2, middleY()).contains(p))
        return X2_ANCHOR;
    if (anchor(middleX(), y2).contains(p))
        return Y2_ANCHOR;
    if (anchor(middleX(), y1).contains(p))
        return Y1_ANCHOR;
    if (anchor(x1, y1).contains(p))
        return X1Y1_ANCHOR;
    if (anchor(x2, y1).contains(p))
        return X2Y1_ANCHOR;
    if (anchor(x1, y2).contains(p))
        return X1Y2_ANCHOR;
    if (anchor(x2, y2).contains(p))
        return X2Y2_ANCHOR;
    // The strip is centred on the edge: borderWidth 5 and y1 100 give rows 98 to 102.
    if (QRect(left(), y1 - w / 2, width(), w).contains(p))
        return Y1_BORDER;
    if (QRect(left(), y2 - w / 2, width(), w).contains(p))
        return Y2_BORDER;
    if (QRect(x1 - w / 2, top(), w, height()).contains(p))
        return X1_BORDER;
    if (QRect(x2 - w / 2, top(), w, height()).contains(p))
        return X2_BORDER;
    if (rotate && rotateAnchor().contains(p))
        return ROTATE_ANCHOR;
    if (contains(p))
        return INSIDE;
    return OUTSIDE;
}

// Tests by visible side instead: after a drag from right to left, the side at x1 is the right one
// here.
PointPosition Resizer::relativePos(const QPoint &p) const
{
    const int w = borderWidth;
    if (anchor(left(), middleY()).contains(p))
        return LEFT_ANCHOR;
    if (anchor(right(), middleY()).contains(p))
        return RIGHT_ANCHOR;
    if (anchor(middleX(), top()).contains(p))
        return TOP_ANCHOR;
    if (anchor(middleX(), bottom()).contains(p))
        return BOTTOM_ANCHOR;
    if (anchor(left(), top()).contains(p))
        return TOP_LEFT_ANCHOR;
    if (anchor(right(), top()).contains(p))
        return TOP_RIGHT_ANCHOR;
    if (anchor(right(), bottom()).contains(p))
        return BOTTOM_RIGHT_ANCHOR;
    if (anchor(left(), bottom()).contains(p))
        return BOTTOM_LEFT_ANCHOR;
    if (QRect(left() - w / 2, top(), w, height()).contains(p))
        return LEFT_BORDER;
    if (QRect(right() - w / 2, top(), w, height()).contains(p))
        return RIGHT_BORDER;
    if (QRect(left(), top() - w / 2, width(), w).contains(p))
        return TOP_BORDER;
    if (QRect(left(), bottom() - w / 2, width(), w).contains(p))
        return BOTTOM_BORDER;
    if (rotate && rotateAnchor().contains(p))
        return ROTATE_ANCHOR;
    if (contains(p))
        return INSIDE;
    return OUTSIDE;
}

QVector<QRect> Resizer::anchors() const
{
    return {anchor(x1, y1), anchor(x1, y2), anchor(x2, y1), anchor(x2, y2),
            anchor(x1, middleY()), anchor(x2, middleY()), anchor(middleX(), y1), anchor(middleX(), y2)};
}

void Resizer::move(int dx, int dy)
{
    // The range starts at 0, so -left() is the room on that side: left() 3 and dx -10 give -3.
    // Both corners take the same shift, which keeps the size.
    dx = dx < 0 ? qMax(dx, -left()) : qMin(dx, range.right() - right());
    dy = dy < 0 ? qMax(dy, -top()) : qMin(dy, range.bottom() - bottom());
    x1 += dx;
    x2 += dx;
    y1 += dy;
    y2 += dy;
}

void Resizer::setRect(const QRect &r)
{
    // QRect's right() and bottom() are inclusive: a width of 5 from 10 gives x1 10 and x2 14, and
    // width() is 5 again.
    x1 = r.left();
    y1 = r.top();
    x2 = r.right();
    y2 = r.bottom();
}

bool Resizer::contains(const QPoint &point) const
{
    return rect().contains(point);
}

bool Resizer::isRotateAnchor(const QPoint &point) const
{
    return rotateAnchor().contains(point);
}
