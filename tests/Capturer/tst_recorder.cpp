// The recorders with the real ffmpeg on this test's own X server: an MP4 of a window of a known
// colour read back by ffprobe and ffmpeg, a GIF that leaves only itself, the command lines and
// the record toggle as tables, the failures that report nothing, and the recording bar.

#include "CaptureConfig.h"
#include "DisplayInfo.h"
#include "GifCapturer.h"
#include "RecordArgs.h"
#include "RecordMenu.h"
#include "ScreenRecorder.h"
#include "paths.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// One flat colour for the whole window, so that a recorded pixel can be checked without knowing
// exactly where the recorded region began.
const QColor kColour(40, 170, 210);

// Sits without a frame at the desktop's origin, so window coordinates and screen coordinates are
// the same. Its 600 x 400 pixels cover each region that the tests below select.
class Swatch : public QWidget {
public:
    Swatch()
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setGeometry(0, 0, 600, 400);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), kColour); }
};

// Delivers the event straight to the widget and returns once it has been handled, so the state can
// be compared right after. It does not pass through the X server and also reaches a hidden widget.
void send(QWidget *widget, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons)
{
    // Qt wants two things here: the button that caused the event, which is none for a move, and
    // the buttons still held after it. That is why a release is sent with no button held.
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Drags out a region and leaves it unconfirmed; the caller presses a key to go on. The corners may
// come in either order. Window detection is turned off before start() so that the drag alone
// decides the region.
void select(Selector *selector, const QPoint &from, const QPoint &to)
{
    selector->setUseDetectWindow(false);
    selector->start();
    send(selector, QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(selector, QEvent::MouseMove, to, Qt::LeftButton);
    send(selector, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Asks ffprobe for the first video stream and the length of the file as JSON. When ffprobe cannot
// start or takes over 30 seconds the object is empty; lookups in it then give empty strings and
// zeros, and the caller's comparisons fail.
QJsonObject probe(const QString &file)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream=codec_name,width,height,pix_fmt:format=duration", "-of", "json", file});
    if (!ffprobe.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

// Lets ffmpeg write the frame half a second into the clip as a PNG and reads its centre pixel. The
// exit code is not looked at: a failed run shows as an image that cannot be loaded and gives an
// invalid colour. The clip must therefore be longer than 0.5 seconds.
QColor middleFrameColour(const QString &file, const QString &png)
{
    QProcess::execute(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-ss", "0.5", "-i", file, "-frames:v", "1", png});
    const QImage image(png);
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// Compares channel by channel, not by a summed distance. With tolerance 12 a red of 40 accepts 28
// to 52. An invalid QColor reads as black, which is too far from kColour to pass.
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// At namespace scope because a Qt message handler is a plain function and cannot carry a pointer
// to the test.
QStringList logged;
// While installed it takes the place of the usual handler for the whole process, so messages are
// collected here and not printed.
void keepLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logged << message;
}

} // namespace

// The tests share the swatch on the screen and the save path in CaptureConfig, which is one
// setting for the whole process. Each test makes its own recorder, and one that changes the save
// path sets it back to the output folder at its end.
class TestRecorder : public QObject {
    Q_OBJECT

private:
    // Receives the recordings and the extracted frame; it is deleted with its contents when the
    // test object goes.
    QTemporaryDir output;
    std::unique_ptr<Swatch> swatch;

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
        // QSignalSpy stores signal arguments as QVariant and needs the type known under the name
        // used in the signal. Without this the icon, the third argument of SHOW_MESSAGE, could not
        // be read back.
        qRegisterMetaType<QSystemTrayIcon::MessageIcon>("QSystemTrayIcon::MessageIcon");
        DisplayInfo::instance();
        // A failure in initTestCase skips the other tests, so a machine without ffmpeg gives one
        // clear failure here instead of a row of timeouts.
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty());
        QVERIFY(output.isValid());
        CaptureConfig::instance().setSavePath(output.path());
        swatch = std::make_unique<Swatch>();
        swatch->show();
        QVERIFY(QTest::qWaitForWindowExposed(swatch.get()));
        // An exposed window is not yet a painted one on the X screen. The pixel at (200, 150),
        // inside the region of the MP4 test, is polled until it has exactly the swatch's colour.
        QTRY_COMPARE_WITH_TIMEOUT(
            QGuiApplication::primaryScreen()->grabWindow(0, 200, 150, 1, 1).toImage().pixelColor(0, 0), kColour, 5000);
    }

    // Only the argument lists are built here and no process runs, so the display and the paths can
    // be made up.
    void commandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expected");
        // A QRect built from two points includes both: 300 - 100 + 1 = 201 wide and 200 - 50 + 1 =
        // 151 high. The odd size is useful, as it shows why the video needs its scale filter.
        const QRect region(QPoint(100, 50), QPoint(300, 200));
        // The yuv420p format halves the colour planes in both directions and so needs even sizes.
        // The filter rounds down: trunc(201/2)*2 = 200 and trunc(151/2)*2 = 150.
        QTest::newRow("video") << record_args::video(region, 30, ":7", "/out/v.mp4")
                               << QStringList{"-f", "x11grab", "-framerate", "30", "-video_size", "201x151", "-i",
                                              ":7+100,50", "-pix_fmt", "yuv420p", "-vf",
                                              "scale=trunc(iw/2)*2:trunc(ih/2)*2", "/out/v.mp4"};
        // The intermediate video gets neither a pixel format nor a scale filter, so an odd region
        // keeps its size on the way to the GIF.
        QTest::newRow("gif capture") << record_args::gifCapture(region, 6, ":7", "/tmp/g.mp4")
                                     << QStringList{"-f", "x11grab", "-framerate", "6", "-video_size", "201x151", "-i",
                                                    ":7+100,50", "/tmp/g.mp4"};
        // This pass carries -y and so may overwrite a palette that already exists; the capture and
        // the GIF passes do not carry it.
        QTest::newRow("palette") << record_args::palette(6, "/tmp/g.mp4", "/tmp/p.png")
                                 << QStringList{"-y", "-i", "/tmp/g.mp4", "-vf", "fps=6,palettegen", "/tmp/p.png"};
        // The order of the two inputs matters: paletteuse takes the video first and the palette
        // second.
        QTest::newRow("gif") << record_args::gif(6, "/tmp/g.mp4", "/tmp/p.png", "/out/a.gif")
                             << QStringList{"-i", "/tmp/g.mp4", "-i", "/tmp/p.png", "-filter_complex", "fps=6,paletteuse",
                                            "/out/a.gif"};
    }

    // Compares the whole list and not a set of options, because ffmpeg applies options to the
    // input or output that follows them.
    void commandLines()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        QCOMPARE(args, expected);
    }

    void regionKeptOnTheScreen_data()
    {
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QRect>("clamped");
        const QRect screen(0, 0, 1920, 1080);
        QTest::newRow("inside") << QRect(10, 10, 100, 100) << QRect(10, 10, 100, 100);
        // The region is cut and not shifted: x runs from -50 to 49, and just 0 to 49 is on the
        // screen, which leaves a width of 50.
        QTest::newRow("left of the screen") << QRect(-50, 10, 100, 100) << QRect(0, 10, 50, 100);
        // x runs from 1900 to 1999 and is cut after 1919, leaving 20; y runs from 1000 to 1099 and
        // is cut after 1079, leaving 80.
        QTest::newRow("past the bottom right") << QRect(1900, 1000, 100, 100) << QRect(1900, 1000, 20, 80);
    }

    void regionKeptOnTheScreen()
    {
        QFETCH(QRect, region);
        QFETCH(QRect, clamped);
        QCOMPARE(record_args::clamped(region, QRect(0, 0, 1920, 1080)), clamped);
    }

    // The states travel as int, so the enum needs no metatype for the table.
    void recordToggle_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("idle starts") << int(INITIAL) << int(NORMAL);
        QTest::newRow("selecting cancels") << int(NORMAL) << int(INITIAL);
        QTest::newRow("captured cancels") << int(CAPTURED) << int(INITIAL);
    }

    // Brings a fresh recorder into the wanted state and calls record() once. The running case,
    // where the same call stops a recording, is left to the MP4 and GIF tests.
    void recordToggle()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        ScreenRecorder recorder;
        recorder.setUseDetectWindow(false);
        QSignalSpy finished(&recorder, &ScreenRecorder::recordFinished);
        // Relies on the order of the states: INITIAL lies below NORMAL, and CAPTURED does not.
        // Both later rows need an open selector.
        if (before >= NORMAL)
            recorder.start();
        if (before == CAPTURED) {
            send(&recorder, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
            send(&recorder, QEvent::MouseButtonRelease, QPoint(30, 30), Qt::NoButton);
        }
        // Checks the setup first, so a selector that never reached the state is not mistaken for a
        // wrong toggle.
        QCOMPARE(int(recorder.selectorStatus()), before);
        recorder.record();
        QCOMPARE(int(recorder.selectorStatus()), after);
        // Neither starting a selection nor cancelling one produces a file, so nothing may be
        // announced.
        QCOMPARE(finished.count(), 0);
        // The row that starts from idle leaves the selector open over the screen; it is closed for
        // the next test.
        recorder.exit();
    }

    void escapeCancels()
    {
        GifCapturer recorder;
        select(&recorder, QPoint(10, 10), QPoint(60, 60));
        // Key_Enter is the key on the numeric keypad, Key_Return the main one. Only the latter
        // starts a recording in these tests, so the selector must still be CAPTURED.
        QTest::keyClick(&recorder, Qt::Key_Enter);
        QCOMPARE(recorder.selectorStatus(), CAPTURED);
        QTest::keyClick(&recorder, Qt::Key_Escape);
        QCOMPARE(recorder.selectorStatus(), INITIAL);
        QVERIFY(recorder.isHidden());
        // A cancelled selection must not have started an encoder.
        QVERIFY(!recorder.encoder()->busy());
    }

    // Follows one recording from the drag to the file: Return starts ffmpeg, record() stops it,
    // and recordFinished brings the path. The file is then read with ffprobe and ffmpeg,
    // independently of the recorder.
    void recordsAnMp4()
    {
        ScreenRecorder recorder;
        recorder.setFramerate(15);
        QSignalSpy finished(&recorder, &ScreenRecorder::recordFinished);
        QSignalSpy message(&recorder, &ScreenRecorder::SHOW_MESSAGE);
        // Dragged from the bottom right to the top left on purpose: the arguments below must still
        // name the corner (100, 50) and a positive size.
        select(&recorder, QPoint(300, 200), QPoint(100, 50));
        QTest::keyClick(&recorder, Qt::Key_Return);
        QCOMPARE(recorder.selectorStatus(), LOCKED);
        // The selector lies over the region it selects, so it has to be gone while ffmpeg grabs
        // the screen.
        QVERIFY(recorder.isHidden());
        QVERIFY(recorder.recordMenu()->isVisible());
        // Skips "-f x11grab -framerate 15", the first four entries, and compares the next four:
        // the size and the input.
        QCOMPARE(recorder.encoder()->lastArguments().mid(4, 4),
                 QStringList({"-video_size", "201x151", "-i", qEnvironmentVariable("DISPLAY") + "+100,50"}));
        // Two seconds of recording: the length of the clip, not a wait for an event.
        QTest::qWait(2000);
        recorder.record();
        // The state goes back at once, while the file is complete only when recordFinished comes.
        QCOMPARE(recorder.selectorStatus(), INITIAL);
        QVERIFY(!recorder.recordMenu()->isVisible());
        // wait() counts only a signal that arrives after it was called, so this also needs
        // recordFinished to come later from the event loop and not from inside record().
        QVERIFY(finished.wait(30000));
        const QString file = finished.first().first().toString();
        QCOMPARE(QFileInfo(file).absolutePath(), QDir(output.path()).absolutePath());
        QVERIFY(QFileInfo(file).fileName().startsWith(QStringLiteral("Capturer_video_")));
        QCOMPARE(message.count(), 1);
        QCOMPARE(message.first().at(0).toString(), QStringLiteral("Capturer<VIDEO>"));

        const QJsonObject info = probe(file);
        const QJsonObject stream = info["streams"].toArray().first().toObject();
        QCOMPARE(stream["codec_name"].toString(), QStringLiteral("h264"));
        // The region is 201 x 151; the scale filter brought it down to even numbers.
        QCOMPARE(stream["width"].toInt(), 200);
        QCOMPARE(stream["height"].toInt(), 150);
        QCOMPARE(stream["pix_fmt"].toString(), QStringLiteral("yuv420p"));
        // ffprobe gives the duration as a JSON string, hence the detour through toString(). One
        // second out of two leaves room for the encoder's start and still covers the frame taken
        // at 0.5 seconds.
        QVERIFY2(info["format"].toObject()["duration"].toString().toDouble() >= 1.0,
                 qPrintable(info["format"].toObject()["duration"].toString()));
        const QColor frame = middleFrameColour(file, output.filePath(QStringLiteral("frame.png")));
        // The conversion to yuv420p and the lossy encoding shift the colour a little, so equality
        // would be too strict.
        QVERIFY2(near(frame, kColour, 12), qPrintable(frame.name()));
    }

    // A GIF takes several ffmpeg runs: a capture into a temporary video, a palette made from it,
    // and the GIF made from both. The later runs follow after record(), so the test also watches
    // that the event loop stays alive and that the temporary files go.
    void recordsAGif()
    {
        GifCapturer recorder;
        recorder.setFramerate(6);
        QSignalSpy finished(&recorder, &GifCapturer::recordFinished);
        select(&recorder, QPoint(150, 100), QPoint(250, 180));
        QTest::keyClick(&recorder, Qt::Key_Return);
        QCOMPARE(recorder.selectorStatus(), LOCKED);
        QCOMPARE(recorder.encoder()->lastArguments().mid(2, 2), QStringList({"-framerate", "6"}));
        const QString temp = QString::fromStdString(GetAppTempPath());
        QVERIFY(recorder.tempVideo().startsWith(temp));
        // The GUI thread keeps running while the passes run: a timer keeps firing.
        int ticks = 0;
        QTimer beat;
        // Both the counter and the timer are locals; the timer is declared later and so destroyed
        // first, and it cannot fire into a counter that is gone.
        connect(&beat, &QTimer::timeout, this, [&]() { ++ticks; });
        beat.start(50);
        // Four seconds of GIF: at 6 frames a second the encoder takes a few to begin its output.
        QTest::qWait(4000);
        recorder.record();
        // Read after record() has returned, so that only ticks from the time of the wait count.
        const int before = ticks;
        QVERIFY(finished.wait(60000));
        QVERIFY(ticks > before);
        const QString file = finished.first().first().toString();
        QVERIFY(file.endsWith(QStringLiteral(".gif")));
        const QJsonObject stream = probe(file)["streams"].toArray().first().toObject();
        QCOMPARE(stream["codec_name"].toString(), QStringLiteral("gif"));
        // 250 - 150 + 1 = 101 and 180 - 100 + 1 = 81: without a scale filter the odd size stays.
        QCOMPARE(stream["width"].toInt(), 101);
        QCOMPARE(stream["height"].toInt(), 81);
        // Only the GIF is left: the intermediate files are gone.
        QVERIFY(!QFile::exists(recorder.tempVideo()));
        QVERIFY(!QFile::exists(recorder.palette()));
        // Looks at the whole temporary folder, so a file with this prefix left by an earlier run
        // fails the check too.
        QVERIFY(QDir(temp).entryList({QStringLiteral("Capturer_*")}, QDir::Files).isEmpty());
    }

    // A recording that cannot start or fails says so (a warning), leaves no file, and without an
    // encoder no region is offered at all.
    void failuresAreTold_data()
    {
        QTest::addColumn<QString>("ffmpeg");
        QTest::addColumn<int>("framerate");
        QTest::addColumn<QString>("why");     // in the log
        QTest::addColumn<QString>("told");    // in the message
        QTest::newRow("no ffmpeg") << "" << 15 << "no ffmpeg" << "ffmpeg was not found";
        // Unlike the empty path, a wrong path lets the region be chosen; the failure comes only
        // when the process is started.
        QTest::newRow("ffmpeg cannot start") << "/nonexistent/ffmpeg" << 15 << "could not be started" << "failed";
        QTest::newRow("frame rate 0") << "ffmpeg" << 0 << "cannot be recorded" << "frame rate 0";
        // The standard command "false" starts normally and exits at once with a failure code,
        // which stands in for an encoder that gives up.
        QTest::newRow("encoder fails") << "false" << 15 << "ended with" << "failed";
        QTest::newRow("save folder cannot be made") << "ffmpeg" << 15 << "save folder" << "save folder";
        QTest::newRow("encoder killed mid-recording") << "ffmpeg" << 15 << "crash" << "failed";
    }

    // One body for all the rows: set up the fault, select and confirm, then wait for the log line,
    // the idle state, the end of the encoder and exactly one message. Last it checks that no
    // finished recording was announced and no file remains.
    void failuresAreTold()
    {
        QFETCH(QString, ffmpeg);
        QFETCH(int, framerate);
        QFETCH(QString, why);
        QFETCH(QString, told);
        // A new folder for each row, so that a file found at the end can only come from this
        // recording.
        QTemporaryDir folder;
        QString saveTo = folder.path();
        if (QTest::currentDataTag() == QLatin1String("save folder cannot be made")) {
            // A file where a folder of the path should be: no folder can be made there.
            QFile blocker(folder.filePath("blocker"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            saveTo = folder.filePath("blocker/videos");
        }
        CaptureConfig::instance().setSavePath(saveTo);
        ScreenRecorder recorder;
        // "ffmpeg" and "false" are looked up as commands; the empty and the nonexistent path go in
        // unchanged, as they are the fault being tested.
        recorder.setFfmpegPath(ffmpeg == "ffmpeg" || ffmpeg == "false" ? QStandardPaths::findExecutable(ffmpeg) : ffmpeg);
        recorder.setFramerate(framerate);
        QSignalSpy finished(&recorder, &ScreenRecorder::recordFinished);
        QSignalSpy message(&recorder, &ScreenRecorder::SHOW_MESSAGE);
        logged.clear();
        // Installed before the selection, because a recorder without an encoder already refuses
        // when select() calls start().
        qInstallMessageHandler(keepLog);
        select(&recorder, QPoint(10, 10), QPoint(90, 90));
        if (ffmpeg.isEmpty()) {
            QCOMPARE(recorder.selectorStatus(), INITIAL);
            QVERIFY(recorder.isHidden());
        } else {
            QTest::keyClick(&recorder, Qt::Key_Return);
        }
        if (QTest::currentDataTag() == QLatin1String("encoder killed mid-recording")) {
            QCOMPARE(recorder.selectorStatus(), LOCKED);
            // The encoder of this recording, a child of this process, killed once it has begun the file.
            QTRY_VERIFY_WITH_TIMEOUT(!QDir(saveTo).entryList(QDir::Files).isEmpty(), 10000);
            qint64 encoder = 0;
            for (const QFileInfo &entry : QDir("/proc").entryInfoList(QDir::Dirs)) {
                // A process can end between the listing and this read, and other directories in
                // /proc have no such file; both are passed over.
                QFile stat(entry.filePath() + "/stat");
                if (!stat.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray text = stat.readAll();
                // The line reads "pid (name) state parent ...", and the name may itself hold
                // spaces or brackets, so the split starts two characters after the last bracket.
                // "4242 (ffmpeg) S 4200 1" gives "S", "4200", "1", with the parent at index 1.
                const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 1 && fields.at(1).toLongLong() == QCoreApplication::applicationPid()
                    && text.contains("(ffmpeg)"))
                    encoder = entry.fileName().toLongLong();
            }
            QVERIFY(encoder > 0);
            // SIGKILL cannot be caught, so ffmpeg gets no chance to finish the file and QProcess
            // sees a crash and not an exit code.
            QCOMPARE(::kill(pid_t(encoder), SIGKILL), 0);
        }
        // The failure is noticed through the event loop, so each result is polled. The handler
        // stays in place until the last of them has come.
        QTRY_VERIFY_WITH_TIMEOUT(logged.filter(why).size() >= 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.selectorStatus(), INITIAL, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.encoder()->busy(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(message.count(), 1, 10000);
        // A null handler brings back Qt's own, so that messages from here on are printed again.
        qInstallMessageHandler(nullptr);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(*static_cast<const QSystemTrayIcon::MessageIcon *>(message.first().at(2).constData()), QSystemTrayIcon::Warning);
        QVERIFY2(message.first().at(1).toString().contains(told), qPrintable(message.first().at(1).toString()));
        QVERIFY(!recorder.recordMenu()->isVisible());
        // In the row whose folder cannot be made there is no directory to look into.
        if (QFileInfo(saveTo).isDir())
            QVERIFY2(QDir(saveTo).entryList(QDir::Files).isEmpty(), qPrintable(QDir(saveTo).entryList().join(' ')));
        CaptureConfig::instance().setSavePath(output.path());
    }

    // The GIF recorder alike: without an encoder no region, a save folder that cannot be made told.
    void gifFailuresAreTold_data()
    {
        QTest::addColumn<QString>("ffmpeg");
        QTest::addColumn<QString>("told");
        QTest::newRow("no ffmpeg") << "" << "ffmpeg was not found";
        QTest::newRow("save folder cannot be made") << "ffmpeg" << "save folder";
    }

    void gifFailuresAreTold()
    {
        QFETCH(QString, ffmpeg);
        QFETCH(QString, told);
        QTemporaryDir folder;
        // Opening for writing creates the file. A path that goes on below it, "blocker/gifs", can
        // then never be made into a folder. It is set for both rows, but without an encoder the
        // recorder stops before it matters.
        QFile blocker(folder.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        CaptureConfig::instance().setSavePath(folder.filePath("blocker/gifs"));
        GifCapturer recorder;
        recorder.setFfmpegPath(ffmpeg.isEmpty() ? QString() : QStandardPaths::findExecutable(ffmpeg));
        QSignalSpy message(&recorder, &GifCapturer::SHOW_MESSAGE);
        select(&recorder, QPoint(10, 10), QPoint(90, 90));
        if (ffmpeg.isEmpty())
            QVERIFY(recorder.isHidden());
        else
            QTest::keyClick(&recorder, Qt::Key_Return);
        // Exactly one message is expected; a failure that is told twice fails here as well.
        QTRY_COMPARE_WITH_TIMEOUT(message.count(), 1, 10000);
        QCOMPARE(recorder.selectorStatus(), INITIAL);
        QCOMPARE(*static_cast<const QSystemTrayIcon::MessageIcon *>(message.first().at(2).constData()), QSystemTrayIcon::Warning);
        QVERIFY2(message.first().at(1).toString().contains(told), qPrintable(message.first().at(1).toString()));
        QVERIFY(!recorder.encoder()->busy());
        CaptureConfig::instance().setSavePath(output.path());
    }

    void recordingBar()
    {
        RecordMenu bar;
        const QRect last = QGuiApplication::screens().last()->geometry();
        // right() is the last pixel column, so right() + 1 is the screen's edge. On a screen 1920
        // wide that starts at 0, the bar begins at 1735 and ends 10 pixels before the edge.
        QCOMPARE(bar.geometry(), QRect(last.right() + 1 - 185, last.top() + 175, 175, 45));
        bar.start();
        QCOMPARE(bar.timeText(), QStringLiteral("00:00:00"));
        // Each call of update() counts one second, so an hour passes without waiting: 3723 = 3600
        // + 2 * 60 + 3.
        for (int i = 0; i < 3723; ++i)
            bar.update();
        QCOMPARE(bar.timeText(), QStringLiteral("01:02:03"));
        QSignalSpy stop(&bar, &RecordMenu::STOP);
        QTest::mouseClick(bar.stopButtonWidget(), Qt::LeftButton);
        QCOMPARE(stop.count(), 1);
        QVERIFY(bar.isHidden());
        // A second start has to begin from zero and not go on from the earlier count.
        bar.start();
        QCOMPARE(bar.timeText(), QStringLiteral("00:00:00"));
    }
};

// Makes the QApplication that the widgets need and runs the slots in order. The moc output is
// included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestRecorder)
#include "tst_recorder.moc"
