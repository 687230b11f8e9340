#pragma once
// The MP4 recorder: a region selector whose Return starts ffmpeg on the region and whose stop
// ends it. A recording is reported (recordFinished) only once the encoder exited cleanly and the
// file is there. Owned by the capture hub; GUI thread only.

#include "RecorderProcess.h"
#include "Selector.h"

#include <QSystemTrayIcon>

class RecordMenu;

class ScreenRecorder : public Selector {
    Q_OBJECT

public:
    explicit ScreenRecorder(QWidget *parent = nullptr);
    ~ScreenRecorder() override;

    void setFfmpegPath(const QString &path) { ffmpegPath = path; }
    QString fileName() const { return filename; }
    RecordMenu *recordMenu() const { return menu; }
    RecorderProcess *encoder() const { return process; }

signals:
    void SHOW_MESSAGE(const QString &title, const QString &msg,
                      QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information, int msecs = 10000);
    void recordFinished(const QString &gifPath);

public slots:
    void exit() override;
    void start() override;
    void record();
    void setFramerate(int fr) { framerate = fr; }
    void mute(bool v) { muted = v; }
    void updateTheme();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void begin();

    int framerate = 30;
    RecorderProcess *process;
    QString filename;
    RecordMenu *menu;
    bool muted = true;
    QString ffmpegPath;
};
