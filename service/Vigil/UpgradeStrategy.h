#pragma once
// Runs one update check through the query thread, picks the packages that apply to the running
// build and hands them to the update wizard, the silent installer or, for a forced upgrade, the
// forced-upgrade file. It owns the records of the last check; a wizard that shows them keeps
// them alive past the next check. A process-wide object; GUI thread (the query runs on its thread).

#include "UpgradeInfo.h"
#include "UpgradeThread.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>

class SilenceInstall;
class UpgradeWizard;

class UpgradeStrategy : public QObject {
    Q_OBJECT
public:
    static QSharedPointer<UpgradeStrategy> instance();
    ~UpgradeStrategy() override;

    void setChannelCode(int code);
    void checkUpgrade(bool interactive, bool silent);
    void ensureWizard();

    // The packages the last check picked (descending versionCode, or one stand-alone package),
    // and the one that decides the outcome.
    const QList<UpgradeInfo*>& selection() const { return selected; }
    const UpgradeInfo& chosenPackage() const { return *chosen; }
    UpgradeWizard* wizard() const { return upgradeWizardWindow; }
    UpgradeThread& queryThread() { return thread; }

    // Test hooks: the wait before an interactive query; forgetting the object.
    static void setQueryDelayForTesting(int ms);
    static void resetForTesting();

signals:
    void upgradeWizard(QList<UpgradeInfo*> list);
    void setInformation(QString text);
    void OnUpgradeAllDownloadFinished(QString filesPath);

public slots:
    void OnUpgradeStrategyFinished(QList<UpgradeInfo*> list, bool isVaild);
    void OnUpgradeWizardClosed();

private:
    UpgradeStrategy();
    void startQuery();
    // Deletes the wizard (the application quits).
    void dropWindow();

    UpgradeInfo* chosen;
    QList<UpgradeInfo*> selected;
    UpgradeThread thread;
    bool interactive = false;
    bool silent = false;
    bool wizardClosed = true;
    UpgradeWizard* upgradeWizardWindow = nullptr;
    SilenceInstall* silenceInstall = nullptr;
    UpgradeBatch batch;
    UpgradeBatch silentBatch;
};
