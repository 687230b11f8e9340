// The screenshot window's helpers: the magnifier's centre colour and its fill beyond the
// captured image, the brush cursor at its smallest and largest widths, and the text editor that
// grows with its text and hides when it loses the focus.

#include "CircleCursor.h"
#include "Magnifier.h"
#include "TextEdit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

// Exercises three helper widgets apart from the screenshot window, each built on the stack and
// checked by its pixels, geometry or signals. The magnifier test goes from cursor to source
// rectangle, to the cut-out area, to a grab of the painted widget; the cursor test scans one row
// of the drawn pixmap; the editor test moves the focus between two children of an active window.
// The first two are table driven, their _data slots supplying the rows.
class TestMagnifier : public QObject {
    Q_OBJECT

private slots:
    void magnifier_data()
    {
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QString>("centre");
        QTest::addColumn<bool>("edgeFilled");
        // The captured image: left half red, right half blue, 200 x 100.
        QTest::newRow("inside, red half") << QPoint(50, 50) << "#ff0000" << false;
        QTest::newRow("inside, blue half") << QPoint(150, 50) << "#0000ff" << false;
        QTest::newRow("top-left corner") << QPoint(0, 0) << "#ff0000" << true;
    }

    void magnifier()
    {
        QFETCH(QPoint, cursor);
        QFETCH(QString, centre);
        QFETCH(bool, edgeFilled);
        QPixmap captured(200, 100);
        captured.fill(Qt::blue);
        {
            QPainter painter(&captured);
            painter.fillRect(0, 0, 100, 100, Qt::red);
        }
        QWidget window;
        window.resize(400, 300);
        window.setStyleSheet(QStringLiteral("background: white"));
        Magnifier magnifier(&window);
        QCOMPARE(magnifier.size(), QSize(155, 155));
        QVERIFY(magnifier.isHidden());
        const QRect source = magnifier.grabRectAt(cursor);
        // Both sides are odd, which puts the cursor's pixel exactly in the middle: 15 + 1 + 15 by
        // 12 + 1 + 12.
        QCOMPARE(source, QRect(cursor.x() - 15, cursor.y() - 12, 31, 25));
        magnifier.setArea(Magnifier::areaOf(captured, source));
        window.show();
        magnifier.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shown = magnifier.grab().toImage();
        QCOMPARE(magnifier.colorString(), centre);
        QCOMPARE(magnifier.centerColor(), QColor(centre));
        // Beyond the captured image the plate's fill (0, 0, 0, 150) shows, not the image.
        const QColor corner = shown.pixelColor(10, 10);
        // Black at alpha 150 over white leaves 255 - 150 = 105, and over nothing 0, so a limit of
        // 120 admits both. Red or blue from the image would put 255 in one channel and fail.
        if (edgeFilled)
            QVERIFY2(corner.red() < 120 && corner.blue() < 120, qPrintable(corner.name()));
        else
            QCOMPARE(corner, QColor(centre));
        // The read-out under the view shows the colour text.
        QLabel *label = magnifier.findChild<QLabel *>();
        QVERIFY(label);
        QCOMPARE(label->text(), centre);
        // The view takes the upper 125 rows, five for each of the 25 source rows, and the label
        // the remaining 30 of 155.
        QCOMPARE(label->geometry(), QRect(0, 125, 155, 30));
    }

    void circleCursor_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("paintedFrom");
        QTest::addColumn<int>("paintedTo");
        // The bounds are columns on the middle row of a 51 px image, whose centre is column 25. A
        // width of 1 may spread two columns either way.
        QTest::newRow("a dot") << 1 << 23 << 27;
        QTest::newRow("almost the whole image") << 49 << 0 << 50;
    }

    void circleCursor()
    {
        QFETCH(int, width);
        QFETCH(int, paintedFrom);
        QFETCH(int, paintedTo);
        CircleCursor cursor(20);
        cursor.setWidth(width);
        cursor.draw();
        const QImage image = cursor.pixmap().toImage();
        QCOMPARE(image.size(), QSize(51, 51));
        // Start values outside the image: if nothing is painted, the maximum stays below the
        // minimum and the check after the loop fails.
        int minX = 51;
        int maxX = -1;
        for (int x = 0; x < 51; ++x) {
            if (image.pixelColor(x, 25).alpha() > 0) {
                minX = qMin(minX, x);
                maxX = qMax(maxX, x);
            }
        }
        QVERIFY2(minX >= paintedFrom && maxX <= paintedTo && maxX >= minX, qPrintable(QStringLiteral("%1..%2").arg(minX).arg(maxX)));
        if (width == 49) {
            // The wide row's bounds admit the whole image, so the circle's real reach is tested
            // here: 24.5 px either side of the centre touches both rims.
            QVERIFY(minX <= 1 && maxX >= 49);
            // The fill colour in the middle.
            const QColor middle = image.pixelColor(25, 25);
            QCOMPARE(middle.alpha(), 175);
        }
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }

    void textEditGrowsAndHides()
    {
        QWidget window;
        window.resize(400, 300);
        auto *other = new QLineEdit(&window);
        TextEdit editor(&window);
        // Makes the editor a plain child, so that it and the line edit share one window's focus.
        // Changing the flags hides a widget, which is why show() comes later.
        editor.setWindowFlags(Qt::Widget);
        window.show();
        editor.show();
        // Focus events reach only the active window, so being exposed would not be enough.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QSize empty = editor.size();
        QSignalSpy focus(&editor, &TextEdit::focus);
        editor.setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(focus.count(), 1, 5000);
        QCOMPARE(focus.first().first().toBool(), true);
        QTest::keyClicks(&editor, QStringLiteral("a longer line of text"));
        QVERIFY(editor.width() > empty.width());
        QTest::keyClick(&editor, Qt::Key_Return);
        QTest::keyClicks(&editor, QStringLiteral("second"));
        QVERIFY(editor.height() > empty.height());
        // Losing the focus has to emit focus(false) and hide the editor.
        other->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(focus.count(), 2, 5000);
        QCOMPARE(focus.last().first().toBool(), false);
        QVERIFY(editor.isHidden());
    }
};

QTEST_MAIN(TestMagnifier)
#include "tst_magnifier.moc"
