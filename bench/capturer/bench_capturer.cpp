// The screenshot tool as a user feels it: from start() to the frozen desktop painted, against a
// bare desktop grab shown in a plain window; the cost of one pencil move through the paint
// command onto the canvas, against the same segment drawn straight into an image, at the start
// and at the end of a 5000-point stroke; the resident memory after 25 and 50 captures (the
// history keeps the newest 20, so it must stay flat); and a 5 s GIF from the stop to the report,
// against the same three encoder commands run directly, with the GUI thread's lateness meanwhile.

#include "BenchResult.h"
#include "DisplayInfo.h"
#include "GifCapturer.h"
#include "RecordArgs.h"
#include "paths.h"
#include "PaintCommand.h"
#include "ScreenShoter.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace {

// Paints of a widget counted as they end.
template <typename Base>
class Watched : public Base {
public:
    using Base::Base;
    // Read by waitForPaint() through a reference while events are being processed.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        Base::paintEvent(event);
        ++paints;
    }
};

// The baseline window: it draws the grabbed pixmap unscaled from its top left corner and does
// nothing else.
class PlainWindow : public QWidget {
public:
    QPixmap pixmap;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawPixmap(0, 0, pixmap); }
};

// Processes events until the counter moves away from before, or for about 10 seconds at most.
// paints is a reference because the paint event changes it during the loop; to include a paint
// made inside the call being timed, before must be read ahead of that call.
void waitForPaint(const int &paints, int before)
{
    QElapsedTimer limit;
    limit.start();
    while (paints == before && limit.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Takes a copy because it sorts. An even count gives the upper of the two middle values, so 12
// rounds yield the seventh; an empty list yields -1.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// The second field of statm is the resident size in pages, taken here as 4096 bytes each: 25600
// pages give 100 MB. Returns -1 when the file cannot be read.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    DisplayInfo::instance();

    // Start to the frozen desktop on the screen.
    Watched<ScreenShoter> shot;
    shot.setUseDetectWindow(false);
    Watched<PlainWindow> plain;
    // Without a frame and kept on top, the window can cover the whole desktop rectangle, as a snip
    // does.
    plain.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    std::vector<double> ours, base;
    // The two sides alternate within each round, so a change in the machine's load falls on both.
    for (int i = 0; i < 12; ++i) {
        QElapsedTimer timer;
        int before = shot.paints;
        timer.start();
        shot.start();
        waitForPaint(shot.paints, before);
        ours.push_back(timer.nsecsElapsed() / 1e6);
        // Closing is left out of the timed span, and its events are handled now so that the other
        // side does not pay for them.
        shot.exit();
        QCoreApplication::processEvents();

        before = plain.paints;
        timer.start();
        // The virtual geometry spans all screens of the desktop, and its left or top can be
        // negative, so the grab passes the origin along with the size.
        const QRect r = QGuiApplication::primaryScreen()->virtualGeometry();
        plain.pixmap = QGuiApplication::primaryScreen()->grabWindow(0, r.left(), r.top(), r.width(), r.height());
        plain.setGeometry(r);
        plain.show();
        waitForPaint(plain.paints, before);
        base.push_back(timer.nsecsElapsed() / 1e6);
        plain.hide();
        QCoreApplication::processEvents();
    }
    PrintResult("snip_start_to_painted", median(ours), median(base), "ms", "<=", 1.5);

    // One pencil move: through the command onto a desktop-sized canvas, and straight.
    const QSize size = DisplayInfo::maxSize();
    QPixmap canvas(size);
    canvas.fill(Qt::white);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const QPen pen(Qt::red, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    PaintCommand pencil(PENCIL, pen, false, QPoint(100, 100));
    // Walks 7 right and 3 down a step and wraps inside a margin of 100, so the canvas must be
    // wider than 200. At width 1920, step 300 gives x = 100 + 2100 % 1720 = 480 and y = 100 + 900
    // % 800 = 200.
    const auto point = [&](int i) { return QPoint(100 + (i * 7) % (size.width() - 200), 100 + (i * 3) % 800); };
    std::vector<double> oursMove, baseMove;
    // Starts at 1 because point(0) is (100, 100), where the pencil command already begins.
    for (int i = 1; i <= 5000; ++i) {
        QElapsedTimer timer;
        timer.start();
        pencil.extend(point(i));
        {
            // The inner block destroys the painter before the clock is read, so finishing the
            // drawing is part of the cost; the straight line below is timed in the same way.
            QPainter painter(&canvas);
            pencil.drawModified(&painter);
        }
        oursMove.push_back(timer.nsecsElapsed() / 1e3);
        timer.start();
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(pen);
            painter.drawLine(point(i - 1), point(i));
        }
        baseMove.push_back(timer.nsecsElapsed() / 1e3);
    }
    // Median over the half-open range from..to of the samples: 4900 to 5000 covers the last
    // hundred moves.
    const auto slice = [](const std::vector<double> &v, size_t from, size_t to) {
        return median(std::vector<double>(v.begin() + from, v.begin() + to));
    };
    PrintResult("pencil_move_first_100", slice(oursMove, 0, 100), slice(baseMove, 0, 100), "us", "<=", 2.0);
    PrintResult("pencil_move_last_100", slice(oursMove, 4900, 5000), slice(baseMove, 4900, 5000), "us", "<=", 2.0);
    // Compares the command with itself: if a move redrew the whole stroke, its cost would grow
    // with the points. With 40 us at the start, the end may take up to 60 us.
    PrintResult("pencil_move_flat", slice(oursMove, 4900, 5000), slice(oursMove, 0, 100), "us", "<=", 1.5);

    // Resident memory with the history full.
    double after25 = -1;
    // The first reading waits for 25 captures, when a history of 20 is already full, so filling it
    // does not count as growth.
    for (int i = 1; i <= 50; ++i) {
        shot.start();
        waitForPaint(shot.paints, shot.paints);
        shot.copy();
        QCoreApplication::processEvents();
        if (i == 25)
            after25 = residentMb();
    }
    PrintResult("snip_memory_50_vs_25_captures", residentMb(), after25, "MB", "<=", 1.1);

    // A 5 s GIF: stop to report, and a 100 ms GUI timer's worst lateness meanwhile.
    const QString ffmpeg = record_args::ffmpegProgram();
    // A QRect includes its last pixel, so bottomRight() is (499, 399), and the drag below from
    // corner to corner spans the full 400 by 300.
    const QRect region(100, 100, 400, 300);
    const QString display = qEnvironmentVariable("DISPLAY");
    // Waits by processing events instead of sleeping, so timers and widgets on this thread keep
    // running.
    const auto spin = [](int ms) {
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    // Stays -1 if no report arrives in time.
    double gifMs = -1;
    qint64 worstLate = 0;
    {
        GifCapturer gif;
        gif.setFramerate(6);
        gif.setUseDetectWindow(false);
        gif.start();
        gif.setFocus();
        // The events are handed straight to the widget, and sendEvent returns after they are
        // handled, so press, move, release and key take effect in this order.
        QMouseEvent press(QEvent::MouseButtonPress, region.topLeft(), region.topLeft(), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&gif, &press);
        // A move is caused by no button, so the left button appears just in the held buttons,
        // which is how Qt marks a drag; the release is the reverse.
        QMouseEvent move(QEvent::MouseMove, region.bottomRight(), region.bottomRight(), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&gif, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, region.bottomRight(), region.bottomRight(), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&gif, &release);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&gif, &enter);
        spin(5000);
        bool done = false;
        QObject::connect(&gif, &GifCapturer::recordFinished, [&](const QString &) { done = true; });
        QElapsedTimer beatClock;
        QTimer beat;
        beat.setInterval(100);
        QObject::connect(&beat, &QTimer::timeout, [&]() {
            // restart() returns the time since the last beat, so a beat after 130 ms is 30 ms
            // late. Early beats give negative values, which qMax drops.
            worstLate = qMax(worstLate, beatClock.restart() - 100);
        });
        QElapsedTimer timer;
        timer.start();
        // Started together with the timer, so the first beat is measured over a full interval as
        // well.
        beatClock.start();
        beat.start();
        // Called on a recording that is already running, so here it is the stop from which the
        // report is awaited.
        gif.record();
        while (!done && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        gifMs = done ? timer.nsecsElapsed() / 1e6 : -1;
        QFile::remove(gif.fileName());
    }
    double directMs = -1;
    {
        const QString temp = QString::fromStdString(GetAppTempPath());
        // The folder must exist before ffmpeg opens its output files in it.
        QDir().mkpath(temp);
        const QString video = temp + "/bench.mp4", palette = temp + "/bench.png", out = temp + "/bench.gif";
        QProcess run;
        run.start(ffmpeg, record_args::gifCapture(region, 6, display, video));
        // The five seconds count from the moment the process runs, not from the request to start
        // it.
        run.waitForStarted();
        spin(5000);
        QElapsedTimer timer;
        timer.start();
        // ffmpeg ends on a q from its standard input and completes the video file first; killing
        // it would leave an mp4 the next command could not read.
        run.write("q\n\r");
        run.waitForFinished(30000);
        // The palette must be finished before the last command, which reads it together with the
        // video. Waiting also frees the one QProcess for its next start.
        run.start(ffmpeg, record_args::palette(6, video, palette));
        run.waitForFinished(30000);
        run.start(ffmpeg, record_args::gif(6, video, palette, out));
        run.waitForFinished(30000);
        directMs = QFile::exists(out) ? timer.nsecsElapsed() / 1e6 : -1;
        for (const QString &file : {video, palette, out})
            QFile::remove(file);
    }
    PrintResult("gif_stop_to_report", gifMs, directMs, "ms", "<=", 1.1);
    // With a base of 100 ms and a factor of 1.0, the worst beat may come one full interval late
    // and no more.
    PrintResult("gif_gui_timer_worst_lateness", double(worstLate), 100.0, "ms", "<=", 1.0);
    return 0;
}
