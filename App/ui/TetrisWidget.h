#pragma once
// The hidden falling-blocks game window: the game record, the keys, the fall timer and the two
// views. One for the whole process, kept by the main window; main thread.

#include "GameModel.h"

#include <QWidget>

class GameView;
class NextPatternView;
class QLabel;
class QTimer;

class TetrisWidget : public QWidget {
    Q_OBJECT
public:
    enum RunState { Running = 0, Paused = 1, Off = 2, Ended = 3 };

    // source: the kinds of the pieces, the game's own generator when empty.
    explicit TetrisWidget(QWidget* parent = nullptr, GameModel::PieceSource source = GameModel::PieceSource());
    ~TetrisWidget() override;

    int runState() const { return state_; }
    const GameModel& model() const { return model_; }
    bool timerActive() const;
    void showScore();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onTimer();

private:
    void setState(int state);
    void refreshViews();
    void start();
    void pause();

    int state_ = Off;
    GameModel model_;
    QTimer* timer_;
    GameView* gameView_;
    NextPatternView* nextView_;
    QLabel* scoreLabel_;
};
