#pragma once
// The modal window of a forced upgrade, shown at start-up before anything else: it downloads and
// verifies the packages, unpacks them and hands them to the installer, then closes. Closing it
// any other way drops the forced-upgrade file, so the next start is an ordinary one. GUI thread.

#include "Download.h"
#include "UpgradeInfo.h"

#include <QDialog>
#include <QList>

namespace Ui {
class ForceUpgradeWizard;
}

class ForceUpgradeWizard : public QDialog {
    Q_OBJECT
public:
    explicit ForceUpgradeWizard(QWidget* parent = nullptr);
    ~ForceUpgradeWizard() override;

    Download* download() { return &downloader; }
    bool isFinished() const { return finished; }

public slots:
    void onUpgradeData(QList<UpgradeInfo*> list);
    void OnDownloadFinished();
    void OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void OnKillProcess();
    void accept() override;
    void appendInstallInfo(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Download downloader;
    Ui::ForceUpgradeWizard* ui;
    bool finished = false;
};
