/*
 * Draws a game's upcoming piece from its own copy of the cells: showModel fills the copy and
 * schedules the repaint that reads it.
 */
#include "NextPatternView.h"

#include "GameModel.h"

#include <QPainter>

NextPatternView::NextPatternView(QWidget* parent) : QWidget(parent)
{
    setFixedSize(200, 200);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x2F, 0x4F, 0x4F));
    setPalette(pal);
    setAutoFillBackground(true);
}

void NextPatternView::showModel(const GameModel& model)
{
    for (int i = 0; i < 4; ++i) {
        x_[i] = model.nextX[i] - 2;
        y_[i] = model.nextY[i] + 4;
    }
    cx_ = model.nextCx - 2;
    cy_ = model.nextCy + 4;
    kind_ = model.nextKind;
    update();
}

void NextPatternView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    painter.setBrush(QBrush(Qt::white, Qt::SolidPattern));
    // Cells repeat every 34 pixels but are 30 wide plus outline, leaving gaps; column 2 starts at
    // x = 68.
    for (int i = 0; i < 4; ++i)
        painter.drawRect(34 * x_[i], 34 * y_[i], 30, 30);
}
