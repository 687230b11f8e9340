#pragma once
// The MP4 recorder: a region selector whose Return starts ffmpeg on the region and whose stop
// ends it. A recording is reported (recordFinished) only once the encoder exited cleanly and the
// file is there. A recording that cannot start or fails is told (SHOW_MESSAGE, a warning) and
// leaves no file; without an encoder no region is offered. Owned by the capture hub; GUI thread only.

#include "RegionRecorder.h"

class ScreenRecorder : public RegionRecorder {
    Q_OBJECT

public:
    explicit ScreenRecorder(QWidget *parent = nullptr);

public slots:
    void exit() override;
    void start() override;
    void mute(bool v) { muted = v; }
    void updateTheme();

private:
    void begin() override;
    void tellFailure(const QString &text);

    bool muted = true;
};
