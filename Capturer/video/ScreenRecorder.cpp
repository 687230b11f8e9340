#include "ScreenRecorder.h"

#include "CaptureConfig.h"
#include "CaptureDevices.h"
#include "RecordArgs.h"
#include "RecordMenu.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace {
constexpr int kStopLimitMs = 30000;
}

ScreenRecorder::ScreenRecorder(QWidget *parent)
    : RegionRecorder(parent)
{
    connect(menu, &RecordMenu::STOP, this, &ScreenRecorder::exit);
    connect(process, &RecorderProcess::ended, this, [this](bool ok) {
        if (status == LOCKED) {
            // The encoder ended by itself (or never started): the recording is over, unreported.
            menu->stop();
            Selector::exit();
        }
        if (!ok || !QFileInfo(filename).isFile()) {
            // What an encoder that did not end cleanly leaves is no playable video.
            if (QFileInfo::exists(filename) && !QFile::remove(filename))
                qWarning().noquote() << "ScreenRecorder: cannot remove the broken recording" << filename;
            qWarning().noquote() << "ScreenRecorder: recording failed, nothing written to" << filename;
            tellFailure(tr("The recording failed and was not saved."));
            return;
        }
        emit SHOW_MESSAGE(QStringLiteral("Capturer<VIDEO>"), tr("Path: ") + filename, QSystemTrayIcon::Information,
                          10000);
        emit recordFinished(filename);
    });
    qInfo().noquote() << "ScreenRecorder::ScreenRecorder" << ffmpegPath;
}

void ScreenRecorder::start()
{
    if (ffmpegPath.isEmpty()) {
        qWarning().noquote() << "ScreenRecorder: no ffmpeg in the program folder or on the PATH: no recording";
        tellFailure(tr("Recording is not possible: the program ffmpeg was not found."));
        return;
    }
    enumerateCaptureDevices();
    Selector::start();
}

void ScreenRecorder::tellFailure(const QString &text)
{
    emit SHOW_MESSAGE(QStringLiteral("Capturer<VIDEO>"), text, QSystemTrayIcon::Warning, 10000);
}

void ScreenRecorder::updateTheme()
{
    Selector::updateTheme(CaptureConfig::instance()["record"]["selector"]);
}

void ScreenRecorder::begin()
{
    if (framerate < 1) {
        qWarning() << "ScreenRecorder: frame rate" << framerate << "cannot be recorded";
        tellFailure(tr("The recording cannot start: the frame rate %1 cannot be recorded.").arg(framerate));
        Selector::exit();
        return;
    }
    const QString folder = CaptureConfig::instance().savePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable()) {
        qWarning().noquote() << "ScreenRecorder: the save folder cannot be written:" << folder;
        tellFailure(tr("The recording cannot start: the save folder %1 cannot be written.")
                        .arg(QDir::toNativeSeparators(folder)));
        Selector::exit();
        return;
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz"));
    const QString output = QDir(folder).absoluteFilePath(QStringLiteral("Capturer_video_") + stamp + ".mp4");
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect region = record_args::clamped(box.rect(), screen ? screen->virtualGeometry() : box.rect());
    const QStringList args =
        record_args::video(region, framerate, qEnvironmentVariable("DISPLAY"), output);
    if (region.isEmpty() || !process->start(ffmpegPath, args, "ScreenRecorder:")) {
        tellFailure(tr("The recording cannot start."));
        Selector::exit();
        return;
    }
    filename = output;
    menu->start();
    status = LOCKED;
    hide();
}

void ScreenRecorder::exit()
{
    if (status == LOCKED) {
        status = INITIAL;
        process->quit(kStopLimitMs);
        menu->stop();
        qInfo().noquote() << "ScreenRecorder: recording ends," << filename;
    }
    Selector::exit();
}
