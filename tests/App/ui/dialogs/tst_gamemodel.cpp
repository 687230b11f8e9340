// The game's rules on a fixed sequence of pieces.
#include "GameModel.h"

#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

GameModel::PieceSource sequence(std::vector<int> kinds)
{
    auto index = std::make_shared<size_t>(0);
    return [kinds, index] { return kinds[(*index)++ % kinds.size()]; };
}

void fillRow(GameModel& m, int y, int exceptColumnFrom = 10, int exceptColumnTo = -1)
{
    for (int x = 0; x < GameModel::kColumns; ++x)
        m.setCell(x, y, x >= exceptColumnFrom && x <= exceptColumnTo ? 0 : 1);
}

QVector<QPoint> cells(const GameModel& m)
{
    QVector<QPoint> out;
    for (int i = 0; i < 4; ++i)
        out << QPoint(m.curX[i], m.curY[i]);
    std::sort(out.begin(), out.end(), [](QPoint a, QPoint b) { return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y(); });
    return out;
}

} // namespace

class TestGameModel : public QObject {
    Q_OBJECT
private slots:
    void spawnShapes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVector<QPoint>>("expected");
        QTest::newRow("O") << 0 << QVector<QPoint>{{4, -2}, {4, -1}, {5, -2}, {5, -1}};
        QTest::newRow("I") << 1 << QVector<QPoint>{{3, -1}, {4, -1}, {5, -1}, {6, -1}};
        QTest::newRow("Z") << 2 << QVector<QPoint>{{3, -2}, {4, -2}, {4, -1}, {5, -1}};
        QTest::newRow("S") << 3 << QVector<QPoint>{{3, -1}, {4, -2}, {4, -1}, {5, -2}};
        QTest::newRow("J") << 4 << QVector<QPoint>{{3, -2}, {3, -1}, {4, -1}, {5, -1}};
        QTest::newRow("L") << 5 << QVector<QPoint>{{3, -1}, {4, -1}, {5, -2}, {5, -1}};
        QTest::newRow("T") << 6 << QVector<QPoint>{{3, -1}, {4, -2}, {4, -1}, {5, -1}};
    }
    void spawnShapes()
    {
        QFETCH(int, kind);
        QFETCH(QVector<QPoint>, expected);
        GameModel m(sequence({kind, 0}));
        QCOMPARE(m.nextKind, kind);
        m.spawnNext();
        QCOMPARE(m.curKind, kind);
        QCOMPARE(m.nextKind, 0);
        std::sort(expected.begin(), expected.end(),
                  [](QPoint a, QPoint b) { return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y(); });
        QCOMPARE(cells(m), expected);
    }

    void rotation_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("turns");
        QTest::addColumn<QVector<QPoint>>("expected");
        // The bar turns about (4,-1) into column 4, rows -2..1, partly above the board.
        QTest::newRow("bar at spawn") << 1 << "" << true << QVector<QPoint>{{4, -2}, {4, -1}, {4, 0}, {4, 1}};
        QTest::newRow("square never turns") << 0 << "" << false << QVector<QPoint>{{4, -2}, {4, -1}, {5, -2}, {5, -1}};
        QTest::newRow("bar blocked by a cell") << 1 << "fill 4,1" << false
                                               << QVector<QPoint>{{3, -1}, {4, -1}, {5, -1}, {6, -1}};
        QTest::newRow("T blocked by the wall") << 6 << "vertical at left wall" << false << QVector<QPoint>();
    }
    void rotation()
    {
        QFETCH(int, kind);
        QFETCH(QString, setup);
        QFETCH(bool, turns);
        QFETCH(QVector<QPoint>, expected);
        GameModel m(sequence({kind}));
        m.spawnNext();
        if (setup == "fill 4,1")
            m.setCell(4, 1, 1);
        if (setup == "vertical at left wall") {
            QVERIFY(m.rotate()); // T pointing right-ish; push it to the wall where the next turn leaves the board
            while (m.move(-1, 0)) {
            }
            expected = cells(m);
        }
        const int cx = m.curCx, cy = m.curCy;
        std::sort(expected.begin(), expected.end(),
                  [](QPoint a, QPoint b) { return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y(); });
        const QVector<QPoint> before = cells(m);
        QCOMPARE(m.rotate(), turns);
        QCOMPARE(cells(m), expected);
        if (!turns)
            QCOMPARE(cells(m), before);
        QCOMPARE(m.curCx, cx);
        QCOMPARE(m.curCy, cy);
    }

    void moveStopsAtWallsAndFloor()
    {
        GameModel m(sequence({1}));
        m.spawnNext();
        int steps = 0;
        while (m.move(-1, 0))
            ++steps;
        QCOMPARE(steps, 3);
        QCOMPARE(m.curX[0], 0);
        while (m.move(1, 0)) {
        }
        QCOMPARE(cells(m).last().x(), 9);
        while (m.move(0, 1)) {
        }
        QCOMPARE(m.curY[0], 19);
        QCOMPARE(m.curCy, 19);
    }

    void scoring_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("score");
        QTest::newRow("one row") << 1 << 10;
        QTest::newRow("two rows") << 2 << 40;
        QTest::newRow("four rows") << 4 << 160;
    }
    // Bottom rows full but for column 9; a vertical bar dropped there completes them.
    void scoring()
    {
        QFETCH(int, rows);
        QFETCH(int, score);
        GameModel m(sequence({1}));
        for (int r = 0; r < rows; ++r)
            fillRow(m, 19 - r, 9, 9);
        m.setCell(0, 19 - rows, 1); // a marker above, which must drop by `rows`
        m.spawnNext();
        QVERIFY(m.rotate());
        while (m.move(1, 0)) {
        }
        QCOMPARE(m.curX[0], 9);
        while (m.move(0, 1)) {
        }
        QVERIFY(m.stepDown());
        QCOMPARE(m.score, score);
        QCOMPARE(m.fullRow(), -1);
        QCOMPARE(m.cell(0, 19), 1); // the marker came down by the number of rows removed
        QCOMPARE(m.cell(1, 19), 0);
        QCOMPARE(m.cell(9, 19), rows == 4 ? 0 : 1); // what is left of the bar
        QCOMPARE(m.curKind, 1); // the next piece came in
        QCOMPARE(m.curY[0], -1);
    }

    // A piece locking with a cell in row 0 ends the game, even when it also completes a row.
    void lockInTopRowEnds()
    {
        GameModel m(sequence({1}));
        // Row 1 full but for (4, 1), column 4 taken below it: the upright bar's lower end
        // completes row 1 and its upper cell stays in row 0.
        fillRow(m, 1, 4, 4);
        for (int y = 2; y < GameModel::kRows; ++y)
            m.setCell(4, y, 1);
        m.spawnNext();
        QVERIFY(m.rotate()); // column 4, rows -2..1
        QVERIFY(!m.move(0, 1));
        QCOMPARE(m.stepDown(), false);
        QCOMPARE(m.score, 10); // row 1 was completed and removed
        QCOMPARE(m.cell(4, 0), 1);
    }

    void fullTopRowDoesNotHang()
    {
        GameModel m(sequence({0}));
        // Row 0 full but for the square's place, columns 4 and 5 blocked below it.
        fillRow(m, 0, 4, 5);
        for (int y = 1; y < GameModel::kRows; ++y) {
            m.setCell(4, y, 1);
            m.setCell(5, y, 1);
        }
        m.spawnNext();
        while (m.move(0, 1)) {
        }
        QCOMPARE(m.stepDown(), false);
        QCOMPARE(m.fullRow(), 0);
    }

    void resetClearsAndDrawsAndKeepsRand()
    {
        GameModel m(sequence({2, 5}));
        m.spawnNext();
        m.setCell(3, 3, 1);
        m.score = 70;
        srand(1234);
        const int expected = [] { srand(1234); rand(); return rand(); }();
        srand(1234);
        rand();
        m.reset();
        QCOMPARE(rand(), expected); // reset leaves the process's generator alone
        QCOMPARE(m.score, 0);
        QCOMPARE(m.cell(3, 3), 0);
        QCOMPARE(m.curKind, 0);
        QCOMPARE(m.curX[0], -1);
        QCOMPARE(m.nextKind, 2); // the sequence goes on: 2, 5, 2
    }
};

QTEST_APPLESS_MAIN(TestGameModel)
#include "tst_gamemodel.moc"
