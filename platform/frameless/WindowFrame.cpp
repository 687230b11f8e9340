/*
 * Filters a window's mouse events to give it a resize border and an Alt drag. A left press picks
 * the action and offers it to the window manager; if that fails, manual_ remembers the action and
 * later moves apply it until a release. The press also stores the start point and geometry that
 * those moves are measured from. Moves with no button held only keep the edge cursor up to date.
 */
#include "WindowFrame.h"

#include "FramelessSupport.h"

#include <QMouseEvent>
#include <QWindow>

namespace kv::frameless {

// The window is used at once and must not be null; attach() checks that first.
WindowFrame::WindowFrame(QWindow* window, int border) : QObject(window), window_(window), border_(border)
{
    window->installEventFilter(this);
}

WindowFrame* WindowFrame::attach(QWindow* window, int border)
{
    if (!window)
        return nullptr;
    // An existing frame is returned as it is, keeping its own border width and ignoring the one
    // passed here.
    if (auto* frame = window->findChild<WindowFrame*>(QString(), Qt::FindDirectChildrenOnly))
        return frame;
    return new WindowFrame(window, border);
}

int WindowFrame::edgeHit(const QPoint& globalPos) const
{
    // In these states the window has no border to drag, so presses at its edge reach the content.
    if (window_->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return HitNone;
    // Equal minimum and maximum mean a fixed size in that direction.
    const bool hResizable = window_->minimumWidth() != window_->maximumWidth();
    const bool vResizable = window_->minimumHeight() != window_->maximumHeight();
    return hitTest(window_->frameGeometry(), globalPos, border_, hResizable, vResizable);
}

bool WindowFrame::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != window_)
        return false;
    switch (e->type()) {
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (manual_ != None && (me->buttons() & Qt::LeftButton)) {
            // Measured from the press, not from the last move, so clamping at a size limit does
            // not add up: the edge meets the pointer again when it comes back.
            const QPoint delta = me->globalPos() - start_;
            if (manual_ == Move)
                window_->setFramePosition(startGeometry_.topLeft() + delta);
            else
                window_->setGeometry(resizedGeometry(startGeometry_, edges_, delta, window_->minimumSize(),
                                                     window_->maximumSize()));
            return true;
        }
        if (me->buttons() == Qt::NoButton) {
            const int hit = edgeHit(me->globalPos());
            if (hit != HitNone) {
                window_->setCursor(cursorFor(hit));
                cursorSet_ = true;
            } else if (cursorSet_) {
                // Unset only if this filter set it, so a cursor chosen elsewhere is left alone.
                window_->unsetCursor();
                cursorSet_ = false;
            }
        }
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton)
            return false;
        // The border is tested before Alt, so an Alt press on an edge resizes.
        const int hit = edgeHit(me->globalPos());
        start_ = me->globalPos();
        if (hit != HitNone) {
            // A window manager that takes the request does it all; else the moves are followed here.
            edges_ = edgesOf(hit);
            startGeometry_ = window_->geometry();
            manual_ = startResize(window_, edges_) ? None : Resize;
            return true;
        }
        if (me->modifiers() & Qt::AltModifier) {
            // The frame geometry pairs with setFramePosition() in the move branch, as geometry()
            // pairs with setGeometry() for a resize.
            startGeometry_ = window_->frameGeometry();
            manual_ = startMove(window_) ? None : Move;
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (manual_ != None) {
            // Swallowed because the content never saw the press that began this drag.
            manual_ = None;
            return true;
        }
        return false;
    case QEvent::Leave:
        if (cursorSet_) {
            window_->unsetCursor();
            cursorSet_ = false;
        }
        return false;
    default:
        return false;
    }
}

} // namespace kv::frameless
