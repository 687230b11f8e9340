#pragma once
// The game's board: paints its own copy of the board and of the current piece. Main thread.

#include <QWidget>

class GameModel;

class GameView : public QWidget {
    Q_OBJECT
public:
    explicit GameView(QWidget* parent = nullptr);
    void showModel(const GameModel& model);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int x_[4] = {-1, -1, -1, -1};
    int y_[4] = {-1, -1, -1, -1};
    int cx_ = -1;
    int cy_ = -1;
    int kind_ = 0;
    int board_[10 * 20] = {};
};
