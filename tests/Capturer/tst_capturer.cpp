// The capture hub on a real X server: the pinned-window history and its cap, the show/hide-all
// toggle over the windows' states, the clipboard cases set by a real second client (xclip) and
// by the screenshot's own copy, hotkeys pressed with xdotool, a hotkey changed in the settings,
// and finished recordings reported to the browser.

#include "CaptureConfig.h"
#include "Capturer.h"
#include "DisplayInfo.h"
#include "GifCapturer.h"
#include "ImageWindow.h"
#include "ScreenRecorder.h"
#include "ScreenShoter.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

// Gives a solid pixmap. Its side is a known number, so a test can work out where a window of that
// size must be placed.
QPixmap square(const QColor &colour, int side = 20)
{
    QPixmap pixmap(side, side);
    pixmap.fill(colour);
    return pixmap;
}

// Blocks until xdotool exits and is true only for exit code 0, so a tool that cannot be started
// also fails the QVERIFY around the call. True means the key was sent, not that the application
// has handled it, which is why callers poll for the effect afterwards.
bool press(const QString &keys)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

// A move names no changed button, as Qt expects, while buttons holds what is still down after the
// event: LeftButton for a press or a drag, NoButton for a release. sendEvent delivers before it
// returns, so the event may live on the stack.
void send(QWidget *widget, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// Drives the hub through its public signals and slots, the clipboard and real key presses, then
// reads the result from images(). Window states are read as 1 for shown, 0 for hidden and -1 for
// closed. Most slots share one hub and one X clipboard, and they run in the order they are
// declared.
class TestCapturer : public QObject {
    Q_OBJECT

private:
    // The hub shared between test functions. Its history carries over from one to the next, so
    // tests on it compare with a count taken at their start instead of a fixed number.
    std::unique_ptr<Capturer> capturer;
    // Holds the image files that the text/uri-list rows point to. They must stay on disk while the
    // hub may still read them.
    QTemporaryDir dir;
    // Every xclip that was started, kept so that cleanupTestCase can stop those still serving the
    // clipboard. The test object is their parent and frees them.
    QList<QProcess *> peers;

    // A second X client owns the clipboard with data of one type, as xclip serves it.
    void offer(const QByteArray &data, const QString &type)
    {
        auto *peer = new QProcess(this);
        // With -quiet xclip stays in the foreground, so this process is the one that owns the
        // selection. By default it would fork into the background, out of reach of terminate().
        peer->start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard", "-t", type, "-i"});
        QVERIFY(peer->waitForStarted());
        peer->write(data);
        // xclip reads its input to the end before it offers the data, so without closing the
        // channel the clipboard would not change.
        peer->closeWriteChannel();
        peers << peer;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
        DisplayInfo::instance();
        QVERIFY(dir.isValid());
        capturer = std::make_unique<Capturer>();
        // Building the hub must not put its own window on the screen.
        QVERIFY(capturer->isHidden());
    }

    // Runs once after the last test, although it is declared second. An xclip ends by itself when
    // another client takes the selection, so only those still running are terminated, with up to
    // five seconds for each to finish.
    void cleanupTestCase()
    {
        for (QProcess *peer : peers) {
            if (peer->state() != QProcess::NotRunning) {
                peer->terminate();
                peer->waitForFinished(5000);
            }
        }
        capturer.reset();
    }

    void historyIsCapped()
    {
        // A hub of its own starts with an empty history, so exact counts can be checked.
        // pinLastImage must cope with having nothing to show.
        Capturer hub;
        hub.pinLastImage();
        QVERIFY(hub.images().empty());
        emit hub.screenShoter()->FIX_IMAGE(square(Qt::red), QPoint(10, 10));
        // A weak pointer does not keep the window alive, so expired() further down proves that the
        // hub let go of its last reference.
        std::weak_ptr<ImageWindow> oldest = hub.images().front();
        QCOMPARE(hub.images().front()->state(), 1);
        // The window's corner lies 10 pixels left of and above the pinned point, so a pin at (10,
        // 10) puts it at (0, 0).
        QCOMPARE(hub.images().front()->pos(), QPoint(0, 0));
        // One red pin and 100 blue ones make 101, one over the cap of 100. The red one must be
        // dropped, which leaves the pin made with i = 1, at x = 10 + 1 = 11, as the oldest.
        for (int i = 1; i < 101; ++i)
            emit hub.screenShoter()->FIX_IMAGE(square(Qt::blue), QPoint(10 + i, 10));
        QCOMPARE(hub.images().size(), size_t(100));
        QVERIFY(oldest.expired());
        QCOMPARE(hub.images().front()->pinPosition(), QPoint(11, 10));
        // The newest is shown already: pinLastImage changes nothing.
        const QPoint at = hub.images().back()->pos();
        hub.pinLastImage();
        QCOMPARE(hub.images().back()->pos(), at);
        for (const auto &window : hub.images())
            window->close();
    }

    void showAndHideAll()
    {
        Capturer hub;
        for (int i = 0; i < 3; ++i)
            emit hub.screenShoter()->FIX_IMAGE(square(Qt::green), QPoint(100 * i, 50));
        // Copies of the shared pointers in the order of pinning, at x = 0, 100 and 200. Each
        // window is then brought into a different state.
        auto shown = hub.images()[0];
        auto closed = hub.images()[1];
        auto hidden = hub.images()[2];
        closed->close();
        hidden->hide();
        QCOMPARE(shown->state(), 1);
        QCOMPARE(closed->state(), -1);
        QCOMPARE(hidden->state(), 0);

        // One window is shown, so this call hides it and leaves the other two as they are: 1, -1,
        // 0 becomes 0, -1, 0.
        hub.showImages();
        QCOMPARE(shown->state(), 0);
        QVERIFY(shown->isHidden());
        QCOMPARE(closed->state(), -1);
        QCOMPARE(hidden->state(), 0);

        // Now none is shown, so the same call shows each window in state 0, including the one that
        // was hidden by hand before the first call. A closed window stays closed.
        hub.showImages();
        QCOMPARE(shown->state(), 1);
        QVERIFY(shown->isVisible());
        QCOMPARE(hidden->state(), 1);
        QCOMPARE(closed->state(), -1);
        QVERIFY(closed->isHidden());
        for (const auto &window : hub.images())
            window->close();
    }

    // Each row gives the clipboard type and its content. pinned says whether a window must be
    // added, and centred whether it holds the picture itself in the middle of the screen. For
    // text/uri-list the content is only a file name, which the test turns into a real file.
    void clipboardFromAnotherClient_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("centred");
        QTest::newRow("plain text") << "UTF8_STRING" << "a copied note" << true << false;
        QTest::newRow("html") << "text/html" << "<b>bold</b> words" << true << false;
        QTest::newRow("file ending JPG") << "text/uri-list" << "photo.JPG" << true << true;
        // Not an image by case: the address is taken as the text it also is.
        QTest::newRow("file ending Jpg") << "text/uri-list" << "photo.Jpg" << true << false;
        QTest::newRow("file ending gif") << "text/uri-list" << "anim.gif" << true << false;
        QTest::newRow("colour only") << "application/x-color" << "" << false << false;
    }

    void clipboardFromAnotherClient()
    {
        QFETCH(QString, type);
        QFETCH(QString, content);
        QFETCH(bool, pinned);
        QFETCH(bool, centred);
        QByteArray data = content.toUtf8();
        if (type == "application/x-color") {
            // The length is given because the data contains zero bytes. Without it QByteArray
            // would stop at the first zero and keep two bytes of the eight.
            data = QByteArray("\xff\xff\x00\x00\x00\x00\xff\xff", 8);
        } else if (type == "text/uri-list") {
            const QString path = dir.filePath(content);
            // The format is fixed to JPG whatever the name ends in, so the three file rows differ
            // in name only and it is the ending that decides the outcome.
            QVERIFY(square(QColor(200, 10, 10), 64).toImage().save(path, "JPG"));
            data = QUrl::fromLocalFile(path).toEncoded() + "\r\n";
        }
        const size_t before = capturer->images().size();
        // The spy is set up before the offer, so the change notice cannot slip past it.
        QSignalSpy changed(QApplication::clipboard(), &QClipboard::dataChanged);
        offer(data, type);
        QVERIFY(changed.wait(10000));
        if (pinned) {
            QTRY_COMPARE_WITH_TIMEOUT(capturer->images().size(), before + 1, 5000);
        } else {
            // The change was handled (queued after the notice) and made nothing.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QCOMPARE(capturer->images().size(), before);
            // Nothing was added, so the last window, if there is one, belongs to an earlier row
            // and must not be checked.
            return;
        }
        const auto window = capturer->images().back();
        // A window made from the clipboard enters the history closed, unlike one pinned through
        // FIX_IMAGE, which is shown at once.
        QCOMPARE(window->state(), -1);
        QVERIFY(window->isHidden());
        QVERIFY(!window->image().isNull());
        if (centred) {
            QCOMPARE(window->image().size(), QSize(64, 64));
            // The middle of a 1920 x 1080 screen is (960, 540). Half of the 64 pixel picture is
            // 32, so the pin is at (928, 508). The X server must run at that size.
            QCOMPARE(window->pinPosition(), QPoint(960 - 32, 540 - 32));
        }
        // The rows whose clipboard ends up as a text label. The html row gets only the general
        // checks above.
        if (type == "UTF8_STRING" || (type == "text/uri-list" && !centred)) {
            // A white label with a margin, at the cursor.
            QCOMPARE(window->image().toImage().pixelColor(2, 2), QColor(Qt::white));
            QCOMPARE(window->pinPosition(), QCursor::pos());
        }
        // The pin hotkey's slot shows the newest one.
        capturer->pinLastImage();
        QCOMPARE(window->state(), 1);
        window->close();
    }

    void qpointCases_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("pinned");
        QTest::newRow("8 bytes") << 8 << true;
        QTest::newRow("4 bytes counts as none") << 4 << false;
    }

    void qpointCases()
    {
        QFETCH(int, bytes);
        QFETCH(bool, pinned);
        const size_t before = capturer->images().size();
        QByteArray point(8, '\0');
        // The point is two little-endian 32-bit integers, x and then y. The negative x shows that
        // the sign is kept, as for a screen left of the primary one.
        qToLittleEndian<qint32>(-30, point.data());
        qToLittleEndian<qint32>(70, point.data() + 4);
        auto *data = new QMimeData;
        data->setData(QStringLiteral("application/qpoint"), point.left(bytes));
        // The image is there in both rows, so with only 4 bytes of the point the missing window is
        // due to the point and not to a missing picture.
        data->setImageData(square(Qt::magenta, 30).toImage());
        // The clipboard takes ownership of data, so it is not deleted here.
        QApplication::clipboard()->setMimeData(data);
        // Handled a moment later, never inside the call that set it.
        QCOMPARE(capturer->images().size(), before);
        // The hub queues its handling after the change notice, so one pass may deliver the notice
        // and the next the handling.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(capturer->images().size(), before + (pinned ? 1 : 0));
        if (pinned)
            QCOMPARE(capturer->images().back()->pinPosition(), QPoint(-30, 70));
    }

    // P pins the selection through the hub and also copies it to the clipboard with its point. The
    // hub sees that copy as a change too and must not make a second window from it.
    void onePinOneWindow()
    {
        const size_t before = capturer->images().size();
        ScreenShoter *shot = capturer->screenShoter();
        // With detection off the selection comes from the drag alone, whatever windows lie under
        // the pointer.
        shot->setUseDetectWindow(false);
        shot->start();
        QVERIFY(QTest::qWaitForWindowExposed(shot));
        send(shot, QEvent::MouseButtonPress, QPoint(40, 40), Qt::LeftButton);
        send(shot, QEvent::MouseMove, QPoint(140, 120), Qt::LeftButton);
        send(shot, QEvent::MouseButtonRelease, QPoint(140, 120), Qt::NoButton);
        QTest::keyClick(shot, Qt::Key_P);
        QCOMPARE(capturer->images().size(), before + 1);
        // Waits until the screenshot's own copy has arrived. Only then do the two passes and the
        // second count prove that the copy was ignored.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::clipboard()->mimeData()->hasFormat("application/qpoint"), 5000);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(capturer->images().size(), before + 1);
        QCOMPARE(capturer->images().back()->state(), 1);
        QCOMPARE(capturer->images().back()->pinPosition(), QPoint(40, 40));
        capturer->images().back()->close();
    }

    void hugeTextStaysWithinTheDesktop()
    {
        const size_t before = capturer->images().size();
        // Three million letters without a space cannot be wrapped between words, so the size limit
        // must hold for one unbroken word as well.
        QApplication::clipboard()->setText(QString(3 * 1000 * 1000, QLatin1Char('w')) + QStringLiteral(" end"));
        QTRY_COMPARE_WITH_TIMEOUT(capturer->images().size(), before + 1, 20000);
        const QSize size = capturer->images().back()->image().size();
        QVERIFY2(size.width() <= 1920 && size.height() <= 1080, qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        // Replaces the huge text with empty data, so that the clipboard no longer holds it for the
        // tests that follow.
        QApplication::clipboard()->setMimeData(new QMimeData);
        QCoreApplication::processEvents();
    }

    void snipHotkeyShowsTheOverlay()
    {
        QVERIFY(press(QStringLiteral("ctrl+shift+alt+s")));
        // The key travels through the X server and comes back as an event, so the status is polled
        // instead of read once.
        QTRY_COMPARE_WITH_TIMEOUT(capturer->screenShoter()->selectorStatus(), NORMAL, 5000);
        QVERIFY(capturer->screenShoter()->isVisible());
        // The overlay holds the keyboard now: Escape ends it.
        QVERIFY(press(QStringLiteral("Escape")));
        QTRY_COMPARE_WITH_TIMEOUT(capturer->screenShoter()->selectorStatus(), INITIAL, 5000);
    }

    void changedHotkeyWorksAtOnce()
    {
        CaptureConfig &config = CaptureConfig::instance();
        config.set(config["record"]["hotkey"], QKeySequence(QStringLiteral("Ctrl+Shift+F7")));
        ScreenRecorder *recorder = capturer->screenRecorder();
        recorder->setUseDetectWindow(false);
        QCOMPARE(recorder->selectorStatus(), INITIAL);
        // The old combination first: had it still toggled, the new one would cancel again.
        QVERIFY(press(QStringLiteral("ctrl+shift+alt+v")));
        QVERIFY(press(QStringLiteral("ctrl+shift+F7")));
        QTRY_COMPARE_WITH_TIMEOUT(recorder->selectorStatus(), NORMAL, 5000);
        // The hotkey is a toggle: the same keys that opened the selector now cancel it.
        QVERIFY(press(QStringLiteral("ctrl+shift+F7")));
        QTRY_COMPARE_WITH_TIMEOUT(recorder->selectorStatus(), INITIAL, 5000);
        // Puts the combination back, so that the settings do not keep the test's value.
        config.set(config["record"]["hotkey"], QKeySequence(QStringLiteral("Ctrl+Shift+Alt+V")));
    }

    void recordingsReachTheBrowser()
    {
        // The recorders' signals are emitted by hand and nothing is recorded, so the paths need
        // not exist. The count is read without waiting, so the hub must pass each one on within
        // the emit.
        QSignalSpy finished(capturer.get(), &Capturer::captureFinished);
        emit capturer->screenRecorder()->recordFinished(QStringLiteral("/videos/a.mp4"));
        emit capturer->gifCapturer()->recordFinished(QStringLiteral("/videos/b.gif"));
        QCOMPARE(finished.count(), 2);
        // The text is compared letter for letter, so a change to it has to be made here and in the
        // hub together.
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("Record Vedio Finished"));
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("/videos/a.mp4"));
        QCOMPARE(finished.at(1).at(0).toString(), QStringLiteral("Record Gif Finished"));
        QCOMPARE(finished.at(1).at(1).toString(), QStringLiteral("/videos/b.gif"));
    }
};

// Creates the QApplication before the test object. The moc file is included below because a class
// with Q_OBJECT that is defined in a source file needs its generated code in the same unit.
QTEST_MAIN(TestCapturer)
#include "tst_capturer.moc"
