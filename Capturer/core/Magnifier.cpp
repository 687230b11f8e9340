/*
 * Shows a small piece of a captured screen enlarged, with a cross-hair and the colour at its
 * centre. The owner takes the rectangle from grabRect, cuts the piece with areaOf and hands it
 * over with setArea; painting then scales it and picks the colour.
 */
#include "Magnifier.h"

#include "WindowList.h"

#include <QLabel>
#include <QPainter>

Magnifier::Magnifier(QWidget *parent) : QWidget(parent), label(new QLabel(this))
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    label->setGeometry(0, viewSize.height(), viewSize.width(), 30);
    label->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Consolas"), 9);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    setFixedSize(viewSize.width(), viewSize.height() + label->height());
    hide();
}

QRect Magnifier::grabRectAt(const QPoint &point) const
{
    // The odd size puts point on the exact middle pixel: (100, 100) gives x 85 to 115 and y 88 to
    // 112.
    return QRect(point.x() - areaSize.width() / 2, point.y() - areaSize.height() / 2, areaSize.width(),
                 areaSize.height());
}

QRect Magnifier::grabRect() const
{
    return grabRectAt(winlist::cursorPos());
}

QPixmap Magnifier::areaOf(const QPixmap &captured, const QRect &rect)
{
    QPixmap part(rect.size());
    part.fill(Qt::transparent);
    // Near an edge the rectangle sticks out. For point (10, 9) it starts at (-5, -3), so the
    // visible part is drawn at (5, 3) and the centre stays put.
    const QRect inside = rect.intersected(captured.rect());
    if (!inside.isEmpty()) {
        QPainter painter(&part);
        painter.drawPixmap(inside.topLeft() - rect.topLeft(), captured, inside);
    }
    return part;
}

void Magnifier::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap view = area.scaled(viewSize, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
    painter.fillRect(rect(), QColor(0, 0, 0, 150));
    painter.drawPixmap(0, 0, view);

    const int cx = viewSize.width() / 2;
    const int cy = viewSize.height() / 2;
    painter.setPen(QPen(QColor(0, 100, 250, 200), 5, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    painter.drawLine(0, cy, viewSize.width(), cy);
    painter.drawLine(cx, 0, cx, viewSize.height());

    // Read from the scaled view, not the widget, where the cross-hair already covers this pixel.
    // The colour is refreshed only by painting, and is invalid while no area is set.
    centerColor_ = view.isNull() ? QColor() : view.toImage().pixelColor(cx, cy);
    painter.setPen(QPen(centerColor_, 5, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(cx - 2, cy, cx + 3, cy);

    painter.setPen(Qt::white);
    painter.drawRect(0, 0, viewSize.width() - 1, viewSize.height() - 1);
    label->setText(colorString());
}
