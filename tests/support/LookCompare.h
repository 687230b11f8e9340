#pragma once
// Compares what a widget shows with the look it should have: an image of the resources drawn into
// a rectangle over the grab's own background. The difference is the mean per-channel difference
// (0..255) over that rectangle, the smallest one within a pixel's shift either way (styles move a
// pressed or checked button's contents by a pixel).

#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cstdlib>

namespace kvtest {

// |image| scaled smoothly into |target| of a copy of |grab| whose |target| was first filled with
// |background|: what the grab should show there.
inline QImage expectedLook(const QImage& grab, const QRect& target, const QImage& image, const QColor& background)
{
    QImage expected = grab.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(target, background);
    painter.drawImage(target, image);
    return expected;
}

inline double lookDifference(const QImage& grab, const QImage& expected, const QRect& area)
{
    const QImage a = grab.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    double best = 255;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            qint64 sum = 0, count = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const int ax = x + dx, ay = y + dy;
                    if (ax < 0 || ay < 0 || ax >= a.width() || ay >= a.height() || x >= b.width() || y >= b.height())
                        continue;
                    const QRgb p = a.pixel(ax, ay), q = b.pixel(x, y);
                    sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
                    count += 3;
                }
            if (count)
                best = std::min(best, double(sum) / double(count));
        }
    return best;
}

// The rectangle an image of |size| takes when drawn centred in |box| at its size, or scaled down
// to fit with its aspect kept (a style sheet's "image").
inline QRect fittedRect(const QSize& size, const QRect& box)
{
    const QSize fitted = size.width() <= box.width() && size.height() <= box.height()
                             ? size
                             : size.scaled(box.size(), Qt::KeepAspectRatio);
    return QRect(box.x() + (box.width() - fitted.width()) / 2, box.y() + (box.height() - fitted.height()) / 2,
                 fitted.width(), fitted.height());
}

// The smallest mean per-channel difference between |needle| (opaque) and a same-sized part of
// |grab|, and where that part lies: whether and where the grab shows the picture.
inline double bestMatch(const QImage& grab, const QImage& needle, QPoint* at = nullptr)
{
    const QImage a = grab.convertToFormat(QImage::Format_RGB32);
    const QImage b = needle.convertToFormat(QImage::Format_RGB32);
    auto diff = [&](int ox, int oy, int step) {
        qint64 sum = 0, count = 0;
        for (int y = 0; y < b.height(); y += step)
            for (int x = 0; x < b.width(); x += step) {
                const QRgb p = a.pixel(ox + x, oy + y), q = b.pixel(x, y);
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
                count += 3;
            }
        return count ? double(sum) / double(count) : 255.0;
    };
    double best = 255;
    for (int oy = 0; oy + b.height() <= a.height(); ++oy)
        for (int ox = 0; ox + b.width() <= a.width(); ++ox) {
            // A coarse look first: most places differ at once.
            if (diff(ox, oy, 4) > best + 20)
                continue;
            const double d = diff(ox, oy, 1);
            if (d < best) {
                best = d;
                if (at)
                    *at = QPoint(ox, oy);
            }
        }
    return best;
}

} // namespace kvtest
