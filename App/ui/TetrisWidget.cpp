/*
 * Runs a falling-blocks game in a window of its own. The keys and the fall timer change model_,
 * and the views and the score label are then refreshed from it. state_ decides what a key may do:
 * H starts or resumes, J or closing the window pauses, C goes back to Off, and a step that fails
 * ends the game. The timer is active only while state_ is Running.
 */
#include "TetrisWidget.h"

#include "GameView.h"
#include "NextPatternView.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtDebug>

namespace {
// Milliseconds between two timed steps; the score does not change it.
constexpr int kFallMs = 500;
}

TetrisWidget::TetrisWidget(QWidget* parent, GameModel::PieceSource source)
    : QWidget(parent), model_(std::move(source)), timer_(new QTimer(this)), gameView_(new GameView(this)),
      nextView_(new NextPatternView(this)), scoreLabel_(new QLabel(QStringLiteral("0"), this))
{
    // With CustomizeWindowHint the title bar has only the parts listed, so there is no maximise
    // button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(20);
    grid->setAlignment(Qt::AlignCenter);
    // Spans 14 rows, so that the labels in rows 0 to 12 stand beside the board instead of
    // stretching it.
    grid->addWidget(gameView_, 0, 0, 14, 1);
    grid->addWidget(new QLabel(tr("Next"), this), 0, 1);
    grid->addWidget(nextView_, 1, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Control"), this), 5, 1);
    grid->addWidget(new QLabel(tr("W --> Rotate"), this), 6, 1);
    grid->addWidget(new QLabel(tr("S --> Down"), this), 6, 2);
    grid->addWidget(new QLabel(tr("A --> Left"), this), 7, 1);
    grid->addWidget(new QLabel(tr("D --> Right"), this), 7, 2);
    grid->addWidget(new QLabel(tr("H --> Start"), this), 8, 1);
    grid->addWidget(new QLabel(tr("J --> Pause"), this), 8, 2);
    grid->addWidget(new QLabel(tr("C --> Restart"), this), 9, 1);
    grid->addWidget(new QLabel(tr("M --> End game"), this), 9, 2);
    grid->addWidget(new QLabel(tr("Score:"), this), 12, 1);
    grid->addWidget(scoreLabel_, 12, 2);

    nextView_->showModel(model_);
    gameView_->showModel(model_);
    setState(Off);
    connect(timer_, &QTimer::timeout, this, &TetrisWidget::onTimer);
}

TetrisWidget::~TetrisWidget() { qInfo() << "TetrisWidget::~TetrisWidget"; }

bool TetrisWidget::timerActive() const { return timer_->isActive(); }

void TetrisWidget::showScore() { scoreLabel_->setText(QString::number(model_.score)); }

void TetrisWidget::setState(int state)
{
    state_ = state;
    switch (state) {
    case Running:
        setWindowTitle(tr("Game_Tetris - ON"));
        break;
    case Paused:
        setWindowTitle(tr("Game_Tetris - PAUSE"));
        break;
    case Off:
        setWindowTitle(tr("Game_Tetris - OFF"));
        break;
    default:
        setWindowTitle(tr("Game_Tetris - END"));
        break;
    }
}

void TetrisWidget::refreshViews()
{
    gameView_->showModel(model_);
    nextView_->showModel(model_);
    showScore();
}

// Expects a model that is ready to go on: H prepares it first when the state is Off or Ended.
// Resuming from a pause waits a full interval before the next step.
void TetrisWidget::start()
{
    setState(Running);
    timer_->start(kFallMs);
}

// A game the user cannot see must not go on falling: it waits, paused, for H.
void TetrisWidget::pause()
{
    // Without this test, closing the window in the Off state would turn it into Paused, and H
    // would then resume without spawning a piece.
    if (state_ != Running)
        return;
    timer_->stop();
    setState(Paused);
}

// One step down, from the timer or from the S key. The key does not restart the timer, so the
// timed step still comes when it was due.
void TetrisWidget::onTimer()
{
    if (model_.stepDown()) {
        refreshViews();
        return;
    }
    // Stopped before the message box, whose own event loop would otherwise let the timer fire
    // again and open further boxes.
    timer_->stop();
    refreshViews();
    QMessageBox::information(this, tr("Game Over"), tr("Game Over!\nYour Score is: %1!").arg(model_.score),
                             QMessageBox::Ok);
    // Reached once the box is closed; from here H takes the path that resets the model.
    setState(Ended);
}

void TetrisWidget::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    switch (key) {
    case Qt::Key_W:
    case Qt::Key_Up:
        // Turns in every state; a paused board shows it on its next repaint.
        if (model_.rotate() && state_ == Running)
            gameView_->showModel(model_);
        break;
    case Qt::Key_A:
    case Qt::Key_Left:
    case Qt::Key_D:
    case Qt::Key_Right:
        if (state_ == Running && model_.move(key == Qt::Key_A || key == Qt::Key_Left ? -1 : 1, 0))
            gameView_->showModel(model_);
        break;
    case Qt::Key_S:
    case Qt::Key_Down:
        if (state_ == Running)
            onTimer();
        break;
    case Qt::Key_H:
    case Qt::Key_Enter:
        // Enter counts only with the keypad modifier. The main Return key has a code of its own,
        // Key_Return, and goes to the default case.
        if (key == Qt::Key_Enter && !(event->modifiers() & Qt::KeypadModifier))
            break;
        if (state_ == Paused) {
            start();
        } else if (state_ == Off) {
            // No reset is needed: Off is set only by the constructor, with a new model, and by C,
            // which resets it.
            model_.spawnNext();
            refreshViews();
            start();
        } else if (state_ == Ended) {
            // The finished game stays on the board until now, so it has to be cleared before a new
            // piece comes.
            model_.reset();
            model_.spawnNext();
            refreshViews();
            start();
        }
        break;
    case Qt::Key_J:
        pause();
        break;
    case Qt::Key_C:
        // Works in every state. No piece is spawned here; that waits for H.
        timer_->stop();
        model_.reset();
        refreshViews();
        setState(Off);
        break;
    case Qt::Key_M:
        // Leads to closeEvent, which pauses a running game and leaves the model as it is.
        close();
        break;
    default:
        // The base class ignores a key it has no use for, so the parent may get it; returning here
        // skips the accept below.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TetrisWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && windowState() == Qt::WindowMinimized)
        pause();
}

void TetrisWidget::closeEvent(QCloseEvent* event)
{
    pause();
    QWidget::closeEvent(event);
}
