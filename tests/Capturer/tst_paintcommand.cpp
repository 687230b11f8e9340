// Annotation commands and their undo stack: arrow heads, which commands are worth keeping,
// strokes drawn piece by piece, edits on copies, moves kept in range, a text editor that outlives
// nothing it should not, and the stack's signals in order.

#include "CommandStack.h"
#include "DisplayInfo.h"
#include "PaintCommand.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

// Builds annotation commands in code, without the screenshot window, and checks their points,
// pixels, rectangles and signals; the last test then runs scripted steps on a CommandStack of two
// such commands. A command starts at one point, grows through extend(), and can then be moved,
// resized or copied. Drawing goes onto a white canvas() whose pixels are compared. The two
// declarations let Graph and PaintType travel in a QVariant, which the data tables and the signal
// spies rely on.
Q_DECLARE_METATYPE(Graph)
Q_DECLARE_METATYPE(PaintType)

namespace {

// Solid red with round caps and joins; the drawing tests look for exactly this colour.
QPen redPen(int width = 3)
{
    return QPen(QColor(255, 0, 0), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QImage canvas()
{
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

class TestPaintCommand : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the other tests. PaintType is registered by name because QSignalSpy looks
    // up a signal's argument types at run time and could not record the values of modified()
    // otherwise.
    void initTestCase()
    {
        DisplayInfo::instance();
        qRegisterMetaType<PaintType>("PaintType");
    }

    void arrowPoints_data()
    {
        QTest::addColumn<QPoint>("to");
        // The order goes round the outline: tail, inner corner, barb, tip, the other barb, the
        // other inner corner. The vertical row is the horizontal one turned by 90 degrees, (x, y)
        // to (-y, x), so (83, -4) becomes (4, 83).
        QTest::addColumn<QVector<QPoint>>("points");
        QTest::newRow("horizontal") << QPoint(100, 0)
                                    << QVector<QPoint>{{0, 0}, {83, -4}, {77, -13}, {100, 0}, {77, 13}, {83, 4}};
        QTest::newRow("vertical") << QPoint(0, 100)
                                  << QVector<QPoint>{{0, 0}, {4, 83}, {13, 77}, {0, 100}, {-13, 77}, {-4, 83}};
    }

    void arrowPoints()
    {
        QFETCH(QPoint, to);
        QFETCH(QVector<QPoint>, points);
        PaintCommand arrow(ARROW, redPen(), true, QPoint(0, 0));
        arrow.setRange(QRect(-500, -500, 1000, 1000));
        // An arrow whose start and end coincide has no direction, so it yields no outline and does
        // not count as valid until it is extended.
        QVERIFY(arrow.points().isEmpty());
        QVERIFY(!arrow.isValid());
        QSignalSpy modified(&arrow, &PaintCommand::modified);
        arrow.extend(to);
        QCOMPARE(arrow.points(), points);
        QVERIFY(arrow.isValid());
        // One extend() gives exactly one modified signal, and its kind is ADJUST.
        QCOMPARE(modified.count(), 1);
        QCOMPARE(modified.first().first().value<PaintType>(), ADJUST);
    }

    void validity_data()
    {
        QTest::addColumn<Graph>("graph");
        QTest::addColumn<bool>("dragged");
        QTest::addColumn<bool>("valid");
        // Kinds spanned by two points are worthless after a mere click, whereas a pencil, mosaic
        // or eraser stroke already marks something with a single point. The number in the row name
        // keeps the rows distinct. TEXT needs a parent window and has its own test below.
        for (Graph graph : {RECTANGLE, ELLIPSE, LINE, ARROW}) {
            const QByteArray name = QByteArray::number(int(graph));
            QTest::newRow(("click, kind " + name).constData()) << graph << false << false;
            QTest::newRow(("drag, kind " + name).constData()) << graph << true << true;
        }
        for (Graph graph : {PENCIL, MOSAIC, ERASER}) {
            QTest::newRow(("stroke point, kind " + QByteArray::number(int(graph))).constData())
                << graph << false << true;
        }
    }

    void validity()
    {
        QFETCH(Graph, graph);
        QFETCH(bool, dragged);
        QFETCH(bool, valid);
        PaintCommand command(graph, redPen(), false, QPoint(20, 20));
        // One pixel in one direction is enough: the resulting rectangle has no horizontal extent,
        // yet it counts as dragged.
        if (dragged)
            command.extend(QPoint(20, 21));
        QCOMPARE(command.isValid(), valid);
    }

    void textIsValidOnlyWithText()
    {
        QWidget window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The last argument becomes the parent of the command's editor, and the start point its
        // position in that parent.
        PaintCommand text(TEXT, redPen(), false, QPoint(30, 40), &window);
        QVERIFY(text.textEdit());
        QCOMPARE(text.textEdit()->parentWidget(), &window);
        QCOMPARE(text.textEdit()->pos(), QPoint(30, 40));
        QVERIFY(!text.isValid());
        QSignalSpy modified(&text, &PaintCommand::modified);
        text.textEdit()->setPlainText(QStringLiteral("note"));
        QVERIFY(text.isValid());
        // At least one, not exactly one: a single text change may be reported more than once, so
        // only the last kind is tested.
        QVERIFY(modified.count() >= 1);
        QCOMPARE(modified.last().first().value<PaintType>(), REFRESH);
        QCOMPARE(text.textRect(), text.textEdit()->geometry());
    }

    void editorDeletedWithTheWindowFirst()
    {
        // On the heap, because the window has to die while the commands still exist.
        auto *window = new QWidget;
        auto text = std::make_shared<PaintCommand>(TEXT, redPen(), false, QPoint(5, 5), window);
        text->textEdit()->setPlainText(QStringLiteral("kept"));
        auto copy = PaintCommand::copy(*text);
        // The copy gets an editor of its own with the same text and parent. A shared one would
        // belong to two commands at once.
        QVERIFY(copy->textEdit() && copy->textEdit() != text->textEdit());
        QCOMPARE(copy->textEdit()->toPlainText(), QStringLiteral("kept"));
        QCOMPARE(copy->textEdit()->parentWidget(), window);
        // The window takes its child editors with it; the commands then have none to delete.
        delete window;
        QVERIFY(!text->textEdit());
        QVERIFY(!text->isValid());
        // The commands go last on purpose: their destructors run when the editors are already gone
        // and must cope with that.
        text.reset();
        copy.reset();
    }

    void strokesDrawPieceByPiece()
    {
        PaintCommand pencil(PENCIL, redPen(), false, QPoint(10, 50));
        // newPoints() is the part of the stroke not drawn yet. It begins with the start point.
        QCOMPARE(pencil.newPoints(), QVector<QPoint>{QPoint(10, 50)});
        pencil.extend(QPoint(50, 50));
        pencil.extend(QPoint(90, 50));
        QImage image = canvas();
        {
            QPainter painter(&image);
            pencil.drawModified(&painter);
        }
        QCOMPARE(pencil.points(), (QVector<QPoint>{{10, 50}, {50, 50}, {90, 50}}));
        // drawModified() adds the pending points to points() and keeps just the last one, (90,
        // 50), as the start of the next piece. Without it the stroke would show a gap between
        // pieces.
        QCOMPARE(pencil.newPoints(), QVector<QPoint>{QPoint(90, 50)});
        QCOMPARE(image.pixelColor(50, 50), QColor(255, 0, 0));
        QCOMPARE(image.pixelColor(150, 50), QColor(Qt::white));

        // The next piece joins the last point.
        pencil.extend(QPoint(150, 50));
        {
            QPainter painter(&image);
            pencil.drawModified(&painter);
        }
        QCOMPARE(image.pixelColor(120, 50), QColor(255, 0, 0));
        // Five, not four: the second piece was {90, 150}, so the joint at x = 90 is stored twice,
        // 3 + 2. Drawing over it again does no harm to the line.
        QCOMPARE(pencil.points().size(), 5);

        // A full redraw draws the whole stroke.
        QImage again = canvas();
        {
            QPainter painter(&again);
            pencil.draw(&painter);
        }
        // 120 is not a stored point; it shows that the segment between 90 and 150 is drawn as
        // well.
        for (int x : {10, 50, 90, 120, 150})
            QCOMPARE(again.pixelColor(x, 50), QColor(255, 0, 0));
        QCOMPARE(again.pixelColor(100, 20), QColor(Qt::white));
    }

    void shapesDrawn_data()
    {
        QTest::addColumn<Graph>("graph");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<QPoint>("inside");
        QTest::addColumn<QColor>("insideColour");
        // (60, 50) is the centre of the shape from (20, 20) to (100, 80), so it takes the pen's
        // colour only when the shape is filled.
        QTest::newRow("rectangle") << RECTANGLE << false << QPoint(60, 50) << QColor(Qt::white);
        QTest::newRow("filled rectangle") << RECTANGLE << true << QPoint(60, 50) << QColor(255, 0, 0);
        QTest::newRow("filled ellipse") << ELLIPSE << true << QPoint(60, 50) << QColor(255, 0, 0);
    }

    void shapesDrawn()
    {
        QFETCH(Graph, graph);
        QFETCH(bool, fill);
        QFETCH(QPoint, inside);
        QFETCH(QColor, insideColour);
        PaintCommand shape(graph, redPen(3), fill, QPoint(20, 20));
        shape.extend(QPoint(100, 80));
        QImage image = canvas();
        {
            QPainter painter(&image);
            shape.draw(&painter);
        }
        QCOMPARE(image.pixelColor(inside), insideColour);
        QCOMPARE(image.pixelColor(150, 90), QColor(Qt::white));
        if (graph == RECTANGLE)
            QCOMPARE(image.pixelColor(60, 20), QColor(255, 0, 0));
        // A hidden command's draw() must leave the whole image as it was, hence the comparison
        // with a fresh canvas.
        shape.setVisible(false);
        QImage hidden = canvas();
        {
            QPainter painter(&hidden);
            shape.draw(&painter);
        }
        QCOMPARE(hidden, canvas());
    }

    void movesStayInRange_data()
    {
        QTest::addColumn<Graph>("graph");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QRect>("rect");
        // Range (0, 0, 200, 100); the line from (20, 20) to (60, 40).
        QTest::newRow("line inside") << LINE << QPoint(10, 10) << QRect(QPoint(30, 30), QPoint(70, 50));
        // The move is cut short, not refused, and the size is kept: -100 becomes -20. Downwards,
        // 500 becomes 59, since the lower end may go from 40 to 99, the last row. To the right it
        // becomes 139, from 60 to 199.
        QTest::newRow("line at the left") << LINE << QPoint(-100, 0) << QRect(QPoint(0, 20), QPoint(40, 40));
        QTest::newRow("line at the bottom") << LINE << QPoint(0, 500) << QRect(QPoint(20, 79), QPoint(60, 99));
        QTest::newRow("arrow at the right") << ARROW << QPoint(500, 0) << QRect(QPoint(159, 20), QPoint(199, 40));
    }

    void movesStayInRange()
    {
        QFETCH(Graph, graph);
        QFETCH(QPoint, delta);
        QFETCH(QRect, rect);
        PaintCommand command(graph, redPen(), false, QPoint(20, 20));
        command.setRange(QRect(0, 0, 200, 100));
        command.extend(QPoint(60, 40));
        // extend() leaves the flag unset; only the move sets it.
        QVERIFY(!command.isAdjusted());
        command.move(delta);
        QCOMPARE(command.rect(), rect);
        QVERIFY(command.isAdjusted());
        if (graph == ARROW) {
            const Resizer box = command.resizer();
            // An arrow also stores its outline, which has to be rebuilt from the moved end points;
            // otherwise the rectangle would move and the drawn arrow stay behind.
            QCOMPARE(command.points(), PaintCommand::arrowPoints(box.x1, box.y1, box.x2, box.y2));
        }
    }

    void editWorksOnACopy()
    {
        auto original = std::make_shared<PaintCommand>(RECTANGLE, redPen(), false, QPoint(10, 10));
        original->extend(QPoint(50, 40));
        original->move(QPoint(1, 1));
        auto edit = PaintCommand::copy(*original);
        edit->setPrevious(original);
        // The original was moved, but the copy starts unadjusted, so its flag tells only of
        // changes made to the copy.
        QVERIFY(!edit->isAdjusted());
        edit->resize(X2Y2_ANCHOR, QPoint(20, 10));
        // The second argument is an offset, not a position: the corner (51, 41) goes by (20, 10)
        // to (71, 51) while the opposite corner stays. The original keeps its rectangle and
        // remains reachable through previous().
        QCOMPARE(edit->rect(), QRect(QPoint(11, 11), QPoint(71, 51)));
        QCOMPARE(original->rect(), QRect(QPoint(11, 11), QPoint(51, 41)));
        QCOMPARE(edit->previous(), original);
    }

    void stackSignals_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("size");
        // "mark" forgets the signals seen so far, so only those of the steps after it are
        // compared. emptied comes only when the stack turns from empty to filled (0) or back (1),
        // ahead of changed with the new size.
        QTest::newRow("push onto empty") << QStringList{"push a"}
                                         << QStringList{"emptied 0", "changed 1", "pushed", "increased"} << 1;
        QTest::newRow("second push") << QStringList{"push a", "mark", "push b"}
                                     << QStringList{"changed 2", "pushed", "increased"} << 2;
        QTest::newRow("pop to empty") << QStringList{"push a", "mark", "pop"}
                                      << QStringList{"emptied 1", "changed 0", "poped", "decreased"} << 0;
        QTest::newRow("pop leaving one") << QStringList{"push a", "push b", "mark", "pop"}
                                         << QStringList{"changed 1", "poped", "decreased"} << 1;
        // Removing a command the stack does not hold still sends the full set of signals, with the
        // size unchanged.
        QTest::newRow("remove absent") << QStringList{"push a", "mark", "remove b"}
                                       << QStringList{"changed 1", "removed", "decreased"} << 1;
        // Both entries of a go in one call, so three become one, and the signals come once.
        QTest::newRow("remove every copy") << QStringList{"push a", "push b", "push a", "mark", "remove a"}
                                           << QStringList{"changed 1", "removed", "decreased"} << 1;
        QTest::newRow("remove the last") << QStringList{"push a", "mark", "remove a"}
                                         << QStringList{"emptied 1", "changed 0", "removed", "decreased"} << 0;
        // clear() reports changed before emptied, the reverse of pop and remove, and sends no
        // signal of its own kind. On an empty stack it is silent.
        QTest::newRow("clear") << QStringList{"push a", "push b", "mark", "clear"}
                               << QStringList{"changed 0", "emptied 1", "decreased"} << 0;
        QTest::newRow("clear empty") << QStringList{"clear"} << QStringList{} << 0;
    }

    void stackSignals()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        QFETCH(int, size);
        CommandStack stack;
        const auto a = std::make_shared<PaintCommand>(RECTANGLE, redPen(), false, QPoint(1, 1));
        const auto b = std::make_shared<PaintCommand>(LINE, redPen(), false, QPoint(2, 2));
        QStringList seen;
        // These connections are direct, so the list records the signals in the order in which they
        // are emitted.
        connect(&stack, &CommandStack::increased, this, [&]() { seen << "increased"; });
        connect(&stack, &CommandStack::decreased, this, [&]() { seen << "decreased"; });
        connect(&stack, &CommandStack::changed, this, [&](size_t n) { seen << QStringLiteral("changed %1").arg(n); });
        connect(&stack, &CommandStack::pushed, this, [&]() { seen << "pushed"; });
        connect(&stack, &CommandStack::poped, this, [&]() { seen << "poped"; });
        connect(&stack, &CommandStack::removed, this, [&]() { seen << "removed"; });
        connect(&stack, &CommandStack::emptied, this, [&](bool e) { seen << QStringLiteral("emptied %1").arg(e); });
        for (const QString &step : steps) {
            // Steps without a name, such as "pop" or "mark", also get b here, but their branches
            // do not use it.
            const auto command = step.endsWith(" a") ? a : b;
            if (step == "mark")
                seen.clear();
            else if (step.startsWith("push"))
                stack.push(command);
            else if (step == "pop")
                stack.pop();
            else if (step.startsWith("remove"))
                stack.remove(command);
            else
                stack.clear();
        }
        QCOMPARE(seen, expected);
        QCOMPARE(int(stack.size()), size);
        QCOMPARE(stack.commands().size(), size);
    }
};

QTEST_MAIN(TestPaintCommand)
#include "tst_paintcommand.moc"
