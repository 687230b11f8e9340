/*
 * Paints a brush-sized circle into the middle of a transparent pixmap, at construction and at each
 * draw call.
 */
#include "CircleCursor.h"

#include <QPainter>

CircleCursor::CircleCursor(int width) : pixmap_(51, 51), width_(width)
{
    draw();
}

// Only stores the width; the pixmap stays as it was until draw is called.
void CircleCursor::setWidth(int width)
{
    width_ = width;
}

void CircleCursor::draw()
{
    pixmap_.fill(Qt::transparent);
    QPainter painter(&pixmap_);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(QStringLiteral("#888888")), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QColor(225, 200, 0, 175));
    // Width 20 starts at 25 - 10 = 15 and spans 15 to 35.
    painter.drawEllipse(25 - width_ / 2, 25 - width_ / 2, width_, width_);
}
