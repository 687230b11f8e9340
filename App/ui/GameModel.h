#pragma once
// The falling-blocks game's record: score, current and next piece, and the 10 x 20 board (stored
// column by column). Pure data with the game's rules; the pieces' kinds come from a source the owner
// gives (its own generator by default). Owned by TetrisWidget; main thread.

#include <functional>

class GameModel {
public:
    static constexpr int kColumns = 10;
    static constexpr int kRows = 20;
    // Gives the kind of the next piece, 0..6 (other values are taken modulo 7).
    using PieceSource = std::function<int()>;

    explicit GameModel(PieceSource source = PieceSource());

    void setPieceSource(PieceSource source);

    int score = 0;
    int curX[4] = {-1, -1, -1, -1};
    int curY[4] = {-1, -1, -1, -1};
    int curCx = -1;
    int curCy = -1;
    int curKind = 0;
    int nextX[4] = {-1, -1, -1, -1};
    int nextY[4] = {-1, -1, -1, -1};
    int nextCx = -1;
    int nextCy = -1;
    int nextKind = 0;
    int board[kColumns * kRows] = {};

    int cell(int x, int y) const { return board[x * kRows + y]; }
    void setCell(int x, int y, int value) { board[x * kRows + y] = value; }
    // Inside the board's sides and floor, and not on a filled cell (rows above the board are free).
    bool isFree(int x, int y) const;

    void reset();
    void spawnNext();
    int fullRow() const;
    bool move(int dx, int dy);
    // A quarter turn clockwise about the centre; nothing for the square or when a target is taken.
    bool rotate();
    // One fall step; false when the game is over.
    bool stepDown();

private:
    void drawNext();

    PieceSource source_;
};
