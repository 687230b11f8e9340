// The watermark tile generator: the stored bytes round trip (and bytes that are not a parameter
// change nothing), which members make another watermark, the SVG document for awkward texts as
// xmllint reads it, the rotation as given, and the preview picture's colours.
#include "Watermark.h"
#include "WatermarkParameter.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Checks watermark parameters and the pictures made from them, with this fully filled sample as
// the common starting point. Each test takes a fresh copy and changes only the members it is
// about, so a result can be put down to that change. The SVG tests go from parameter to base64 to
// document, which is then read both by xmllint and by Qt's XML reader through textOf. The last
// test renders to pixels.
WatermarkParameter sample()
{
    WatermarkParameter p;
    p.text = QStringLiteral("Ward 7");
    p.color = QColor(10, 20, 30, 40);
    p.backgroundColor = QColor(1, 2, 3, 4);
    p.rotation = -22.5;
    p.font = QFont(QStringLiteral("DejaVu Sans"), 21);
    p.font.setItalic(true);
    return p;
}

// The text of the document's <text> element as an XML reader sees it.
QString textOf(const QByteArray &document, QString *error)
{
    QXmlStreamReader reader(document);
    QString text;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("text"))
            text = reader.readElementText();
    }
    if (reader.hasError())
        *error = reader.errorString();
    return text;
}

} // namespace

class TestWatermarkLibrary : public QObject {
    Q_OBJECT
private slots:
    void storedFormRoundTrips()
    {
        const WatermarkParameter p = sample();
        WatermarkParameter back;
        QVERIFY(back.RestoreWatermark(p.Watermark()));
        // The inequality operator ignores the background colour, so equality here says nothing
        // about it and it is compared on its own.
        QVERIFY(!(back != p));
        QCOMPARE(back.backgroundColor, p.backgroundColor);
        QCOMPARE(back.font, p.font);
        QCOMPARE(back.rotation, -22.5);
    }

    void foreignBytesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("the store's default") << QByteArray("true");
        QTest::newRow("empty") << QByteArray();
        // The first 12 bytes of a valid stored form begin correctly and then run out, so a restore
        // that assigned members while reading would leave p half changed.
        QTest::newRow("cut short") << sample().Watermark().left(12);
    }
    void foreignBytesChangeNothing()
    {
        QFETCH(QByteArray, bytes);
        WatermarkParameter p = sample();
        QVERIFY(!p.RestoreWatermark(bytes));
        QVERIFY(!(p != sample()));
        QCOMPARE(p.backgroundColor, sample().backgroundColor);
    }

    void comparison_data()
    {
        QTest::addColumn<int>("member");
        QTest::addColumn<bool>("differs");
        QTest::newRow("text") << 0 << true;
        QTest::newRow("colour") << 1 << true;
        QTest::newRow("rotation") << 2 << true;
        QTest::newRow("font") << 3 << true;
        QTest::newRow("background only") << 4 << false;
    }
    void comparison()
    {
        QFETCH(int, member);
        WatermarkParameter p = sample();
        switch (member) {
        case 0: p.text += QLatin1Char('x'); break;
        // One step of alpha, from 40 to 41, is already another watermark.
        case 1: p.color.setAlpha(41); break;
        case 2: p.rotation = -22.4; break;
        case 3: p.font.setBold(true); break;
        default: p.backgroundColor = QColor(230, 230, 230); break;
        }
        QFETCH(bool, differs);
        QCOMPARE(p != sample(), differs);
    }

    void svgIsWellFormed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup characters") << QStringLiteral("<&\"']]>");
        QTest::newRow("a closing tag") << QStringLiteral("</text></svg><script>alert(1)</script>");
        // The literals are split because a hex escape takes all hex digits that follow: "\x01b"
        // would be the single character 0x1b.
        QTest::newRow("control characters") << QStringLiteral("a\x01" "b\x1f" "c");
        // If the text were filled in by chained QString::arg calls, its own "%1" would be replaced
        // by a later argument.
        QTest::newRow("placeholders") << QStringLiteral("%1 %2 %10 %9");
        QTest::newRow("Chinese") << QStringLiteral("内部资料 仅供参考");
    }
    void svgIsWellFormed()
    {
        QFETCH(QString, text);
        WatermarkParameter p = sample();
        p.text = text;
        // The family name carries markup characters too, so it needs escaping just as the text
        // does.
        p.font.setFamily(QStringLiteral("Fam\"ily<&>"));
        const QByteArray base64 = Watermark::GenerateSVG(p);
        QVERIFY(!base64.isEmpty());
        // With this flag a foreign character makes the decoding fail, where the default would skip
        // it and hide the damage.
        const QByteArray document = QByteArray::fromBase64(base64, QByteArray::AbortOnBase64DecodingErrors);
        QCOMPARE(document, Watermark::GenerateSVGDocument(p));

        QProcess lint;
        lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")});
        QVERIFY2(lint.waitForStarted(), "xmllint (libxml2-utils) is needed");
        lint.write(document);
        // xmllint reads standard input up to its end, so without closing the channel it would wait
        // until the timeout below.
        lint.closeWriteChannel();
        QVERIFY(lint.waitForFinished(30000));
        QVERIFY2(lint.exitCode() == 0, lint.readAllStandardError().constData());

        QString error;
        QString expected = text;
        // XML 1.0 cannot hold these control characters even when escaped, so they are expected to
        // be dropped: "a\x01b\x1fc" arrives as "abc". Tab, line feed and carriage return are not
        // in the set.
        expected.remove(QRegularExpression(QStringLiteral("[\\x00-\\x08\\x0b\\x0c\\x0e-\\x1f]")));
        QCOMPARE(textOf(document, &error), expected);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void rotationAsGiven()
    {
        WatermarkParameter p = sample();
        p.rotation = 45.5;
        // The space after the number is part of the check: "45" or "45.50" would not match.
        QVERIFY(Watermark::GenerateSVGDocument(p).contains("rotate(45.5 "));
    }

    void noTextNoImage()
    {
        WatermarkParameter p = sample();
        p.text.clear();
        QVERIFY(Watermark::GenerateSVG(p).isEmpty());
        QVERIFY(Watermark::GenerateSVGForPixmap(p).isNull());
    }

    void previewPicture()
    {
        WatermarkParameter p = sample();
        p.text = QStringLiteral("MMMM");
        p.rotation = 0;
        p.color = QColor(255, 0, 0);
        p.backgroundColor = QColor(230, 230, 230);
        p.font.setPixelSize(30);
        const QImage image = Watermark::GenerateSVGForPixmap(p).toImage();
        QVERIFY(!image.isNull());
        // Pixel (1, 1) lies in the corner, away from the text, and shows the plain background.
        QCOMPARE(image.pixelColor(1, 1), QColor(230, 230, 230));
        bool red = false;
        for (int y = 0; y < image.height() && !red; ++y)
            for (int x = 0; x < image.width() && !red; ++x) {
                const QColor c = image.pixelColor(x, y);
                // The limits allow for smoothed edges. Red over the 230 grey leaves green at 230 *
                // (1 - coverage), so a pixel counts from about two thirds coverage, and the bare
                // background never does.
                red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
            }
        QVERIFY(red);
        // A transparent background leaves the corners clear.
        p.backgroundColor = Qt::transparent;
        QCOMPARE(Watermark::GenerateSVGForPixmap(p).toImage().pixelColor(1, 1).alpha(), 0);
    }
};

// Fonts and QPixmap need a GUI application object, so the guiless main would not do.
QTEST_MAIN(TestWatermarkLibrary)
#include "tst_watermarklibrary.moc"
