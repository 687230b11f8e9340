/*
 * Draws and animates a two-state switch. A click or setChecked changes checked_ at once, announces
 * it and starts the timer; onTimeout then moves thumbX_ towards the end that checked_ names and
 * stops the timer there. While the timer runs a click is dropped, but a value from setChecked
 * waits in pending_ until the stop. Painting only reads this state.
 */
#include "OnOffButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

OnOffButton::OnOffButton(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(2 * margin_ + designHeight_);
    thumbX_ = 0;
    // Integer division: at height 26 this is 13 - 10 = 3, until resizeEvent sets the exact 2.5.
    thumbY_ = height() / 2 - (height() - margin_) / 2;
    connect(&timer_, &QTimer::timeout, this, &OnOffButton::onTimeout);
}

void OnOffButton::setChecked(bool checked)
{
    if (timer_.isActive()) {
        pending_ = checked ? 1 : 0;
        return;
    }
    checked_ = checked;
    timer_.start(10);
    update();
    emit toggled(checked_);
}

QSize OnOffButton::sizeHint() const
{
    return QSize(2 * (2 * margin_ + designHeight_), 2 * margin_ + designHeight_);
}

QSize OnOffButton::minimumSizeHint() const { return sizeHint(); }

void OnOffButton::onTimeout()
{
    const double end = slideEnd();
    // At 52 by 26 the end is 5 + 52 - 26 = 31, so a step is 1.55.
    const double step = end / 20;
    if (checked_) {
        // Twenty rounded additions may stop a hair short of the end; without the tolerance one
        // more step would overshoot it.
        if (thumbX_ < end && qAbs(end - thumbX_) > 1e-6) {
            thumbX_ += step;
            update();
            return;
        }
        thumbX_ = end;
    } else {
        if (thumbX_ > 0 && qAbs(thumbX_) > 1e-6) {
            thumbX_ -= step;
            update();
            return;
        }
        thumbX_ = 0;
    }
    // Must come before setChecked below, which would otherwise see an active timer and only store
    // the value again.
    timer_.stop();
    update();
    if (pending_ >= 0) {
        const bool next = pending_ == 1;
        // Cleared before the call: a slot on toggled may call setChecked and store a new value,
        // which a later clear would lose.
        pending_ = -1;
        setChecked(next);
    }
}

void OnOffButton::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled())
        return;
    if (event->buttons() & Qt::LeftButton)
        event->accept();
    else
        event->ignore();
}

void OnOffButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isEnabled())
        return;
    if (event->type() != QEvent::MouseButtonRelease || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (timer_.isActive())
        return;
    checked_ = !checked_;
    timer_.start(10);
    update();
    emit toggled(checked_);
}

void OnOffButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor track, thumb;
    qreal opacity;
    if (!isEnabled()) {
        track = offColor_;
        opacity = 0.26;
        thumb = disabledThumb_;
    } else if (checked_) {
        track = onColor_;
        thumb = onColor_;
        opacity = 0.6;
    } else {
        track = offColor_;
        opacity = 0.8;
        thumb = offThumb_;
    }
    painter.setOpacity(opacity);
    QPainterPath path;
    path.addRoundedRect(QRectF(margin_, margin_, width() - 2 * margin_, height() - 2 * margin_), radius_, radius_);
    painter.fillPath(path.simplified(), track);
    painter.setOpacity(1.0);
    painter.setBrush(thumb);
    // At height 26 the thumb is 21 across and the track 16 high, so it stands out 2.5 above and
    // below.
    const double side = height() - margin_;
    painter.drawEllipse(QRectF(thumbX_, thumbY_, side, side));
}

void OnOffButton::resizeEvent(QResizeEvent* event)
{
    // The end depends on the width, so the thumb jumps to it; a running slide finishes on its next
    // tick.
    thumbX_ = checked_ ? slideEnd() : 0;
    thumbY_ = height() * 0.5 - (height() - margin_) * 0.5;
    update();
    QWidget::resizeEvent(event);
}
