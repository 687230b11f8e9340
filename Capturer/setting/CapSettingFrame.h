#pragma once
// The capturer's settings window: output folder, the selectors' looks, the recorders' frame
// rates and the five hotkeys, on five tabs. Every control writes its key of the settings file
// the moment it changes. One frame a process, made by the capture hub; GUI thread only.

#include <QFrame>
#include <QMargins>

#include <functional>

class AppTabControl;
class CaptureConfig;
class QGridLayout;

class CapSettingFrame : public QFrame {
    Q_OBJECT

public:
    explicit CapSettingFrame(QWidget *parent = nullptr);
    ~CapSettingFrame() override;

    // Asked for a folder: (parent, caption, start folder) -> folder, "" for none. The directory
    // dialog unless a test puts its own answer here.
    static std::function<QString(QWidget *, const QString &, const QString &)> existingDirectory;

    AppTabControl *tabs() const { return tabControl; }

private:
    QWidget *generalPage();
    QWidget *appearancePage(const char *group, bool framerate);
    QWidget *shortcutsPage();

    CaptureConfig *config;
    QMargins pageMargins{20, 9, 9, 9};
    AppTabControl *tabControl;
};
