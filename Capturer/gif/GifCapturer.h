#pragma once
// The GIF recorder: a region selector whose Return records the region into an intermediate
// video; the stop then runs the palette and GIF passes one after the other without blocking
// the GUI thread, each bounded at 30 s. The intermediate files lie in the user's private
// temporary folder and go in every case; the GIF is reported only once it is there. Owned by
// the capture hub; GUI thread only.

#include "RecorderProcess.h"
#include "Selector.h"

#include <QSystemTrayIcon>

class RecordMenu;

class GifCapturer : public Selector {
    Q_OBJECT

public:
    explicit GifCapturer(QWidget *parent = nullptr);
    ~GifCapturer() override;

    static constexpr int kPassLimitMs = 30000;

    void setFfmpegPath(const QString &path) { ffmpegPath = path; }
    QString fileName() const { return filename; }
    QString tempVideo() const { return tempVideoPath; }
    QString palette() const { return palettePath; }
    RecordMenu *recordMenu() const { return menu; }
    RecorderProcess *encoder() const { return process; }

signals:
    void SHOW_MESSAGE(const QString &title, const QString &msg,
                      QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information, int msecs = 10000);
    void recordFinished(const QString &gifPath);

public slots:
    void exit() override;
    void record();
    void setFramerate(int fr) { framerate = fr; }
    void setFPS(int value) { fps = value; }
    void updateTheme();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum Stage { Idle, Recording, Palette, Converting };
    void begin();
    void stageEnded(bool ok);
    void finish(bool ok);

    int framerate = 30;
    int fps = 6;
    QString filename;
    QString timestamp;
    QString tempVideoPath;
    QString palettePath;
    RecorderProcess *process;
    RecordMenu *menu;
    QString ffmpegPath;
    Stage stage = Idle;
};
