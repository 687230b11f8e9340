#include "ScreenRecorder.h"

#include "CaptureConfig.h"
#include "CaptureDevices.h"
#include "RecordArgs.h"
#include "RecordMenu.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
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
            qWarning().noquote() << "ScreenRecorder: recording failed, nothing written to" << filename;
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
    enumerateCaptureDevices();
    Selector::start();
}

void ScreenRecorder::updateTheme()
{
    Selector::updateTheme(CaptureConfig::instance()["record"]["selector"]);
}

void ScreenRecorder::begin()
{
    if (framerate < 1) {
        qWarning() << "ScreenRecorder: frame rate" << framerate << "cannot be recorded";
        Selector::exit();
        return;
    }
    const QString folder = CaptureConfig::instance().savePath();
    QDir().mkpath(folder);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz"));
    const QString output = QDir(folder).absoluteFilePath(QStringLiteral("Capturer_video_") + stamp + ".mp4");
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect region = record_args::clamped(box.rect(), screen ? screen->virtualGeometry() : box.rect());
    const QStringList args =
        record_args::video(region, framerate, qEnvironmentVariable("DISPLAY"), output);
    if (region.isEmpty() || !process->start(ffmpegPath, args, "ScreenRecorder:")) {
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
