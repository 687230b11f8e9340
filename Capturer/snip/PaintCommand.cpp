/*
 * Keeps the geometry of one mark and paints it. Most shapes are drawn from the two corners in box,
 * an arrow from six points worked out from them, a stroke from its point lists and a text from its
 * editor. Calls that drag a mark change this state and emit modified with the kind of repaint
 * wanted; the window that shows the mark answers through draw or drawModified. A stroke has to
 * pass through drawModified before draw can show it, because only that path moves newPoints_ into
 * points_.
 */
#include "PaintCommand.h"

#include <QPainter>
#include <QtMath>

#include <cmath>

PaintCommand::PaintCommand(Graph graph, const QPen &pen, bool fill, const QPoint &point, QWidget *parent)
    : graph_(graph), pen_(pen), fill_(fill), box(point.x(), point.y(), point.x(), point.y(), 5)
{
    switch (graph_) {
    case PENCIL:
    case MOSAIC:
    case ERASER:
        newPoints_.append(point);
        emit modified(DRAW_MODIFIED);
        break;
    case TEXT:
        makeTextEdit(parent);
        textEdit_->move(point);
        textEdit_->show();
        break;
    default:
        break;
    }
}

PaintCommand::~PaintCommand()
{
    delete textEdit_.data();
}

// Each change of the text asks for REFRESH: when the text gets shorter, only a rebuilt canvas
// loses the part drawn before.
void PaintCommand::makeTextEdit(QWidget *parent)
{
    textEdit_ = new TextEdit(parent);
    connect(textEdit_.data(), &QTextEdit::textChanged, this, [this]() { emit modified(REFRESH); });
    textEdit_->setTextColor(pen_.color());
    textEdit_->setFocus(Qt::OtherFocusReason);
}

std::shared_ptr<PaintCommand> PaintCommand::copy(const PaintCommand &source)
{
    // Made as no tool first, so nothing of a kind (a stroke point, an editor) is made twice.
    auto command = std::make_shared<PaintCommand>(NONE, source.pen_, source.fill_, QPoint());
    command->assign(source);
    return command;
}

// A text gets a second editor under the same parent, so copy and source can be moved and typed in
// separately. adjusted_ starts false, so after a drag isAdjusted tells whether this copy itself
// was changed.
void PaintCommand::assign(const PaintCommand &s)
{
    graph_ = s.graph_;
    pen_ = s.pen_;
    font_ = s.font_;
    fill_ = s.fill_;
    points_ = s.points_;
    newPoints_ = s.newPoints_;
    box = s.box;
    if (s.textEdit_) {
        makeTextEdit(s.textEdit_->parentWidget());
        textEdit_->setFont(font_);
        textEdit_->setTextColor(pen_.color());
        textEdit_->setPlainText(s.textEdit_->toPlainText());
        textEdit_->move(s.textEdit_->pos());
        textEdit_->show();
    }
    visible_ = s.visible_;
    previous_ = s.previous_;
    adjusted_ = false;
}

// onlyNew matters to strokes alone; the other shapes are drawn whole either way. A hidden command
// returns at once, which lets a replaced command stay in the undo stack without showing. save and
// restore keep this pen and brush away from the next command drawn with the same painter.
void PaintCommand::paint(QPainter *painter, bool onlyNew)
{
    if (!visible_)
        return;
    painter->save();
    painter->setPen(pen_);
    if (fill_)
        painter->setBrush(pen_.color());
    switch (graph_) {
    case RECTANGLE:
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->drawRect(box.rect());
        break;
    case ELLIPSE:
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->drawEllipse(box.rect());
        break;
    case LINE:
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->drawLine(box.x1, box.y1, box.x2, box.y2);
        break;
    case PENCIL:
    case MOSAIC:
    case ERASER:
        painter->setRenderHint(QPainter::Antialiasing, true);
        if (onlyNew) {
            // Only the points since the last canvas update; the last one joins the next segment.
            if (newPoints_.size() == 1)
                painter->drawPoint(newPoints_.first());
            else
                painter->drawPolyline(newPoints_.constData(), newPoints_.size());
            // With A and B waiting, A-B is drawn and newPoints_ shrinks to B; once C arrives, the
            // next call draws B-C. points_ is then A, B, B, C, and the repeated joint does not
            // alter the full polyline.
            points_ += newPoints_;
            newPoints_ = {points_.last()};
        } else if (points_.size() == 1) {
            painter->drawPoint(points_.first());
        } else {
            painter->drawPolyline(points_.constData(), points_.size());
        }
        break;
    case ARROW:
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->drawPolygon(points_.constData(), points_.size(), Qt::OddEvenFill);
        break;
    case TEXT:
        // A hidden editor keeps its geometry and text, so a text that has lost the focus is still
        // drawn.
        if (textEdit_) {
            painter->setFont(textEdit_->font());
            painter->drawText(textEdit_->geometry().adjusted(2, 2, 0, 0), Qt::TextWordWrap,
                              textEdit_->toPlainText());
        }
        break;
    default:
        break;
    }
    painter->restore();
}

void PaintCommand::draw(QPainter *painter)
{
    paint(painter, false);
}

void PaintCommand::drawModified(QPainter *painter)
{
    paint(painter, true);
}

bool PaintCommand::isValid() const
{
    switch (graph_) {
    case RECTANGLE:
    case ELLIPSE:
    case LINE:
    case ARROW:
        return box.rect().size() != QSize(1, 1);
    case TEXT:
        return textEdit_ && !textEdit_->toPlainText().isEmpty();
    default:
        return true;
    }
}

void PaintCommand::extend(const QPoint &point)
{
    switch (graph_) {
    case RECTANGLE:
    case ELLIPSE:
    case LINE:
        box.x2 = point.x();
        box.y2 = point.y();
        emit modified(ADJUST);
        break;
    case ARROW:
        box.x2 = point.x();
        box.y2 = point.y();
        emit modified(ADJUST);
        updateArrow();
        break;
    case PENCIL:
    case MOSAIC:
    case ERASER:
        newPoints_.append(point);
        emit modified(DRAW_MODIFIED);
        break;
    default:
        break;
    }
}

void PaintCommand::move(const QPoint &delta)
{
    switch (graph_) {
    case RECTANGLE:
    case ELLIPSE:
    case LINE:
        box.move(delta.x(), delta.y());
        break;
    case ARROW:
        box.move(delta.x(), delta.y());
        updateArrow();
        break;
    case TEXT:
        if (textEdit_)
            textEdit_->move(textEdit_->pos() + delta);
        break;
    default:
        break;
    }
    adjusted_ = true;
    emit modified(ADJUST);
}

// Takes the movement since the last call, not since the press. The corners are not reordered: x1
// may pass x2, and the same anchor goes on moving x1.
void PaintCommand::resize(PointPosition position, const QPoint &d)
{
    switch (position) {
    case X1_ANCHOR: box.x1 += d.x(); break;
    case X2_ANCHOR: box.x2 += d.x(); break;
    case Y1_ANCHOR: box.y1 += d.y(); break;
    case Y2_ANCHOR: box.y2 += d.y(); break;
    case X1Y1_ANCHOR: box.x1 += d.x(); box.y1 += d.y(); break;
    case X1Y2_ANCHOR: box.x1 += d.x(); box.y2 += d.y(); break;
    case X2Y1_ANCHOR: box.x2 += d.x(); box.y1 += d.y(); break;
    case X2Y2_ANCHOR: box.x2 += d.x(); box.y2 += d.y(); break;
    default: break;
    }
    if (graph_ == ARROW)
        updateArrow();
    adjusted_ = true;
    emit modified(ADJUST);
}

void PaintCommand::setFont(const QFont &font)
{
    font_ = font;
    if (textEdit_)
        textEdit_->setFont(font);
    emit modified(REFRESH);
}

QRect PaintCommand::textRect() const
{
    return textEdit_ ? textEdit_->geometry() : QRect();
}

// The outline runs from the tail along one side of the shaft to a barb, the tip, the other barb
// and back. The barbs lie 27 pixels from the tip, 30 degrees off the shaft. From (0, 0) to (100,
// 0) the points are (0, 0), (83, -4), (77, -13), (100, 0), (77, 13) and (83, 4).
QVector<QPoint> PaintCommand::arrowPoints(int x1, int y1, int x2, int y2)
{
    const double theta = std::atan2(double(y2 - y1), double(x2 - x1));
    const double half = 0.5235987666666666;
    const double alpha = theta + half;
    const double beta = half - theta;
    // Cuts toward zero, term by term and not on the sum: 23.38 becomes 23 and -13.49 becomes -13,
    // which keeps the two barbs of a level arrow symmetrical.
    const auto t = [](double v) { return int(v); };
    return {QPoint(x1, y1),
            QPoint(x2 + t(-9 * std::cos(theta)) - t(10 * std::cos(alpha)),
                   y2 + t(-9 * std::sin(theta)) - t(10 * std::sin(alpha))),
            QPoint(x2 - t(27 * std::cos(alpha)), y2 - t(27 * std::sin(alpha))),
            QPoint(x2, y2),
            QPoint(x2 - t(27 * std::cos(beta)), y2 - t(-27 * std::sin(beta))),
            QPoint(x2 + t(-9 * std::cos(theta)) - t(10 * std::cos(beta)),
                   y2 + t(-9 * std::sin(theta)) - t(-10 * std::sin(beta)))};
}

void PaintCommand::updateArrow()
{
    points_ = arrowPoints(box.x1, box.y1, box.x2, box.y2);
}
