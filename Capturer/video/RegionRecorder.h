#pragma once
// The base of the screen recorders: a region selector whose Return begins a recording and whose
// hot key starts a selection, stops a recording or leaves the selector; with the ffmpeg process and
// the stop menu a recording drives. Owned by the capture hub; GUI thread only.

#include "RecorderProcess.h"
#include "Selector.h"

#include <QSystemTrayIcon>

class RecordMenu;

class RegionRecorder : public Selector {
    Q_OBJECT

public:
    explicit RegionRecorder(QWidget *parent = nullptr);
    ~RegionRecorder() override;

    void setFfmpegPath(const QString &path) { ffmpegPath = path; }
    QString fileName() const { return filename; }
    RecordMenu *recordMenu() const { return menu; }
    RecorderProcess *encoder() const { return process; }

signals:
    void SHOW_MESSAGE(const QString &title, const QString &msg,
                      QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information, int msecs = 10000);
    void recordFinished(const QString &gifPath);

public slots:
    void record();
    void setFramerate(int fr) { framerate = fr; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Starts recording the selected region.
    virtual void begin() = 0;

    int framerate = 30;
    QString filename;
    RecorderProcess *process;
    RecordMenu *menu;
    QString ffmpegPath;
};
