#pragma once
// The screen capturer as the browser reaches it: a hidden widget that owns the screenshot tool,
// the MP4 and GIF recorders, the five system-wide hotkeys and the pinned image windows (at most
// 100), re-applies the settings whenever they change, turns what is copied to the clipboard into
// pinned windows, and reports finished recordings. One object a process, made by the
// application core; GUI thread only.

#include <QKeySequence>
#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>
#include <vector>

class CapSettingFrame;
class GifCapturer;
class ImageWindow;
class QxtGlobalShortcut;
class ScreenRecorder;
class ScreenShoter;

class Capturer : public QWidget {
    Q_OBJECT

public:
    explicit Capturer(QWidget *parent = nullptr);
    ~Capturer() override;

    static constexpr size_t kHistoryLimit = 100;

    void snip();
    void recordVideo();
    void recordGif();
    // The one settings frame, made on first use and never deleted; the caller lays it out.
    static CapSettingFrame *settingFrame();

    const std::vector<std::shared_ptr<ImageWindow>> &images() const { return history; }
    ScreenShoter *screenShoter() const { return shoter; }
    ScreenRecorder *screenRecorder() const { return recorder; }
    GifCapturer *gifCapturer() const { return gifcapturer; }

signals:
    // A recording has been written to filePath.
    void captureFinished(const QString &msg, const QString &filePath);

public slots:
    void pinLastImage();
    void showImages();
    void updateConfig();
    // Shows nothing: a capture leaves the capturer only through captureFinished.
    void showMessage(const QString &title, const QString &msg,
                     QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information, int msecs = 10000);
    void clipboardChanged();

private:
    void pin(const QPixmap &image, const QPoint &pos);
    void addToHistory(const std::shared_ptr<ImageWindow> &window);
    std::shared_ptr<ImageWindow> makeWindow(const QPixmap &image, const QPoint &pos);

    ScreenShoter *shoter;
    ScreenRecorder *recorder;
    GifCapturer *gifcapturer;
    std::vector<std::shared_ptr<ImageWindow>> history;
    QxtGlobalShortcut *snipHotkey;
    QxtGlobalShortcut *showImagesHotkey;
    QxtGlobalShortcut *pinHotkey;
    QxtGlobalShortcut *gifHotkey;
    QxtGlobalShortcut *videoHotkey;
    bool imagesVisible = true;
};
