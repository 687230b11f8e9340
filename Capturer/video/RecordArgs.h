#pragma once
// The encoder's command lines, built from plain values so they can be compared as lists. The
// region is captured from the program's X display (x11grab), kept inside the screen.

#include <QRect>
#include <QString>
#include <QStringList>

namespace record_args {

// The part of region that lies on the screen.
QRect clamped(const QRect &region, const QRect &screen);
// MP4: the region at framerate, even-sized yuv420p. No sound source: the recorder stays muted.
QStringList video(const QRect &region, int framerate, const QString &display, const QString &output);
// GIF, first pass: the region at framerate into an intermediate video.
QStringList gifCapture(const QRect &region, int framerate, const QString &display, const QString &tempVideo);
QStringList palette(int fps, const QString &tempVideo, const QString &palettePath);
QStringList gif(int fps, const QString &tempVideo, const QString &palettePath, const QString &output);

// The encoder: "ffmpeg" in the program's folder when there is one, else the one on the PATH;
// "" when there is none.
QString ffmpegProgram();

} // namespace record_args
