#pragma once
// The frame of a frameless top-level window whose content covers it all (a page standing alone as
// a window): its border resizes the window and a drag with Alt held moves it, through the window
// manager when it takes the request, by hand when it does not. Watches every mouse event of the
// window before its widgets see it. Main thread.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <QWindow>

namespace kv::frameless {

class WindowFrame : public QObject {
    Q_OBJECT
public:
    // Owned by |window|; |border| is the width of the resize border in logical pixels.
    explicit WindowFrame(QWindow* window, int border = 5);

    QWindow* window() const { return window_; }
    // Gives |window| a frame unless it has one.
    static WindowFrame* attach(QWindow* window, int border = 5);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int edgeHit(const QPoint& globalPos) const;

    QPointer<QWindow> window_;
    int border_;
    enum { None, Move, Resize } manual_ = None;
    Qt::Edges edges_;
    QPoint start_;
    QRect startGeometry_;
    bool cursorSet_ = false;
};

} // namespace kv::frameless
