// The assistant sprite under Xvfb: what it shows, where it docks and where it puts the tips window.

#include "AssistantSprite.h"
#include "AssistantTestSupport.h"
#include "TestHttpServer.h"

#include <QBuffer>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QtTest>

#include <memory>

using namespace assistanttest;

namespace {

// Installed as the sprite's idle interval by initTestCase(). dock() measures in multiples of it:
// docking may not begin before 4 ticks (400 ms), and a sprite that should stay put is watched for
// 10 ticks (1000 ms).
constexpr int kIdleMs = 100;

// Pixels of the sprite's grab inside the widget's rectangle close to colour.
int pixelsNear(const QImage& image, const QWidget* widget, const QColor& colour)
{
    // Maps the child's corner to the top-level window, because the grab covers the whole sprite.
    // The result is used directly as image pixels, which needs a device pixel ratio of 1.
    const QRect area(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    int count = 0;
    // QRect::bottom() and right() are the last pixels inside the rectangle, so the loops have to
    // include them.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Each channel may differ by up to 24, so a red of 82 accepts 58 to 106. That admits
            // antialiased glyph edges, while the alpha check drops the see-through parts of the
            // sprite.
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 25 && qAbs(c.green() - colour.green()) < 25 &&
                qAbs(c.blue() - colour.blue()) < 25 && c.alpha() > 200)
                ++count;
        }
    }
    return count;
}

}  // namespace

class TestAssistantSprite : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void showsTitleSubtitleAndBadge();
    void dock_data();
    void dock();
    void releaseAtTheEdgeDocksAtOnce();
    void hoverUndocksAndRaisesTips();
    void tipsRect_data();
    void tipsRect();
    void targetsOnASecondScreen();
    void promptTime_data();
    void promptTime();
    void background();
    void iconFromServer();

private:
    std::unique_ptr<AssistantSprite> makeSprite() { return std::make_unique<AssistantSprite>(); }
    QRect screenGeometry() const { return QGuiApplication::primaryScreen()->geometry(); }
};

void TestAssistantSprite::initTestCase()
{
    // Runs once before the other test functions, so no sprite is built with the ordinary interval.
    AssistantSprite::setIdleIntervalForTesting(kIdleMs);
}

void TestAssistantSprite::showsTitleSubtitleAndBadge()
{
    auto sprite = makeSprite();
    // Nothing here calls show(), so this passes only if the sprite shows itself on construction.
    QVERIFY(QTest::qWaitForWindowExposed(sprite.get()));
    QVERIFY(sprite->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(sprite->windowFlags() & Qt::FramelessWindowHint);
    // Window types share bits (Qt::Tool contains the Dialog and Popup bits), so the masked type is
    // compared as a whole instead of being tested with a single &.
    QCOMPARE(sprite->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    auto* title = sprite->findChild<QLabel*>("titleLabel");
    auto* subtitle = sprite->findChild<QLabel*>("subtitleLabel");
    auto* badge = sprite->findChild<QLabel*>("numLabel");
    // findChild() returns null when no child has that object name; stop here before the pointers
    // are used below.
    QVERIFY(title && subtitle && badge);

    SpriteData data;
    data.title = QStringLiteral("费用");
    data.subtitle = QStringLiteral("助手");
    data.num = 12;
    sprite->applySpriteData(data);
    QImage shown = sprite->grab().toImage();
    shown.save(QDir::currentPath() + "/sprite-12.png");
    QCOMPARE(badge->text(), QStringLiteral("12"));
    QVERIFY(badge->isVisible());
    // Glyphs cover few pixels, so a small count is enough for text, while the filled badge has to
    // show more than 100 red ones.
    QVERIFY(pixelsNear(shown, title, QColor(82, 162, 238)) > 10);
    QVERIFY(pixelsNear(shown, subtitle, QColor(89, 111, 132)) > 10);
    QVERIFY(pixelsNear(shown, badge, QColor(236, 70, 70)) > 100);
    // The badge's digits are drawn in white over the red.
    QVERIFY(pixelsNear(shown, badge, QColor(255, 255, 255)) > 5);

    // The same sprite is reused, so this also shows that earlier values are taken back: empty
    // texts leave no title colour and a count of 0 hides the badge.
    data.title.clear();
    data.subtitle.clear();
    data.num = 0;
    sprite->applySpriteData(data);
    const QImage empty = sprite->grab().toImage();
    QVERIFY(badge->isHidden());
    // A hidden widget keeps its geometry, so the badge's old area can still be scanned for
    // leftover red.
    QCOMPARE(pixelsNear(empty, badge, QColor(236, 70, 70)), 0);
    QCOMPARE(pixelsNear(empty, title, QColor(82, 162, 238)), 0);
}

void TestAssistantSprite::dock_data()
{
    QTest::addColumn<int>("gap");  // pixels between the sprite and the screen's right edge
    QTest::addColumn<bool>("docks");
    QTest::newRow("5 px docks") << 5 << true;
    QTest::newRow("20 px stays") << 20 << false;
}

void TestAssistantSprite::dock()
{
    QFETCH(int, gap);
    QFETCH(bool, docks);
    QElapsedTimer clock;
    // Started before the sprite exists, so the measured time is at least as long as the sprite's
    // own idle time and the lower bound below can't fail because of a late start.
    clock.start();
    auto sprite = makeSprite();
    const QRect g = screenGeometry();
    // right() is left + width - 1, hence the + 1. On a 1920 px screen with gap 5 and width 112, x
    // is 1919 - 5 - 112 + 1 = 1803, the sprite ends at 1914, and 1914 + 5 = 1919.
    const QPoint start(g.right() - gap - sprite->width() + 1, g.center().y());
    sprite->move(start);
    QCOMPARE(sprite->geometry().right() + gap, g.right());
    // A docked sprite keeps about a third of its width on the screen: int(1919 - 112 / 3.0) =
    // 1881. The height at which it stood does not change.
    const QPoint docked(int(g.right() - sprite->width() / 3.0), start.y());
    if (docks) {
        // First wait for any movement, which marks the start of docking, then for the final place.
        // Comparing with the final place alone would add the travel time to the measured delay.
        QTRY_VERIFY_WITH_TIMEOUT(sprite->pos() != start, 5000);
        // The fifth idle tick, not an earlier one.
        QVERIFY2(clock.elapsed() >= 4 * kIdleMs, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(sprite->pos(), docked, 5000);
    } else {
        // Twice the ticks a dock needs.
        QTest::qWait(10 * kIdleMs);
        QCOMPARE(sprite->pos(), start);
    }
}

void TestAssistantSprite::releaseAtTheEdgeDocksAtOnce()
{
    auto sprite = makeSprite();
    QVERIFY(QTest::qWaitForWindowExposed(sprite.get()));
    const QRect g = screenGeometry();
    // Flush with the edge, a gap of 0: 1919 - 112 + 1 = 1808 on a 1920 px screen.
    const QPoint start(g.right() - sprite->width() + 1, g.center().y());
    sprite->move(start);
    QSignalSpy clicked(sprite.get(), &AssistantSprite::SpriteClicked);
    // Only a release is sent, without a press before it. That alone has to count as one click and
    // leave the sprite docked.
    QTest::mouseRelease(sprite.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QCOMPARE(clicked.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(sprite->pos(), QPoint(int(g.right() - sprite->width() / 3.0), start.y()), 3000);
}

void TestAssistantSprite::hoverUndocksAndRaisesTips()
{
    auto sprite = makeSprite();
    const QRect g = screenGeometry();
    // Places the sprite by hand where docking would have left it, so the test needn't wait for the
    // idle ticks.
    const QPoint docked(int(g.right() - sprite->width() / 3.0), g.center().y());
    sprite->move(docked);
    QSignalSpy hover(sprite.get(), &AssistantSprite::SpriteHover);
    // The event is built and sent directly, so the result doesn't depend on where the display's
    // pointer is. sendEvent() delivers it before returning and takes no ownership, so it can live
    // on the stack.
    QHoverEvent enter(QEvent::HoverEnter, QPointF(5, 5), QPointF(-1, -1));
    QCoreApplication::sendEvent(sprite.get(), &enter);
    // 10 px inside the edge it docked at.
    QTRY_COMPARE_WITH_TIMEOUT(sprite->pos(), QPoint(g.right() - sprite->width() - 10, docked.y()), 3000);
    QCOMPARE(hover.count(), 1);
    QCOMPARE(hover.at(0).at(1).toBool(), false);
    // The rectangle carried by the signal must be the one the sprite still reports after it has
    // arrived, or the tips window would open in another place.
    QCOMPARE(hover.at(0).at(0).toRect(), sprite->currentTipsRect());
    // computeTipsRect() is not called here, so this is the size used before a caller supplies one.
    QCOMPARE(sprite->currentTipsRect().size(), QSize(520, 346));
}

void TestAssistantSprite::tipsRect_data()
{
    QTest::addColumn<QPoint>("spritePos");
    QTest::addColumn<QPoint>("tipsPos");
    // Rows are built without a sprite, so its size is written out here; tipsRect() checks it
    // against a real sprite first.
    const QSize s(112, 104);
    // The tips window keeps 20 px away from the sprite: 100 + 104 + 20 = 224.
    QTest::newRow("top left: below, left-aligned") << QPoint(100, 100) << QPoint(100, 100 + s.height() + 20);
    // 800 lies beyond 720, two thirds of 1080, so the window goes above: 800 - 255 - 20 = 525.
    QTest::newRow("lowest third: above") << QPoint(100, 800) << QPoint(100, 800 - 255 - 20);
    // 1500 lies beyond 1280, two thirds of 1920, so the right edges are aligned: x = 1500 + 112 -
    // 326 = 1286.
    QTest::newRow("rightmost third: right-aligned") << QPoint(1500, 100)
                                                    << QPoint(1500 + s.width() - 326, 100 + s.height() + 20);
    QTest::newRow("bottom right") << QPoint(1500, 900) << QPoint(1500 + s.width() - 326, 900 - 255 - 20);
}

void TestAssistantSprite::tipsRect()
{
    QFETCH(QPoint, spritePos);
    QFETCH(QPoint, tipsPos);
    // The expected positions in the rows hold only on a 1920 x 1080 display, so a differently
    // configured one fails here with a clear message.
    QCOMPARE(screenGeometry().size(), QSize(1920, 1080));
    auto sprite = makeSprite();
    QCOMPARE(sprite->size(), QSize(112, 104));
    sprite->move(spritePos);
    // The rectangle passed in supplies the size; the resulting position comes from where the
    // sprite stands.
    sprite->computeTipsRect(QRect(0, 0, 326, 255));
    QCOMPARE(sprite->currentTipsRect(), QRect(tipsPos, QSize(326, 255)));
}

void TestAssistantSprite::targetsOnASecondScreen()
{
    // A screen to the right of a 1920 px primary: the sprite's own screen places and docks it.
    const QRect second(1920, 0, 1280, 1024);
    // The static functions take all geometry as arguments, so no second display is needed. Tips: x
    // = 3000 + 112 - 326 = 2786, y = 100 + 104 + 20 = 224.
    const QRect sprite(3000, 100, 112, 104);
    QCOMPARE(AssistantSprite::TipsRectFor(sprite, QSize(326, 255), second), QRect(3000 + 112 - 326, 224, 326, 255));
    QPoint target;
    // The sprite ends at 3111 and the screen at 3199, far more than the 12 px margin, so there is
    // no dock target.
    QVERIFY(!AssistantSprite::DockTarget(sprite, second, 12, &target));
    // 1925 is 5 px from this screen's left edge at 1920. Docking there leaves the right third
    // visible: int(1920 - 74.67) = 1845.
    QVERIFY(AssistantSprite::DockTarget(QRect(1925, 500, 112, 104), second, 12, &target));
    QCOMPARE(target, QPoint(int(1920 - 2 * 112 / 3.0), 500));
    // 1846 is a pixel off the computed dock position and still counts as docked; undocking puts
    // the sprite 10 px inside the edge, at 1930.
    QVERIFY(AssistantSprite::UndockTarget(QRect(1920 - 74, 500, 112, 104), second, &target));
    QCOMPARE(target, QPoint(1930, 500));
}

void TestAssistantSprite::promptTime_data()
{
    QTest::addColumn<int>("promptTime");
    QTest::addColumn<int>("interval");
    // A prompt time of 3000 is not adopted and the interval stays at 500, while 6000 is taken over
    // as it is.
    QTest::newRow("3000 keeps 500") << 3000 << 500;
    QTest::newRow("6000") << 6000 << 6000;
}

void TestAssistantSprite::promptTime()
{
    QFETCH(int, promptTime);
    QFETCH(int, interval);
    auto sprite = makeSprite();
    SpriteData data;
    data.prompt_time = promptTime;
    sprite->applySpriteData(data);
    QCOMPARE(sprite->pollIntervalMs(), interval);
}

void TestAssistantSprite::background()
{
    // Declared before the sprite and so destroyed after it: the folder exists for the sprite's
    // whole life.
    ProgramFolder folder;
    auto sprite = makeSprite();
    auto* frame = sprite->findChild<QFrame*>("bgFrame");
    QVERIFY(frame);
    const QString builtIn = frame->styleSheet();
    QVERIFY(builtIn.contains(":/resource/sprite_bg.png"));
    SpriteData data;
    data.sprite_bg = "missing.png";
    // An image that can't be found leaves the built-in style sheet untouched instead of producing
    // an empty background.
    sprite->applySpriteData(data);
    QCOMPARE(frame->styleSheet(), builtIn);

    // The picture has to be on disk before applySpriteData() runs; a bare file name is looked up
    // in the program folder's resources directory.
    QDir().mkpath(folder.path() + "/resources");
    QImage ball(50, 50, QImage::Format_ARGB32);
    ball.fill(Qt::green);
    QVERIFY(ball.save(folder.path() + "/resources/ball.png"));
    data.sprite_bg = "ball.png";
    sprite->applySpriteData(data);
    QVERIFY(frame->styleSheet().contains("url(" + folder.path() + "/resources/ball.png)"));
    // The picture has 2500 pixels. Asking for more than 1000 green ones leaves room for whatever
    // is drawn over the frame.
    QVERIFY(pixelsNear(sprite->grab().toImage(), frame, Qt::green) > 1000);
}

void TestAssistantSprite::iconFromServer()
{
    // One solid colour in a lossless format, so the pixel read back from the label can be compared
    // exactly.
    QImage icon(40, 30, QImage::Format_ARGB32);
    icon.fill(QColor(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    icon.save(&buffer, "PNG");
    kvtest::TestHttpServer server;
    QVERIFY(server.start());
    server.route("/icon.png", kvtest::HttpResponse::text(png, 200, "image/png"));

    auto sprite = makeSprite();
    auto* label = sprite->findChild<QLabel*>("iconLabel");
    auto* titleFrame = sprite->findChild<QFrame*>("titleFrame");
    SpriteData data;
    data.enable_icon = true;
    data.icon_url = server.url("/icon.png");
    sprite->applySpriteData(data);
    QVERIFY(!label->isHidden());
    QVERIFY(titleFrame->isHidden());
    // There is no wait before this check, so the icon must have been loaded by the time
    // applySpriteData() returns. The label also has to keep the original 40 x 30 size, without
    // scaling.
    QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(40, 30));
    QCOMPARE(label->pixmap(Qt::ReturnByValue).toImage().pixelColor(5, 5), QColor(10, 200, 30));

    // A failed download must clear the label, or the previous icon would stay on show for the new
    // data.
    data.icon_url = server.url("/missing.png");
    sprite->applySpriteData(data);
    QVERIFY(label->pixmap(Qt::ReturnByValue).isNull());
}

// Widgets need a QApplication, which this macro creates. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestAssistantSprite)
#include "tst_assistantsprite.moc"
