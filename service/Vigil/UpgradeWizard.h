#pragma once
// The update wizard: waits for a check's answer (page 0), shows the release notes (1), downloads
// and unpacks (2) and hands over to the installer (3). It keeps the records it shows alive until
// it is gone. Created and deleted by the update selection; GUI thread.

#include "UpgradeInfo.h"

#include <QList>
#include <QWizard>

class BeforeWizardPage;
class ConclusionPage;
class DownloadPage;
class MainPage;

class UpgradeWizard : public QWizard {
    Q_OBJECT
public:
    explicit UpgradeWizard(QWidget* parent = nullptr);
    ~UpgradeWizard() override;

    void hideNextButton();
    // The records behind the next onUpgradeData's list.
    void holdBatch(const UpgradeBatch& batch) { held = batch; }

    BeforeWizardPage* beforePage() const { return before; }
    MainPage* mainPage() const { return mainP; }
    DownloadPage* downloadPage() const { return downloadP; }
    ConclusionPage* conclusionPage() const { return conclusion; }
    UpgradeInfo* chosenPackage() const { return chosen; }

signals:
    void OnUpgradeWizardClosed();

public slots:
    void onUpgradeData(QList<UpgradeInfo*> list);
    void setInformation(QString text);
    void accept() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QList<UpgradeInfo*> packages;
    UpgradeInfo* chosen = nullptr;
    BeforeWizardPage* before;
    MainPage* mainP;
    DownloadPage* downloadP;
    ConclusionPage* conclusion;
    UpgradeBatch held;
};
