#pragma once
// Page 3 of the update wizard: hands the installation over and, once the installer runs, closes
// the wizard and ends the browser with the quit event. GUI thread.

#include <QWizardPage>

class Download;
class QLabel;

class ConclusionPage : public QWizardPage {
    Q_OBJECT
public:
    explicit ConclusionPage(QWidget* parent = nullptr);

    void setTargetVersion(int version) { targetVersion = version; }
    // The download page's transfer, whose hand-over this page runs.
    void setDownload(Download* download) { downloader = download; }
    void initializePage() override;
    int nextId() const override { return -1; }

    QLabel* label() const { return labelWidget; }

    static constexpr int kQuitEventType = 1000;

public slots:
    void OnKillProcess();

private:
    QLabel* labelWidget;
    int targetVersion = 0;
    Download* downloader = nullptr;
};
