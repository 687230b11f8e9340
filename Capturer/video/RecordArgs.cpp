/*
 * Builds argument lists for ffmpeg and finds the program to run. An MP4 takes one run; a GIF takes
 * three, in order: gifCapture writes the temporary video, palette reads it, and gif needs both
 * files.
 */
#include "RecordArgs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace record_args {
namespace {

QStringList grab(const QRect &region, int framerate, const QString &display)
{
    // Options ahead of -i apply to the input. A 640x480 region at (100,50) on display :0 gives
    // size 640x480 and input :0+100,50.
    return {"-f", "x11grab", "-framerate", QString::number(framerate), "-video_size",
            QStringLiteral("%1x%2").arg(region.width()).arg(region.height()), "-i",
            QStringLiteral("%1+%2,%3").arg(display).arg(region.left()).arg(region.top())};
}

} // namespace

QRect clamped(const QRect &region, const QRect &screen)
{
    return region.intersected(screen);
}

QStringList video(const QRect &region, int framerate, const QString &display, const QString &output)
{
    QStringList args = grab(region, framerate, display);
    // yuv420p needs even sides, so each is rounded down: 641x481 becomes 640x480.
    args << "-pix_fmt" << "yuv420p" << "-vf" << "scale=trunc(iw/2)*2:trunc(ih/2)*2" << output;
    return args;
}

QStringList gifCapture(const QRect &region, int framerate, const QString &display, const QString &tempVideo)
{
    return grab(region, framerate, display) << tempVideo;
}

QStringList palette(int fps, const QString &tempVideo, const QString &palettePath)
{
    return {"-y", "-i", tempVideo, "-vf", QStringLiteral("fps=%1,palettegen").arg(fps), palettePath};
}

QStringList gif(int fps, const QString &tempVideo, const QString &palettePath, const QString &output)
{
    // paletteuse takes the video first and the palette second, so the input order matters.
    return {"-i", tempVideo, "-i", palettePath, "-filter_complex", QStringLiteral("fps=%1,paletteuse").arg(fps), output};
}

QString ffmpegProgram()
{
    const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()), QStringLiteral("ffmpeg"));
    if (beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

} // namespace record_args
