#pragma once
// Page 2 of the update wizard: downloads, verifies and unpacks the packages; Next is enabled
// once all of them are in place. GUI thread.

#include "Download.h"

#include <QWizardPage>

namespace Ui {
class DownloadPage;
}
class QLabel;
class QProgressBar;
class QTextEdit;

class DownloadPage : public QWizardPage {
    Q_OBJECT
public:
    explicit DownloadPage(QWidget* parent = nullptr);
    ~DownloadPage() override;

    void setData(const QList<UpgradeInfo*>& list);
    void initializePage() override;
    bool isComplete() const override { return complete; }
    int nextId() const override { return 3; }

    Download* download() { return &downloader; }
    QLabel* label() const;
    QLabel* progressLabel() const;
    QProgressBar* progressBar() const;
    QTextEdit* textEdit() const;

public slots:
    void OnDownloadFinished();
    void OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void OnDownloadStatus(const QString& text);
    void appendInstallInfo(const QString& text);

private:
    Ui::DownloadPage* ui;
    bool complete = false;
    Download downloader;
};
