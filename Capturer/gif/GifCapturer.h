#pragma once
// The GIF recorder: a region selector whose Return records the region into an intermediate
// video; the stop then runs the palette and GIF passes one after the other without blocking
// the GUI thread, each bounded at 30 s. The intermediate files lie in the user's private
// temporary folder and go in every case; the GIF is reported only once it is there. Owned by
// the capture hub; GUI thread only.

#include "RegionRecorder.h"

class GifCapturer : public RegionRecorder {
    Q_OBJECT

public:
    explicit GifCapturer(QWidget *parent = nullptr);

    static constexpr int kPassLimitMs = 30000;

    QString tempVideo() const { return tempVideoPath; }
    QString palette() const { return palettePath; }

public slots:
    void exit() override;
    void start() override;
    void setFPS(int value) { fps = value; }
    void updateTheme();

private:
    enum Stage { Idle, Recording, Palette, Converting };
    void begin() override;
    // A recording that cannot start or fails is told as a warning; it leaves no file.
    void tellFailure(const QString &text);
    void stageEnded(bool ok);
    void finish(bool ok);

    int fps = 6;
    QString timestamp;
    QString tempVideoPath;
    QString palettePath;
    Stage stage = Idle;
};
