// What the user sees of the bases, grabbed from the screen with and without a compositing manager:
// a long message box text keeps its last line, the close confirmation darkens the window it covers
// and shows its white card in the middle, the full-screen hint reads "Press [ESC] to exit fullscreen"
// in a dark box, and the zoom row in a real menu keeps the menu open on a background click.

#include "Kv_Control_QuitFullScrnLabel.h"
#include "Kv_Control_ZoomBar.h"
#include "Kv_Dialog_CloseComfirm.h"
#include "KvUiSupport.h"
#include "ModalAnswerer.h"
#include "WindowManagerFixture.h"
#include "ZNMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>
#include <QWidgetAction>
#include <QtTest>

namespace {
const int kWaitMs = 15000;

QImage screenAt(const QRect& global)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), global.width(), global.height()).toImage();
}

int darkPixels(const QImage& image, const QRect& area, int below = 128)
{
    int count = 0;
    for (int y = qMax(0, area.top()); y <= qMin(image.height() - 1, area.bottom()); ++y)
        for (int x = qMax(0, area.left()); x <= qMin(image.width() - 1, area.right()); ++x)
            if (qGray(image.pixel(x, y)) < below)
                ++count;
    return count;
}

// A plain white window; a style sheet on it would reach the dialogs it parents.
void whiten(QWidget& window)
{
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

bool click(const QPoint& global)
{
    return kvtest::WindowManagerFixture::xdotool({"mousemove", QString::number(global.x()), QString::number(global.y())}) &&
           kvtest::WindowManagerFixture::xdotool({"click", "1"});
}
} // namespace

class TestUiGrabs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void messageBoxShowsItsLastLine_data();
    void messageBoxShowsItsLastLine();
    void closeConfirmationDarkensTheWindow_data();
    void closeConfirmationDarkensTheWindow();
    void fullScreenHint_data();
    void fullScreenHint();
    void zoomRowInAMenu();

private:
    void withCompositor(bool on);
    kvtest::WindowManagerFixture wm_;
};

void TestUiGrabs::initTestCase()
{
    QVERIFY(wm_.startWindowManager());
    qApp->setStyleSheet(KvUi::styleSheet());
}

void TestUiGrabs::withCompositor(bool on)
{
    if (on)
        QVERIFY(wm_.startCompositor());
    else
        QVERIFY(wm_.stopCompositor());
    QCOMPARE(KvUi::translucencyAvailable(), on);
}

void TestUiGrabs::messageBoxShowsItsLastLine_data()
{
    QTest::addColumn<bool>("compositor");
    QTest::newRow("compositor") << true;
    QTest::newRow("no compositor") << false;
}

void TestUiGrabs::messageBoxShowsItsLastLine()
{
    QFETCH(bool, compositor);
    withCompositor(compositor);
    // Words a little over half a line wide: one a line, twice the lines the advance suggests.
    const QFontMetrics metrics(QApplication::font());
    QString word;
    while (metrics.horizontalAdvance(word) < 215)
        word += QLatin1Char('W');
    QStringList words;
    for (int i = 0; i < 6; ++i)
        words << word;
    const QString text = words.join(QLatin1Char(' '));
    int lastLineInk = -1;
    kvtest::ModalAnswerer answerer([&](QWidget* box) {
        QLabel* label = static_cast<ZNMessageBox*>(box)->contentLabel();
        const QFontMetrics fm(label->font());
        const int wrapped = fm.boundingRect(QRect(0, 0, 400, 100000), Qt::TextWordWrap, text).height();
        // The rows of the last line, as the screen shows them where the label is.
        // Where the window manager put it is known only once it says so: place it ourselves.
        box->move(300, 200);
        if (kvtest::WindowManagerFixture::waitFor(
                [&] { return box->windowHandle()->isExposed() && box->pos() == QPoint(300, 200); }, kWaitMs)) {
            QTest::qWait(100); // the compositor paints the new window a frame later
            const QRect lastLine(label->mapToGlobal(QPoint(0, wrapped - fm.height())), QSize(400, fm.height()));
            lastLineInk = darkPixels(screenAt(lastLine), QRect(QPoint(0, 0), lastLine.size()));
        }
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(ZNMessageBox::showMessage(nullptr, QStringLiteral("Long"), text, QStringLiteral("OK")), -1);
    QVERIFY2(lastLineInk > 20, qPrintable(QString::number(lastLineInk)));
}

void TestUiGrabs::closeConfirmationDarkensTheWindow_data()
{
    QTest::addColumn<bool>("compositor");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");
    for (bool on : {true, false}) {
        const char* c = on ? "compositor" : "no compositor";
        QTest::addRow("%s: Close browser", c) << on << "btnClose" << 1;
        QTest::addRow("%s: Cancel", c) << on << "btnCancel" << 0;
        QTest::addRow("%s: Esc", c) << on << "esc" << 0;
    }
}

void TestUiGrabs::closeConfirmationDarkensTheWindow()
{
    QFETCH(bool, compositor);
    QFETCH(QString, answer);
    QFETCH(int, result);
    withCompositor(compositor);
    QWidget window;
    whiten(window);
    // Frameless, as the browser window is: the veil covers it from its top-left corner.
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(100, 100, 900, 640);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Kv_Dialog_CloseComfirm dialog(&window);
    dialog.resizeOverlay(window.size());
    dialog.move(window.pos());
    QColor corner, card;
    QRect cardRect;
    kvtest::ModalAnswerer answerer([&](QWidget* shown) {
        auto* frame = shown->findChild<QWidget*>(QStringLiteral("frameShadow"));
        if (kvtest::WindowManagerFixture::waitFor(
                [&] { return shown->windowHandle()->isExposed() && shown->pos() == window.pos(); }, kWaitMs)) {
            QTest::qWait(100); // the compositor paints the new window a frame later
            const QImage image = screenAt(window.frameGeometry());
            corner = image.pixelColor(20, 20);
            cardRect = QRect(frame->mapTo(shown, QPoint(0, 0)), frame->size());
            card = image.pixelColor(cardRect.center().x(), cardRect.bottom() - 20);
        }
        if (answer == QLatin1String("esc"))
            QTest::keyClick(shown, Qt::Key_Escape);
        else
            shown->findChild<QPushButton*>(answer)->click();
    });
    QCOMPARE(dialog.exec(), result);
    QVERIFY(answerer.answered());
    // White under a black veil at alpha 150 of 255: about 105.
    QVERIFY2(corner.isValid() && qGray(corner.rgb()) < 140, qPrintable(corner.name()));
    QVERIFY2(card.isValid() && qGray(card.rgb()) > 240, qPrintable(card.name()));
    // The card sits in the middle band, centred across.
    QVERIFY(qAbs(cardRect.center().x() - window.width() / 2) <= 2);
    QVERIFY(cardRect.top() > 50 && cardRect.bottom() < window.height() - 50);
}

void TestUiGrabs::fullScreenHint_data() { messageBoxShowsItsLastLine_data(); }

void TestUiGrabs::fullScreenHint()
{
    QFETCH(bool, compositor);
    withCompositor(compositor);
    QWidget window;
    whiten(window);
    window.setGeometry(100, 100, 900, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Kv_Control_QuitFullScrnLabel hint(&window);
    hint.setKeyText(QStringLiteral("ESC"));
    hint.move(window.x() + (window.width() - hint.width()) / 2, window.y() + 50);
    hint.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hint));
    auto* press = hint.findChild<QLabel*>(QStringLiteral("labelPress"));
    auto* key = hint.findChild<QLabel*>(QStringLiteral("labelKeyStr"));
    auto* rest = hint.findChild<QLabel*>(QStringLiteral("labelGanma"));
    QCOMPARE(press->text(), QStringLiteral("Press"));
    QCOMPARE(key->text(), QStringLiteral("ESC"));
    QCOMPARE(rest->text(), QStringLiteral("to exit fullscreen"));
    QVERIFY(press->geometry().right() < key->geometry().left() && key->geometry().right() < rest->geometry().left());
    QTRY_VERIFY_WITH_TIMEOUT(hint.pos() == QPoint(window.x() + (window.width() - hint.width()) / 2, window.y() + 50),
                             kWaitMs);
    QTest::qWait(100); // the compositor paints the new window a frame later
    const QImage image = screenAt(hint.frameGeometry());
    // A dark box: its left end, clear of the text, is dark over the white window.
    QVERIFY2(qGray(image.pixel(20, hint.height() / 2)) < 110, qPrintable(QColor(image.pixel(20, hint.height() / 2)).name()));
    // The key cap: a white border (inside the label's 4-pixel margin) around dark.
    const QRect cap = key->geometry().adjusted(4, 4, -4, -4);
    QVERIFY2(qGray(image.pixel(cap.left(), cap.center().y())) > 200,
             qPrintable(QColor(image.pixel(cap.left(), cap.center().y())).name()));
    QVERIFY(qGray(image.pixel(cap.left() + 1, cap.top() + 2)) < 150);
}

void TestUiGrabs::zoomRowInAMenu()
{
    withCompositor(true);
    QWidget window;
    window.setGeometry(100, 100, 600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QMenu menu(&window);
    menu.addAction(QStringLiteral("New tab"));
    auto* action = new QWidgetAction(&menu);
    auto* bar = new Kv_Control_ZoomBar(&menu);
    bar->setObjectName(QStringLiteral("zoom_widget_"));
    action->setDefaultWidget(bar);
    menu.addAction(action);
    menu.popup(QPoint(200, 200));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible() && bar->width() > 0, kWaitMs);

    // The empty band left of "Zoom": the menu stays open and nothing is emitted.
    QSignalSpy out(bar, &Kv_Control_ZoomBar::onZoomOut);
    QSignalSpy in(bar, &Kv_Control_ZoomBar::onZoomIn);
    QSignalSpy reset(bar, &Kv_Control_ZoomBar::onZoomReset);
    QSignalSpy full(bar, &Kv_Control_ZoomBar::onFullScreen);
    auto total = [&] { return out.size() + in.size() + reset.size() + full.size(); };
    QVERIFY(click(bar->mapToGlobal(QPoint(10, bar->height() / 2))));
    // The rule for the object name "Kv_Control_ZoomBar" does not reach the menu's row.
    const QColor background = screenAt(QRect(bar->mapToGlobal(QPoint(5, 2)), QSize(1, 1))).pixelColor(0, 0);
    QVERIFY2(!(background.red() > 200 && background.green() < 60), qPrintable(background.name()));
    QVERIFY(menu.isVisible());
    QCOMPARE(total(), 0);

    const QList<std::pair<const char*, QSignalSpy*>> buttons{
        {"buttonZoomOut", &out}, {"buttonResetZoom", &reset}, {"buttonZoomIn", &in}, {"buttonFullScreen", &full}};
    int expected = 0;
    for (const auto& [name, spy] : buttons) {
        auto* button = bar->findChild<QToolButton*>(QLatin1String(name));
        QVERIFY(click(button->mapToGlobal(button->rect().center())));
        ++expected;
        QTRY_COMPARE_WITH_TIMEOUT(spy->size(), 1, kWaitMs);
        QCOMPARE(total(), expected);
        QVERIFY(menu.isVisible());
    }
    bar->setZoomText(QStringLiteral("110%"));
    QCOMPARE(bar->findChild<QToolButton*>(QStringLiteral("buttonResetZoom"))->text(), QStringLiteral("110%"));
    menu.close();
}

QTEST_MAIN(TestUiGrabs)
#include "tst_uigrabs.moc"
