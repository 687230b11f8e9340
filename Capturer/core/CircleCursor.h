#pragma once
// The round cursor image of the mosaic and eraser tools: a circle of the brush's diameter in a
// 51 x 51 pixmap. Owned by the screenshot window; GUI thread only.

#include <QObject>
#include <QPixmap>

class CircleCursor : public QObject {
    Q_OBJECT

public:
    explicit CircleCursor(int width);

    // Redraws the pixmap for the current width.
    void draw();
    QPixmap pixmap() const { return pixmap_; }
    int width() const { return width_; }

public slots:
    void setWidth(int width);

private:
    QPixmap pixmap_;
    int width_;
};
