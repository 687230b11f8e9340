/*
 * Plays a falling-blocks game on cell coordinates. The current piece is kept apart from the board
 * as four cells and a centre; move and rotate test all four targets before changing any, and
 * stepDown writes the piece into the board when it can fall no further, clears full rows, scores
 * and brings in the next one. After reset only the next piece is drawn: the current one lies at
 * -1, so the first stepDown cannot move it, stores nothing and spawns.
 */
#include "GameModel.h"

#include <chrono>
#include <memory>
#include <random>

namespace {

struct Shape {
    int x[4];
    int y[4];
    int cx;
    int cy;
};

// Spawn places above the board; the square never rotates, its centre is only carried along.
const Shape kShapes[7] = {
    {{4, 4, 5, 5}, {-2, -1, -2, -1}, 4, -2}, // O
    {{3, 4, 5, 6}, {-1, -1, -1, -1}, 4, -1}, // I
    {{3, 4, 4, 5}, {-2, -2, -1, -1}, 4, -2}, // Z
    {{4, 5, 3, 4}, {-2, -2, -1, -1}, 4, -2}, // S
    {{3, 3, 4, 5}, {-2, -1, -1, -1}, 4, -1}, // J
    {{5, 3, 4, 5}, {-2, -1, -1, -1}, 4, -1}, // L
    {{4, 3, 4, 5}, {-2, -1, -1, -1}, 4, -1}, // T
};

// A generator of the game's own, so the game never reseeds the process's rand().
GameModel::PieceSource defaultSource()
{
    // Held by a shared pointer because a std::function is copied: all copies then go on with the
    // same sequence.
    auto engine = std::make_shared<std::mt19937>(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return [engine] { return static_cast<int>((*engine)() % 7u); };
}

} // namespace

GameModel::GameModel(PieceSource source) : source_(source ? std::move(source) : defaultSource()) { reset(); }

void GameModel::setPieceSource(PieceSource source) { source_ = source ? std::move(source) : defaultSource(); }

bool GameModel::isFree(int x, int y) const
{
    if (x < 0 || x >= kColumns || y >= kRows)
        return false;
    return y < 0 || cell(x, y) == 0;
}

void GameModel::reset()
{
    score = 0;
    for (int& c : board)
        c = 0;
    for (int i = 0; i < 4; ++i)
        curX[i] = curY[i] = -1;
    curCx = curCy = -1;
    curKind = 0;
    drawNext();
}

void GameModel::drawNext()
{
    // The remainder of a negative number is negative in C++: -1 becomes 6.
    int kind = source_() % 7;
    if (kind < 0)
        kind += 7;
    const Shape& s = kShapes[kind];
    for (int i = 0; i < 4; ++i) {
        nextX[i] = s.x[i];
        nextY[i] = s.y[i];
    }
    nextCx = s.cx;
    nextCy = s.cy;
    nextKind = kind;
}

void GameModel::spawnNext()
{
    for (int i = 0; i < 4; ++i) {
        curX[i] = nextX[i];
        curY[i] = nextY[i];
    }
    curCx = nextCx;
    curCy = nextCy;
    curKind = nextKind;
    drawNext();
}

// Gives the topmost full row, or -1.
int GameModel::fullRow() const
{
    for (int y = 0; y < kRows; ++y) {
        bool full = true;
        for (int x = 0; x < kColumns && full; ++x)
            full = cell(x, y) != 0;
        if (full)
            return y;
    }
    return -1;
}

bool GameModel::move(int dx, int dy)
{
    for (int i = 0; i < 4; ++i) {
        if (!isFree(curX[i] + dx, curY[i] + dy))
            return false;
    }
    for (int i = 0; i < 4; ++i) {
        curX[i] += dx;
        curY[i] += dy;
    }
    curCx += dx;
    curCy += dy;
    return true;
}

// An offset (dx, dy) from the centre becomes (-dy, dx). For the T with its centre at (4, -1), the
// left cell (3, -1) goes to (4, -2), the top.
bool GameModel::rotate()
{
    if (curKind == 0)
        return false;
    int tx[4];
    int ty[4];
    for (int i = 0; i < 4; ++i) {
        tx[i] = curCx + curCy - curY[i];
        ty[i] = curCy + curX[i] - curCx;
        if (!isFree(tx[i], ty[i]))
            return false;
    }
    for (int i = 0; i < 4; ++i) {
        curX[i] = tx[i];
        curY[i] = ty[i];
    }
    return true;
}

bool GameModel::stepDown()
{
    if (move(0, 1))
        return true;
    for (int i = 0; i < 4; ++i) {
        // Cells still above the board have no place in the array and are dropped.
        if (curY[i] >= 0)
            setCell(curX[i], curY[i], 1);
    }
    int n = 0;
    // A full top row has no row above to take its place: it stays, and ends the game below.
    for (int r = fullRow(); r > 0; r = fullRow()) {
        // Goes upwards from the full row, so each row is read before it is overwritten.
        for (int y = r; y >= 1; --y) {
            for (int x = 0; x < kColumns; ++x)
                setCell(x, y, cell(x, y - 1));
        }
        ++n;
    }
    // One row gives 10 points, two give 40, four give 160.
    score += 10 * n * n;
    for (int x = 0; x < kColumns; ++x) {
        if (cell(x, 0) != 0)
            return false;
    }
    spawnNext();
    return true;
}
