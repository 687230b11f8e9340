// Page icon names and loading, title-bar glyphs, the notification badge and the small system facts.

#include "Kv_UtilsHelper.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Interfaces = QList<Kv_UtilsHelper::InterfaceInfo>;

// Makes one network card record in a single expression, so that a row of networkPicks_data can
// list its cards inline. The three flags come in the order up, running, loop-back.
Kv_UtilsHelper::InterfaceInfo iface(bool up, bool running, bool loopBack, const QString& mac, const QStringList& ipv4)
{
    Kv_UtilsHelper::InterfaceInfo i;
    i.up = up;
    i.running = running;
    i.loopBack = loopBack;
    i.hardwareAddress = mac;
    i.ipv4 = ipv4;
    return i;
}

// A QPixmap gives no access to single pixels, so it is turned into an image first. The point must
// lie inside the pixmap.
int alphaAt(const QPixmap& pixmap, QPoint p)
{
    return qAlpha(pixmap.toImage().pixel(p));
}

// Stops at the first pixel with any alpha. An image without pixels counts as transparent, because
// the loops are not entered.
bool fullyTransparent(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

} // namespace

// The test table stores its values as QVariant, so the list type must be known to the meta-type
// system before networkPicks_data adds a column of it. The macro specialises a template and has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Interfaces)

class TestUiHelpers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void faviconFileName_data();
    void faviconFileName();
    void loadIconPixmap_data();
    void loadIconPixmap();
    void buttonGlyphs_data();
    void buttonGlyphs();
    void notifyBadge_data();
    void notifyBadge();
    void contrastColor_data();
    void contrastColor();
    void networkPicks_data();
    void networkPicks();
    void memoryInfo_data();
    void memoryInfo();
    void readFileData_data();
    void readFileData();
    void cacheDirAndElidedText();

private:
    // Shared by loadIconPixmap and readFileData for the files they write. The folder and its
    // content go when the test object is destroyed.
    QTemporaryDir dir;
    // Set once in initTestCase and only compared with afterwards.
    QImage fallback;
};

// Qt Test runs this slot before all other test functions, and a failure here stops the whole run.
// The rows of loadIconPixmap that expect the fallback rely on the image stored here.
void TestUiHelpers::initTestCase()
{
    QVERIFY(dir.isValid());
    // The fallback is what a missing file gives; it must itself load.
    fallback = Kv_UtilsHelper::LoadIconPixmap(dir.filePath("missing.png")).toImage();
    QVERIFY(!fallback.isNull());
}

// The expected name is the host followed by the suffix of the last path element. Without a suffix
// it is .ico, and without a host the whole name becomes default.ico.
void TestUiHelpers::faviconFileName_data()
{
    QTest::addColumn<QString>("iconUrl");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << "" << "default.ico";
    // The query has to be cut off before the suffix is taken, otherwise the name would end in
    // "ico?v=3".
    QTest::newRow("ico with query") << "https://emr.example.cn/static/favicon.ico?v=3" << "emr.example.cn.ico";
    QTest::newRow("png") << "http://example.com/img/logo.png" << "example.com.png";
    QTest::newRow("svg with fragment") << "http://example.com/icon.svg#main" << "example.com.svg";
    QTest::newRow("last element without suffix") << "http://example.com/icons/app" << "example.com.ico";
    // The dot in "v1.2" belongs to a folder. Looking for the last dot in the whole path would give
    // the suffix "2/icon".
    QTest::newRow("dot in folder only") << "http://example.com/v1.2/icon" << "example.com.ico";
    QTest::newRow("no path") << "http://example.com" << "example.com.ico";
    QTest::newRow("root path") << "http://example.com/" << "example.com.ico";
    QTest::newRow("port is not part of the name") << "http://10.1.2.3:8080/favicon.ico" << "10.1.2.3.ico";
    QTest::newRow("no host") << "data:image/png;base64,iVBORw0KGgo=" << "default.ico";
    // The path has a usable .png suffix, but a missing host decides first and gives the default
    // name.
    QTest::newRow("local file") << "file:///usr/share/icons/a.png" << "default.ico";
}

void TestUiHelpers::faviconFileName()
{
    QFETCH(QString, iconUrl);
    QFETCH(QString, expected);
    QCOMPARE(Kv_UtilsHelper::GetFaviconFileName(iconUrl), expected);
}

// The icon files are made in memory and written out row by row in loadIconPixmap, so the test
// needs no image files of its own.
void TestUiHelpers::loadIconPixmap_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QSize>("size");     // expected size; invalid means the fallback
    QTest::addColumn<QPoint>("probe");   // a pixel that must be opaque red
    QTest::addColumn<QPoint>("clear");   // a pixel that must be transparent

    // The red square covers 16 to 47 of 64 pixels. Drawn at 16x16 that is divided by four and
    // becomes 4 to 11, so (8, 8) lies well inside and (1, 1) well outside.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>"
                           "<rect x='16' y='16' width='32' height='32' fill='#ff0000'/></svg>";
    QImage red(24, 24, QImage::Format_ARGB32);
    red.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved below. The square covers
        // pixels 6 to 17 of 24, which puts the png probes (12, 12) inside and (2, 2) outside.
        QPainter p(&red);
        p.fillRect(6, 6, 12, 12, Qt::red);
    }
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }
    QByteArray ico;
    {
        QBuffer buffer(&ico);
        buffer.open(QIODevice::WriteOnly);
        // Scaling from 24 to 32 moves the square from 6..18 to 8..24. Shown at 16x16 it becomes
        // 4..12, so the ico row can use the same probe points as the svg rows.
        red.scaled(32, 32).save(&buffer, "ICO");
    }

    QTest::newRow("svg drawn at 16x16") << "a.svg" << svg << QSize(16, 16) << QPoint(8, 8) << QPoint(1, 1);
    QTest::newRow("SVG suffix in capitals") << "b.SVG" << svg << QSize(16, 16) << QPoint(8, 8) << QPoint(1, 1);
    QTest::newRow("ico at 16x16") << "c.ico" << ico << QSize(16, 16) << QPoint(8, 8) << QPoint(1, 1);
    QTest::newRow("png as it is") << "d.png" << png << QSize(24, 24) << QPoint(12, 12) << QPoint(2, 2);
    // A default QSize is (-1, -1) and therefore invalid, which marks the rows that expect the
    // fallback. Their two points are not looked at.
    QTest::newRow("broken png") << "e.png" << QByteArray("not an image") << QSize() << QPoint() << QPoint();
    // The content is a valid PNG, so only the suffix can be the reason for the fallback.
    QTest::newRow("other suffix") << "f.gif" << png << QSize() << QPoint() << QPoint();
    QTest::newRow("missing file") << "" << QByteArray() << QSize() << QPoint() << QPoint();
}

void TestUiHelpers::loadIconPixmap()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QSize, size);
    QFETCH(QPoint, probe);
    QFETCH(QPoint, clear);

    // No row writes a file of this name, so the row with an empty file name ends up with a path
    // that does not exist.
    QString path = dir.filePath("absent.png");
    if (!fileName.isEmpty()) {
        path = dir.filePath(fileName);
        // The file object lives only inside this block. Its destructor flushes and closes the
        // file, so the content is complete on disk before LoadIconPixmap reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QPixmap pixmap = Kv_UtilsHelper::LoadIconPixmap(path);
    QVERIFY(!pixmap.isNull());
    if (!size.isValid()) {
        // Image comparison also looks at the pixel format. Both sides are brought to the same
        // format, so that only the picture itself can make a difference.
        QCOMPARE(pixmap.toImage().convertToFormat(fallback.format()), fallback);
        return;
    }
    QCOMPARE(pixmap.size(), size);
    const QColor inside = pixmap.toImage().pixelColor(probe);
    // The limits leave room for small colour changes from scaling and smoothing, while the clear
    // point further down must have an alpha of exactly 0.
    QVERIFY2(inside.red() > 200 && inside.green() < 50 && inside.alpha() > 200, qPrintable(inside.name(QColor::HexArgb)));
    QCOMPARE(alphaAt(pixmap, clear), 0);
}

// Each row names pixels that the stroke must touch and pixels it must leave empty. The coordinates
// hold only for the 12x12 pixmap and pen width 1 that buttonGlyphs uses; another size needs new
// points.
void TestUiHelpers::buttonGlyphs_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<QPoint>>("inked");
    QTest::addColumn<QList<QPoint>>("blank");

    // 12x12 pixmap, pen 1: W = H = 12, p = 1, f = 1/6 and o = 1 for the restore figure.
    QTest::newRow("expand") << 0 << QList<QPoint>{{0, 9}, {3, 11}, {6, 5}, {9, 0}, {11, 3}}
                            << QList<QPoint>{{0, 2}, {6, 11}, {11, 8}, {3, 3}};
    QTest::newRow("minimise") << 1 << QList<QPoint>{{0, 6}, {6, 6}, {11, 6}}
                              << QList<QPoint>{{6, 3}, {6, 9}, {0, 0}};
    QTest::newRow("maximise") << 2 << QList<QPoint>{{0, 0}, {11, 0}, {0, 11}, {11, 11}, {5, 0}}
                              << QList<QPoint>{{5, 5}, {3, 8}};
    // The offset is 12 * 1/6 = 2 pixels. The front square runs from (0, 2) to (9, 11). Of the back
    // square only the visible part is drawn, from (2, 1) up to (2, 0), across to (11, 0), down to
    // (11, 10) and back to (10, 10).
    QTest::newRow("restore") << 3 << QList<QPoint>{{0, 2}, {0, 11}, {9, 11}, {9, 2}, {2, 1}, {2, 0}, {11, 0}, {11, 10}, {10, 10}}
                             << QList<QPoint>{{5, 6}, {0, 0}, {11, 11}, {10, 11}};
    // Only points along the edges are listed for this figure, none at the corners.
    QTest::newRow("restore antialiased") << 4 << QList<QPoint>{{0, 6}, {6, 11}, {7, 0}, {11, 5}}
                                         << QList<QPoint>{{5, 6}, {0, 0}};
    // The diagonals keep a margin of one pixel, so they run from (1, 1) to (10, 10) and from (10,
    // 1) to (1, 10).
    QTest::newRow("close") << 5 << QList<QPoint>{{1, 1}, {6, 6}, {10, 10}, {10, 1}, {1, 10}}
                           << QList<QPoint>{{6, 1}, {1, 6}, {10, 6}};
    QTest::newRow("plus") << 6 << QList<QPoint>{{0, 6}, {11, 6}, {6, 0}, {6, 11}}
                          << QList<QPoint>{{2, 2}, {9, 9}, {2, 9}};
    // An empty inked list tells buttonGlyphs that nothing may be drawn. The pixmap must still have
    // been cleared.
    QTest::newRow("unknown type") << 7 << QList<QPoint>{} << QList<QPoint>{};
}

void TestUiHelpers::buttonGlyphs()
{
    QFETCH(int, type);
    QFETCH(QList<QPoint>, inked);
    QFETCH(QList<QPoint>, blank);

    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::blue); // must be cleared first
    Kv_UtilsHelper::DrawButtonIcon(type, pixmap, QColor(Qt::black), 1);
    const QImage image = pixmap.toImage();
    if (inked.isEmpty()) {
        QVERIFY(fullyTransparent(image));
        return;
    }
    // A smoothed line can spread over two neighbouring pixels, so an inked pixel needs an alpha
    // above 60 only. A blank pixel has to be exactly 0.
    for (const QPoint& p : inked)
        QVERIFY2(qAlpha(image.pixel(p)) > 60, qPrintable(QStringLiteral("(%1,%2) is blank").arg(p.x()).arg(p.y())));
    for (const QPoint& p : blank)
        QVERIFY2(qAlpha(image.pixel(p)) == 0, qPrintable(QStringLiteral("(%1,%2) is inked").arg(p.x()).arg(p.y())));
}

void TestUiHelpers::notifyBadge_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("color"); // empty: nothing drawn

    QTest::newRow("0 draws nothing") << 0 << QString();
    QTest::newRow("1 circle") << 1 << "#ff7f50";
    QTest::newRow("2 circle") << 2 << "#ff7f50";
    QTest::newRow("3 triangle") << 3 << "#ff4500";
    QTest::newRow("4 triangle") << 4 << "#ff4500";
    QTest::newRow("5 draws nothing") << 5 << QString();
}

// Paints the badge on a white pixmap and samples single pixels. The circle and the triangle have
// different places and sizes, so each level is sampled at points that suit its shape.
void TestUiHelpers::notifyBadge()
{
    QFETCH(int, level);
    QFETCH(QString, color);

    // The coordinates below are worked out for this width. The circle's side is 20, a third of it,
    // and the triangle's side is 24, two fifths of it.
    const int w = 60;
    QPixmap pixmap(w, w);
    pixmap.fill(Qt::white);
    Kv_UtilsHelper::DrawNotifyBadge(pixmap, level);
    const QImage image = pixmap.toImage();
    // name() gives lower-case #rrggbb without alpha, the form in which the expected colours are
    // written.
    const auto colorAt = [&](int x, int y) { return image.pixelColor(x, y).name(); };

    // This point and the next lie outside both shapes, so the background must survive there at
    // every level.
    QCOMPARE(colorAt(5, 5), QStringLiteral("#ffffff"));
    QCOMPARE(colorAt(30, 45), QStringLiteral("#ffffff"));
    if (color.isEmpty()) {
        // (50, 20) is the centre of the circle and (44, 26) lies inside the triangle, so together
        // they show that neither shape was drawn.
        QCOMPARE(colorAt(50, 20), QStringLiteral("#ffffff"));
        QCOMPARE(colorAt(44, 26), QStringLiteral("#ffffff"));
        return;
    }
    if (level <= 2) {
        // circle in the square (40, 10)-(60, 30)
        QCOMPARE(colorAt(50, 20), color);
        QCOMPARE(colorAt(41, 11), QStringLiteral("#ffffff")); // the square's corner is outside the circle
    } else {
        // triangle in the square x 32..56, y 8.57..32.57, apex at (44, 8.57)
        QCOMPARE(colorAt(44, 26), color);
        // At y = 11 the triangle reaches only 12 * 2.43 / 24, about 1.2 pixels, to each side of x
        // = 44. Both points are 10 pixels away from it.
        QCOMPARE(colorAt(34, 11), QStringLiteral("#ffffff")); // beside the apex
        QCOMPARE(colorAt(54, 11), QStringLiteral("#ffffff"));
        // At y = 31 the left side has come to 44 - 12 * 22.43 / 24, about x = 32.8, so x = 34 is
        // just inside.
        QCOMPARE(colorAt(34, 31), color);                     // near the base's left end
    }
}

// Pure green and pure blue have the same plain average of 85, yet they expect opposite answers.
// The brightness must therefore weigh the channels differently. The two greys lie on either side
// of one half: 128 / 255 is 0.502 and 127 / 255 is 0.498.
void TestUiHelpers::contrastColor_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("white") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::white);
    QTest::newRow("grey 128 just above half") << QColor(128, 128, 128) << QColor(Qt::black);
    QTest::newRow("grey 127 just below half") << QColor(127, 127, 127) << QColor(Qt::white);
    QTest::newRow("pure green is light") << QColor(0, 255, 0) << QColor(Qt::black);
    QTest::newRow("pure blue is dark") << QColor(0, 0, 255) << QColor(Qt::white);
}

void TestUiHelpers::contrastColor()
{
    QFETCH(QColor, background);
    QFETCH(QColor, expected);
    QCOMPARE(Kv_UtilsHelper::GetContrastColor(background), expected);
}

void TestUiHelpers::networkPicks_data()
{
    QTest::addColumn<Interfaces>("interfaces");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("lanIp");

    // This card is up, running and has a hardware address, so only the loop-back flag can keep it
    // from being picked.
    const auto lo = iface(true, true, true, "00:00:00:00:00:00", {"127.0.0.1"});
    QTest::newRow("nothing") << Interfaces{} << "" << "";
    QTest::newRow("loop-back only") << Interfaces{lo} << "" << "";
    QTest::newRow("one card") << Interfaces{lo, iface(true, true, false, "AA:BB:CC:00:11:22", {"192.168.3.7"})}
                              << "AA:BB:CC:00:11:22" << "192.168.3.7";
    QTest::newRow("card that is down is skipped")
        << Interfaces{iface(false, false, false, "11:11:11:11:11:11", {"192.168.0.2"}),
                      iface(true, true, false, "22:22:22:22:22:22", {"10.20.30.40"})}
        << "22:22:22:22:22:22" << "10.20.30.40";
    // The hardware address comes from the first usable card, but the IP address from the last one
    // that has a private address. The two results can thus belong to different cards.
    QTest::newRow("later interface wins the address")
        << Interfaces{iface(true, true, false, "33:33:33:33:33:33", {"192.168.1.5"}),
                      iface(true, true, false, "44:44:44:44:44:44", {"172.20.0.9"})}
        << "33:33:33:33:33:33" << "172.20.0.9";
    // The private block in 172.x covers 172.16 to 172.31, so 172.15 and 172.32 are its nearest
    // neighbours outside. The hardware address is picked all the same.
    QTest::newRow("public and out-of-range addresses are not local")
        << Interfaces{iface(true, true, false, "55:55:55:55:55:55", {"8.8.4.4", "172.32.0.1", "172.15.0.1"})}
        << "55:55:55:55:55:55" << "";
    // Inside one card the first private address wins, unlike between cards, where the last one
    // does.
    QTest::newRow("first private entry of an interface")
        << Interfaces{iface(true, true, false, "66:66:66:66:66:66", {"203.0.113.5", "10.1.1.1", "192.168.9.9"})}
        << "66:66:66:66:66:66" << "10.1.1.1";
}

void TestUiHelpers::networkPicks()
{
    QFETCH(Interfaces, interfaces);
    QFETCH(QString, mac);
    QFETCH(QString, lanIp);
    QCOMPARE(Kv_UtilsHelper::PickMacAddress(interfaces), mac);
    QCOMPARE(Kv_UtilsHelper::PickLanIp(interfaces), lanIp);
}

void TestUiHelpers::memoryInfo_data()
{
    QTest::addColumn<QByteArray>("meminfo");
    QTest::addColumn<QString>("expected");

    // The values are in kB and divided by 1048576: 16252928 gives 15.50 and 7602176 gives 7.25.
    QTest::newRow("typical") << QByteArray("MemTotal:       16252928 kB\nMemFree:  1000 kB\nMemAvailable:    7602176 kB\n")
                             << "total 15.50 GB (7.25 GB available)";
    QTest::newRow("unreadable") << QByteArray() << "total 0.00 GB (0.00 GB available)";
    // Without the available value the total is reported as zero too, although its own line is
    // there.
    QTest::newRow("no available line") << QByteArray("MemTotal: 1048576 kB\n") << "total 0.00 GB (0.00 GB available)";
}

void TestUiHelpers::memoryInfo()
{
    QFETCH(QByteArray, meminfo);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(Kv_UtilsHelper::MemoryInfoFromMeminfo(meminfo)), expected);
    // the live value has the same shape
    QVERIFY(QString::fromStdString(Kv_UtilsHelper::GetMemoryInfo())
                .contains(QRegularExpression("^total \\d+\\.\\d\\d GB \\(\\d+\\.\\d\\d GB available\\)$")));
}

void TestUiHelpers::readFileData_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("utf-8 text") << QByteArray("\xe7\x97\x85\xe5\x8e\x86 ok") << QByteArray("\xe7\x97\x85\xe5\x8e\x86 ok");
    QTest::newRow("cr lf read as lf") << QByteArray("a\r\nb\r\n") << QByteArray("a\nb\n");
    // The explicit length keeps the NUL and the bytes after it in the array; without it the
    // constructor would stop at the NUL and the row would test nothing.
    QTest::newRow("stops at nul") << QByteArray("head\0tail", 9) << QByteArray("head");
    // The byte 0xff cannot occur in UTF-8. It comes back as the replacement character U+FFFD,
    // whose three bytes are ef bf bd.
    QTest::newRow("invalid sequence replaced") << QByteArray("x\xffy") << QByteArray("x\xef\xbf\xbdy");
}

void TestUiHelpers::readFileData()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    // The row's tag is part of the file name, so each row has its own file. A tag with a slash in
    // it would point into a folder that does not exist.
    const QString path = dir.filePath(QStringLiteral("data-%1.txt").arg(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing writes out the buffered bytes, which must be on disk before ReadFileData opens the
    // same path.
    file.close();
    QCOMPARE(Kv_UtilsHelper::ReadFileData(path), expected);
    QVERIFY(Kv_UtilsHelper::ReadFileData(dir.filePath("nothing.txt")).isEmpty());
}

void TestUiHelpers::cacheDirAndElidedText()
{
    const QString cache = Kv_UtilsHelper::GetCacheDir();
    // The result ends in a slash, so a file name can be appended directly.
    QVERIFY(cache.endsWith('/'));
    QVERIFY(QDir(cache).exists());
    QVERIFY(cache.startsWith(QDir::homePath())); // the test run's private home

    const QFont font;
    const QString text = "A rather long title of a page about insurance claims";
    const QString elided = Kv_UtilsHelper::GetElidedText(text, font, 80, Qt::ElideRight);
    // The text is too wide for 80 pixels and must end in the ellipsis character U+2026. The width
    // limit includes that character.
    QVERIFY(elided.endsWith(QChar(0x2026)));
    QVERIFY(QFontMetrics(font).horizontalAdvance(elided) <= 80);
    QCOMPARE(Kv_UtilsHelper::GetElidedText("ok", font, 500, Qt::ElideRight), QStringLiteral("ok"));
}

// Pixmaps and font metrics need a GUI application object, which the guiless variant of this macro
// would not create.
QTEST_MAIN(TestUiHelpers)
#include "tst_uihelpers.moc"
