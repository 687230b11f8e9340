/*
 * Paints a snapshot of the game: showModel copies the model's arrays and asks for a repaint, and
 * paintEvent reads that copy, so the model may change between paints.
 */
#include "GameView.h"

#include "GameModel.h"

#include <QPainter>

GameView::GameView(QWidget* parent) : QWidget(parent)
{
    // Cells are 30 pixels on a grid of 34: the last column ends at 306 + 30, the last row at 646 +
    // 30.
    setFixedSize(336, 676);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x00, 0x00, 0x8B));
    setPalette(pal);
    setAutoFillBackground(true);
}

void GameView::showModel(const GameModel& model)
{
    for (int i = 0; i < 4; ++i) {
        x_[i] = model.curX[i];
        y_[i] = model.curY[i];
    }
    cx_ = model.curCx;
    cy_ = model.curCy;
    kind_ = model.curKind;
    for (int i = 0; i < GameModel::kColumns * GameModel::kRows; ++i)
        board_[i] = model.board[i];
    update();
}

void GameView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    painter.setBrush(QBrush(QColor(0xFF, 0xA5, 0x00), Qt::SolidPattern));
    for (int x = 0; x < GameModel::kColumns; ++x) {
        for (int y = 0; y < GameModel::kRows; ++y) {
            if (board_[x * GameModel::kRows + y])
                painter.drawRect(34 * x, 34 * y, 30, 30);
        }
    }
    for (int i = 0; i < 4; ++i) {
        // -1 means there is no piece yet; cells above the board fall outside the widget.
        if (x_[i] >= 0)
            painter.drawRect(34 * x_[i], 34 * y_[i], 30, 30);
    }
}
