#pragma once
// The game's next piece, shifted into view (2 columns left, 4 rows down). Main thread.

#include <QWidget>

class GameModel;

class NextPatternView : public QWidget {
    Q_OBJECT
public:
    explicit NextPatternView(QWidget* parent = nullptr);
    void showModel(const GameModel& model);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int x_[4] = {};
    int y_[4] = {};
    int cx_ = 0;
    int cy_ = 0;
    int kind_ = 0;
};
