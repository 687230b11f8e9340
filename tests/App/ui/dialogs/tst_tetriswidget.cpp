// The game window: keys by run state, pausing when hidden or minimised, the game-over box and the
// board's picture, on a fixed sequence of pieces.
#include "GameView.h"
#include "ModalAnswerer.h"
#include "TetrisWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QtTest>

#include <memory>

namespace {

// Drives the game window with simulated keys and reads back its run state, title, timer and model.
// This source yields only kind 1, the bar, which enters lying in columns 3 to 6 of row -1, so
// positions can be worked out in advance. driveTo() brings a new window to a starting state, and
// the table test then sends one key and compares the model before and after. Tests about hiding,
// the message box and the picture show the window first; the others don't need to.
GameModel::PieceSource bars()
{
    return [] { return 1; };
}

// The event goes directly to the widget, so it needs neither the focus nor a shown window.
void press(TetrisWidget& w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&w, Qt::Key(key), mods); }

// Brings the window to the given run state through the keys a user would press.
void driveTo(TetrisWidget& w, int state)
{
    // A new window is already off. H starts the game and J then pauses it; a state other than Off
    // or Paused is left as running.
    if (state == TetrisWidget::Off)
        return;
    press(w, Qt::Key_H);
    if (state == TetrisWidget::Paused)
        press(w, Qt::Key_J);
}

} // namespace

class TestTetrisWidget : public QObject {
    Q_OBJECT
private slots:
    void startsOff()
    {
        TetrisWidget w(nullptr, bars());
        QCOMPARE(w.runState(), int(TetrisWidget::Off));
        QCOMPARE(w.windowTitle(), QStringLiteral("Game_Tetris - OFF"));
        // The next piece is drawn at construction, but there is no current one until the game
        // starts, which -1 in curX[0] marks.
        QCOMPARE(w.model().nextKind, 1);
        QCOMPARE(w.model().curX[0], -1);
        QVERIFY(!w.timerActive());
    }

    void keys_data()
    {
        // Run states are written as numbers in this table: 0 is running, 1 paused and 2 off.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("timer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("dx"); // the piece's move in columns
        QTest::addColumn<int>("dy"); // ... and rows
        // Set when the bar must end up standing in column 4; dx and dy aren't used then.
        QTest::addColumn<bool>("vertical");
        const QString on = "Game_Tetris - ON", pause = "Game_Tetris - PAUSE", off = "Game_Tetris - OFF";
        QTest::newRow("off H starts") << 2 << int(Qt::Key_H) << 0 << true << on << 0 << 0 << false;
        QTest::newRow("running H nothing") << 0 << int(Qt::Key_H) << 0 << true << on << 0 << 0 << false;
        QTest::newRow("running J pauses") << 0 << int(Qt::Key_J) << 1 << false << pause << 0 << 0 << false;
        QTest::newRow("paused J nothing") << 1 << int(Qt::Key_J) << 1 << false << pause << 0 << 0 << false;
        QTest::newRow("paused H resumes") << 1 << int(Qt::Key_H) << 0 << true << on << 0 << 0 << false;
        QTest::newRow("running A left") << 0 << int(Qt::Key_A) << 0 << true << on << -1 << 0 << false;
        QTest::newRow("running Left") << 0 << int(Qt::Key_Left) << 0 << true << on << -1 << 0 << false;
        QTest::newRow("running D right") << 0 << int(Qt::Key_D) << 0 << true << on << 1 << 0 << false;
        QTest::newRow("running Right") << 0 << int(Qt::Key_Right) << 0 << true << on << 1 << 0 << false;
        QTest::newRow("running S down") << 0 << int(Qt::Key_S) << 0 << true << on << 0 << 1 << false;
        QTest::newRow("running Down") << 0 << int(Qt::Key_Down) << 0 << true << on << 0 << 1 << false;
        QTest::newRow("paused A nothing") << 1 << int(Qt::Key_A) << 1 << false << pause << 0 << 0 << false;
        QTest::newRow("paused S nothing") << 1 << int(Qt::Key_S) << 1 << false << pause << 0 << 0 << false;
        QTest::newRow("running W turns") << 0 << int(Qt::Key_W) << 0 << true << on << 0 << 0 << true;
        // Turning works while paused, unlike the sideways and downward moves in the rows above.
        QTest::newRow("paused W turns") << 1 << int(Qt::Key_W) << 1 << false << pause << 0 << 0 << true;
        QTest::newRow("paused Up turns") << 1 << int(Qt::Key_Up) << 1 << false << pause << 0 << 0 << true;
        QTest::newRow("running C restarts") << 0 << int(Qt::Key_C) << 2 << false << off << 0 << 0 << false;
        QTest::newRow("other key ignored") << 0 << int(Qt::Key_Q) << 0 << true << on << 0 << 0 << false;
    }
    void keys()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, state);
        QFETCH(bool, timer);
        QFETCH(QString, title);
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(bool, vertical);
        TetrisWidget w(nullptr, bars());
        driveTo(w, from);
        // Held by value, so the key pressed next can't change what it is compared with.
        const GameModel before = w.model();
        press(w, key);
        QCOMPARE(w.runState(), state);
        QCOMPARE(w.timerActive(), timer);
        QCOMPARE(w.windowTitle(), title);
        const GameModel& after = w.model();
        // C leaves no current piece, so there are no cells to compare with the earlier ones.
        if (key == Qt::Key_C) {
            QCOMPARE(after.curX[0], -1);
            return;
        }
        // There was no piece before the start, so an offset from the old cells would mean nothing;
        // the new bar's kind and entry row are checked instead.
        if (from == TetrisWidget::Off) {
            QCOMPARE(after.curKind, 1);
            QCOMPARE(after.curY[0], -1);
            return;
        }
        // The bar turns about its cell at (4, -1), which puts all four cells in column 4.
        if (vertical) {
            for (int i = 0; i < 4; ++i)
                QCOMPARE(after.curX[i], 4);
            return;
        }
        // For example, A takes a bar in columns 3 to 6 to columns 2 to 5 and leaves it in row -1.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(after.curX[i], before.curX[i] + dx);
            QCOMPARE(after.curY[i], before.curY[i] + dy);
        }
    }

    void keypadEnterStartsButReturnDoesNot()
    {
        TetrisWidget w(nullptr, bars());
        press(w, Qt::Key_Enter);
        QCOMPARE(w.runState(), int(TetrisWidget::Off));
        // The same key code as above; only the keypad modifier makes it start the game.
        press(w, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(w.runState(), int(TetrisWidget::Running));
    }

    void cClearsBoardAndDrawsNewNext()
    {
        int calls = 0;
        // The first draw gives a bar and each later one kind 6. The constructor takes the first as
        // the next piece, and H makes it current, so it is the bar that falls.
        TetrisWidget w(nullptr, [&calls] { return calls++ == 0 ? 1 : 6; });
        press(w, Qt::Key_H);
        // Twenty steps take the bar from row -1 to row 19. The other five leave room for it to
        // lock and the following piece to start down.
        for (int i = 0; i < 25; ++i)
            press(w, Qt::Key_S); // the first bar lands
        QVERIFY(w.model().cell(4, 19) || w.model().cell(3, 19));
        const int drawn = calls;
        press(w, Qt::Key_C);
        // Exactly one draw: C renews the next piece but brings no current one in.
        QCOMPARE(calls, drawn + 1);
        for (int i = 0; i < GameModel::kColumns * GameModel::kRows; ++i)
            QCOMPARE(w.model().board[i], 0);
        QCOMPARE(w.model().score, 0);
    }

    void hiddenOrMinimisedPauses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << "close";
        QTest::newRow("M") << "M";
        QTest::newRow("minimise") << "minimise";
    }
    void hiddenOrMinimisedPauses()
    {
        QFETCH(QString, how);
        TetrisWidget w(nullptr, bars());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        press(w, Qt::Key_H);
        QVERIFY(w.timerActive());
        if (how == "close")
            w.close();
        else if (how == "M")
            press(w, Qt::Key_M);
        else
            w.showMinimized();
        // Minimising goes through the window system and may take effect later, so the state is
        // polled for all three ways.
        QTRY_COMPARE_WITH_TIMEOUT(w.runState(), int(TetrisWidget::Paused), 5000);
        QVERIFY(!w.timerActive());
        QCOMPARE(w.windowTitle(), QStringLiteral("Game_Tetris - PAUSE"));
        // Qt still reports a minimised window as visible, so only closing and M are expected to
        // hide it.
        if (how != "minimise")
            QVERIFY(!w.isVisible());
        // Brings back a hidden window as well as a minimised one. The game must stay paused until
        // H is pressed.
        w.showNormal();
        press(w, Qt::Key_H); // H alone goes on with the same game
        QCOMPARE(w.runState(), int(TetrisWidget::Running));
        QVERIFY(w.timerActive());
        QCOMPARE(w.model().curKind, 1);
    }

    void gameOverBox()
    {
        TetrisWidget w(nullptr, bars());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        press(w, Qt::Key_H);
        QString title, text;
        // Installed before play begins, because a modal box opened by a key press could hold up
        // the loop below until it is answered. The texts are copied out before the click, as the
        // box may be gone afterwards.
        kvtest::ModalAnswerer answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box) {
                title = box->windowTitle();
                text = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        // Bars turned upright in column 4 stack up to the top row.
        for (int i = 0; i < 400 && w.runState() == TetrisWidget::Running; ++i) {
            // Both ends in row -1 mean a bar that has just come in and still lies flat. Once
            // turned it covers rows -2 to 1, so each bar is turned only once.
            if (w.model().curY[0] == -1 && w.model().curY[3] == -1)
                press(w, Qt::Key_W);
            press(w, Qt::Key_S);
        }
        QTRY_VERIFY_WITH_TIMEOUT(answer.answered(), 5000);
        QCOMPARE(w.runState(), int(TetrisWidget::Ended));
        QCOMPARE(w.windowTitle(), QStringLiteral("Game_Tetris - END"));
        QCOMPARE(title, QStringLiteral("Game Over"));
        QCOMPARE(text, QStringLiteral("Game Over!\nYour Score is: 0!"));
        QVERIFY(!w.timerActive());
        press(w, Qt::Key_H); // a fresh game
        QCOMPARE(w.runState(), int(TetrisWidget::Running));
        for (int i = 0; i < GameModel::kColumns * GameModel::kRows; ++i)
            QCOMPARE(w.model().board[i], 0);
    }

    void boardPicture()
    {
        TetrisWidget w(nullptr, bars());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        press(w, Qt::Key_H);
        for (int i = 0; i < 5; ++i)
            press(w, Qt::Key_S); // the bar in row 4, columns 3..6
        auto* view = w.findChild<GameView*>();
        QVERIFY(view);
        const QImage image = view->grab().toImage();
        // Cells repeat every 34 pixels, with 4 fewer at the end: 10 * 34 - 4 = 336 and 20 * 34 - 4
        // = 676.
        QCOMPARE(image.size(), QSize(336, 676));
        const QColor orange(0xFF, 0xA5, 0x00), blue(0x00, 0x00, 0x8B);
        // Adding 15 lands inside a cell, away from its outline: column 3, row 4 is sampled at
        // (117, 151). Columns 3 and 6 are the bar's two ends.
        QCOMPARE(image.pixelColor(34 * 3 + 15, 34 * 4 + 15), orange);
        QCOMPARE(image.pixelColor(34 * 6 + 15, 34 * 4 + 15), orange);
        QCOMPARE(image.pixelColor(34 * 3, 34 * 4 + 15), QColor(Qt::white)); // the cell's outline
        // The cells just right of the bar and just below it are empty, so they show the
        // background. This catches a picture shifted or stretched by a cell.
        QCOMPARE(image.pixelColor(34 * 7 + 15, 34 * 4 + 15), blue);
        QCOMPARE(image.pixelColor(34 * 4 + 15, 34 * 5 + 15), blue);
    }
};

QTEST_MAIN(TestTetrisWidget)
#include "tst_tetriswidget.moc"
