/*
 * Paints a status text with moving dots. setInfo starts or stops the timer, and each timeout takes
 * the old dots off text_ and appends the next step. text_ therefore holds status and dots
 * together, and ellipsis_ tells which part to remove.
 */
#include "InfoFrame.h"

#include <QPaintEvent>
#include <QPainter>

InfoFrame::InfoFrame(QWidget* parent) : QFrame(parent), timer_(new QTimer(this))
{
    timer_->setInterval(700);
    connect(timer_, &QTimer::timeout, this, &InfoFrame::createEllipsis);
}

void InfoFrame::setInfo(bool busy, const QString& text)
{
    if (busy == busy_ && text == text_)
        return;
    if (!busy)
        timer_->stop();
    busy_ = busy;
    text_ = text;
    if (busy)
        timer_->start();
    else
        timer_->stop();
    update();
}

void InfoFrame::createEllipsis()
{
    if (!ellipsis_.isEmpty())
        text_.remove(ellipsis_, Qt::CaseSensitive);
    static const char* const kSteps[] = {".     ", "..    ", "...   ", "....  ", "..... ", "......"};
    // The number of dots shown is the index of the next step: three lead to four, six or none to
    // one.
    const int dots = ellipsis_.count(QLatin1Char('.'));
    ellipsis_ = QLatin1String(kSteps[(dots >= 1 && dots <= 5) ? dots : 0]);
    text_ += ellipsis_;
    update();
}

void InfoFrame::paintEvent(QPaintEvent* event)
{
    // The first paint shows a dot without waiting for the timer.
    if (busy_ && ellipsis_.isEmpty())
        createEllipsis();
    const QRect area = event->rect();
    QPainter painter(this);
    QFont font;
    font.setPointSize(12);
    painter.setFont(font);
    painter.setPen(QColor(QStringLiteral("#565151")));
    const QFontMetrics metrics(font);
    const QRect bounds = metrics.boundingRect(text_);
    // At least 1, as it divides below. Text 500 wide in a width of 200 gets 500 / 200 + 2 = 4
    // lines.
    const int w = qMax(1, area.width() - 10);
    const int boxHeight = metrics.height() * (bounds.width() / w + 2);
    const QRect box(5, (area.height() - boxHeight) / 2, w, boxHeight);
    painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text_);
}
