#pragma once
// The peripheral management window: the registry's devices with their install and update state,
// select all, automatic update, install/update and uninstall, with a status line and a progress bar.
//
// Threads: GUI (the plugin's thread).

#include "DownloadProgress.h"

#include <QDialog>
#include <QList>

namespace Ui {
class PeripheralWidget;
}
class PeripheralModel;
class PeripheralTableModel;
class QProgressBar;
class QLabel;
class QPushButton;

class PeripheralWidget : public QDialog, public DownloadProgress::DownloadProgressDelegate {
    Q_OBJECT
public:
    PeripheralWidget();
    ~PeripheralWidget() override;

    void setPeripheralList(const QList<PeripheralModel*>& list);
    PeripheralTableModel* tableModel() const { return m_model; }
    DownloadProgress* progress() const { return m_progress; }
    QPushButton* installButton() const;
    QPushButton* removeButton() const;
    QLabel* infoLabel() const;
    QProgressBar* progressBar() const;
    void hideProgressLater(int ms);

    void OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) override;
    void OnDownloadFinished(const QString& filePath, bool succeeded) override;
    void OnDownloadStatus(const QString& status) override;

signals:
    void installAll(QList<PeripheralModel*> list);
    void uninstall(QList<PeripheralModel*> list);
    void PeripheralAutoInstall();

public slots:
    void OnInstallButtonClicked();
    void OnRemoveButtonClicked();
    void OnCheckBoxClicked();
    void loadSystemSettings();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Ui::PeripheralWidget* ui;
    PeripheralTableModel* m_model = nullptr;
    DownloadProgress* m_progress = nullptr;
};
