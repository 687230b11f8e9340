/*
 * Makes a GIF with successive ffmpeg runs, tracked by stage. begin() starts the capture and exit()
 * asks it to end; each time the process ends, stageEnded() checks the result and starts the next
 * pass, and finish() closes the chain whether it worked or not. The file paths are members shared
 * by these steps, so one recording must be over before the next begins.
 */
#include "GifCapturer.h"

#include "CaptureConfig.h"
#include "RecordArgs.h"
#include "RecordMenu.h"
#include "paths.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

GifCapturer::GifCapturer(QWidget *parent)
    : RegionRecorder(parent)
{
    connect(menu, &RecordMenu::STOP, this, &GifCapturer::exit);
    connect(process, &RecorderProcess::ended, this, &GifCapturer::stageEnded);
}

void GifCapturer::updateTheme()
{
    Selector::updateTheme(CaptureConfig::instance()["gif"]["selector"]);
}

void GifCapturer::start()
{
    // Checked before the overlay opens, so the user does not pick a region in vain.
    if (ffmpegPath.isEmpty()) {
        qWarning().noquote() << "GifCapturer: no ffmpeg in the program folder or on the PATH: no recording";
        tellFailure(tr("Recording is not possible: the program ffmpeg was not found."));
        return;
    }
    RegionRecorder::start();
}

void GifCapturer::tellFailure(const QString &text)
{
    emit SHOW_MESSAGE(QStringLiteral("Capturer<GIF>"), text, QSystemTrayIcon::Warning, 10000);
}

void GifCapturer::begin()
{
    if (framerate < 1 || fps < 1) {
        qWarning() << "GifCapturer: frame rate" << framerate << "/" << fps << "cannot be recorded";
        // The smaller value is the one at fault: framerate 0 and fps 6 report 0.
        tellFailure(tr("The recording cannot start: the frame rate %1 cannot be recorded.").arg(qMin(framerate, fps)));
        Selector::exit();
        return;
    }
    // The running passes still use the path members, which a new recording would overwrite.
    if (stage != Idle) {
        qWarning() << "GifCapturer: the last GIF is still being made: nothing started";
        Selector::exit();
        return;
    }
    const QString folder = CaptureConfig::instance().savePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable()) {
        qWarning().noquote() << "GifCapturer: the save folder cannot be written:" << folder;
        tellFailure(tr("The recording cannot start: the save folder %1 cannot be written.")
                        .arg(QDir::toNativeSeparators(folder)));
        Selector::exit();
        return;
    }
    const QString temp = QString::fromStdString(GetAppTempPath());
    QDir().mkpath(temp);
    // Milliseconds keep the names of recordings made shortly after each other apart.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz"));
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect region = record_args::clamped(box.rect(), screen ? screen->virtualGeometry() : box.rect());
    const QString video = QDir(temp).absoluteFilePath(QStringLiteral("Capturer_gif_") + stamp + ".mp4");
    // The order matters: the process is started only for a region that is not empty.
    if (region.isEmpty()
        || !process->start(ffmpegPath,
                           record_args::gifCapture(region, framerate, qEnvironmentVariable("DISPLAY"), video),
                           "GifCapturer:")) {
        tellFailure(tr("The recording cannot start."));
        Selector::exit();
        return;
    }
    // The members are set only once the process has started, so a refused start leaves them as
    // they were.
    timestamp = stamp;
    tempVideoPath = video;
    palettePath = QDir(temp).absoluteFilePath(QStringLiteral("Capturer_palette_") + stamp + ".png");
    filename = QDir(folder).absoluteFilePath(QStringLiteral("Capturer_gif_") + stamp + ".gif");
    stage = Recording;
    menu->start();
    // LOCKED makes the selector ignore presses, and tells exit() and stageEnded() that a recording
    // is running.
    status = LOCKED;
    hide();
}

void GifCapturer::exit()
{
    if (status == LOCKED && stage == Recording) {
        // Leaving LOCKED before the process ends marks the stop as asked for, so stageEnded() does
        // not close the menu and selector again. The stage stays at Recording, from which the
        // palette pass follows.
        status = INITIAL;
        menu->stop();
        qInfo().noquote() << "GifCapturer: recording ends," << filename;
        process->quit(kPassLimitMs);
    }
    Selector::exit();
}

void GifCapturer::stageEnded(bool ok)
{
    switch (stage) {
    case Recording:
        if (status == LOCKED) {
            // The encoder ended by itself (or never started) while recording.
            menu->stop();
            Selector::exit();
        }
        // A good exit alone is not enough; the file the next pass reads must be there too.
        if (!ok || !QFileInfo(tempVideoPath).isFile())
            return finish(false);
        // Set before the start, so that the end of this pass is judged as Palette; if the start
        // fails, finish() resets it.
        stage = Palette;
        if (!process->start(ffmpegPath, record_args::palette(fps, tempVideoPath, palettePath), "GifCapturer:"))
            return finish(false);
        process->bound(kPassLimitMs);
        break;
    case Palette:
        if (!ok || !QFileInfo(palettePath).isFile())
            return finish(false);
        stage = Converting;
        if (!process->start(ffmpegPath, record_args::gif(fps, tempVideoPath, palettePath, filename), "GifCapturer:"))
            return finish(false);
        process->bound(kPassLimitMs);
        break;
    case Converting:
        finish(ok && QFileInfo(filename).isFile());
        break;
    // An end reported after finish() has no recording left to act on.
    case Idle:
        break;
    }
}

void GifCapturer::finish(bool ok)
{
    // Reset on success and failure alike, or begin() would refuse every later recording.
    stage = Idle;
    QFile::remove(tempVideoPath);
    // After an early failure there may be no palette yet; remove() then just returns false.
    QFile::remove(palettePath);
    if (!ok) {
        // A conversion cut short leaves no GIF to keep.
        QFile::remove(filename);
        qWarning().noquote() << "GifCapturer: the GIF could not be made:" << filename;
        tellFailure(tr("The GIF recording failed and was not saved."));
        return;
    }
    emit recordFinished(filename);
    emit SHOW_MESSAGE(QStringLiteral("Capturer<GIF>"), tr("Path: ") + filename, QSystemTrayIcon::Information, 10000);
}
