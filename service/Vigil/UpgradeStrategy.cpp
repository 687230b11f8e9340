/*
 * Carries one update check from request to result. checkUpgrade() stores how the check was asked
 * for and starts the query thread; the answer comes back through a queued signal to
 * OnUpgradeStrategyFinished(), which selects packages and routes them by those stored flags. Raw
 * pointers to the records are passed around, so each receiver depends on a batch being held for as
 * long as it uses them. The wizard is created on demand and let go when it closes or the
 * application quits.
 */
#include "UpgradeStrategy.h"

#include "ForceUpgradeConfig.h"
#include "SilenceInstall.h"
#include "UpgradeWizard.h"
#include "VigilClock.h"
#include "VigilSettings.h"
#include "paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>

namespace {

QMutex g_mutex;
QSharedPointer<UpgradeStrategy> g_instance;
int g_queryDelayMs = 1600;

QString objectText(const char* text)
{
    // Looks the text up in the "QObject" context, so its translations must be filed under that
    // name and not under this class.
    return QCoreApplication::translate("QObject", text);
}

} // namespace

QSharedPointer<UpgradeStrategy> UpgradeStrategy::instance()
{
    QMutexLocker lock(&g_mutex);
    if (!g_instance)
        g_instance.reset(new UpgradeStrategy());
    return g_instance;
}

void UpgradeStrategy::resetForTesting()
{
    QMutexLocker lock(&g_mutex);
    g_instance.reset();
}

void UpgradeStrategy::setQueryDelayForTesting(int ms) { g_queryDelayMs = ms >= 0 ? ms : 1600; }

UpgradeStrategy::UpgradeStrategy() : chosen(new UpgradeInfo())
{
    registerUpgradeInfoMetaTypes();
    connect(&thread, &UpgradeThread::OnFinished, this, &UpgradeStrategy::OnUpgradeStrategyFinished, Qt::QueuedConnection);
    // This object outlives the application object; its window must not: a widget cannot be
    // destroyed once the application is gone.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &UpgradeStrategy::dropWindow, Qt::DirectConnection);
}

void UpgradeStrategy::dropWindow()
{
    if (!upgradeWizardWindow)
        return;
    qDebug() << "UpgradeStrategy::dropWindow" << "closing the update wizard for the quit";
    // Both directions are cut before the delete, so nothing the window emits while it is destroyed
    // can reach this object.
    disconnect(this, nullptr, upgradeWizardWindow, nullptr);
    disconnect(upgradeWizardWindow, nullptr, this, nullptr);
    delete upgradeWizardWindow;
    upgradeWizardWindow = nullptr;
    wizardClosed = true;
}

UpgradeStrategy::~UpgradeStrategy()
{
    thread.quit();
    delete chosen;
    selected.clear();
    // Goes before the members do, so silentBatch still holds the records while the installer is
    // being deleted.
    delete silenceInstall;
    // Without the application object (the process is ending) a window is left to the system.
    if (QCoreApplication::instance())
        delete upgradeWizardWindow;
    thread.requestInterruption();
    thread.quit();
    // run() has no event loop for quit() to end, so this waits until a query in progress has
    // returned. A QThread must not be destroyed while it is running.
    thread.wait();
}

void UpgradeStrategy::setChannelCode(int code)
{
    thread.setChannelCode(code);
}

void UpgradeStrategy::startQuery()
{
    thread.quit();
    // Does nothing while the thread is still running: a second check then shares the answer of the
    // first, which is handled under the flags of the later one.
    thread.start(QThread::InheritPriority);
}

void UpgradeStrategy::checkUpgrade(bool interactiveCheck, bool silentCheck)
{
    qDebug() << "UpgradeStrategy::checkUpgrade" << interactiveCheck << silentCheck << upgradeWizardWindow << wizardClosed;
    interactive = interactiveCheck;
    silent = silentCheck;
    // Silent wins over interactive, so (true, true) opens no window. A background check gets its
    // window only once a package has been found.
    if (silent || !interactive) {
        startQuery();
        return;
    }
    // A visible wizard is left alone and no new query starts; a hidden one is replaced, so the
    // user begins again at the first page.
    if (upgradeWizardWindow) {
        if (upgradeWizardWindow->isVisible())
            return;
        delete upgradeWizardWindow;
        upgradeWizardWindow = nullptr;
    }
    qDebug() << "UpgradeStrategy::checkUpgrade";
    wizardClosed = false;
    ensureWizard();
    // The window is shown at once and the query follows after the delay. If the user closes it in
    // between, the query still runs, but its signals no longer have a wizard to reach.
    QTimer::singleShot(g_queryDelayMs, this, &UpgradeStrategy::startQuery);
    upgradeWizardWindow->hideNextButton();
    upgradeWizardWindow->show();
}

void UpgradeStrategy::ensureWizard()
{
    if (upgradeWizardWindow)
        return;
    upgradeWizardWindow = new UpgradeWizard();
    // Changing the flags hides a widget, so this has to come before the caller's show().
    upgradeWizardWindow->setWindowFlags(upgradeWizardWindow->windowFlags() | Qt::WindowStaysOnTopHint);
    connect(this, &UpgradeStrategy::upgradeWizard, upgradeWizardWindow, &UpgradeWizard::onUpgradeData);
    connect(this, &UpgradeStrategy::setInformation, upgradeWizardWindow, &UpgradeWizard::setInformation);
    connect(upgradeWizardWindow, &UpgradeWizard::OnUpgradeWizardClosed, this, &UpgradeStrategy::OnUpgradeWizardClosed);
    upgradeWizardWindow->hideNextButton();
}

void UpgradeStrategy::OnUpgradeWizardClosed()
{
    qDebug() << "UpgradeStrategy::OnUpgradeWizardClosed" << "UpgradeWizard quit";
    wizardClosed = true;
    if (!upgradeWizardWindow)
        return;
    disconnect(this, nullptr, upgradeWizardWindow, nullptr);
    disconnect(upgradeWizardWindow, nullptr, this, nullptr);
    // The call comes from inside the window's own closeEvent(), which goes on to use the object,
    // so it may only be deleted later. The disconnects keep a late answer from reaching it until
    // then.
    upgradeWizardWindow->deleteLater();
    upgradeWizardWindow = nullptr;
}

void UpgradeStrategy::OnUpgradeStrategyFinished(QList<UpgradeInfo*> list, bool isVaild)
{
    // These pointers lead into the old batch, which may be freed by the assignment below.
    selected.clear();
    // This check's records replace the last one's; a wizard still showing those keeps them.
    batch = makeUpgradeBatch(list);
    qDebug() << "UpgradeStrategy::OnUpgradeStrategyFinished" << isVaild << list.size();
    // Stored for a failed query as well, so automatic checks wait a full period after a failure
    // too.
    VigilSettings::instance()->setLastCheckTime(QString::number(VigilClock::nowUtcSecs()));
    if (!isVaild) {
        emit setInformation(objectText("Version check failed, please check your network!"));
        return;
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const UpgradeInfo* a, const UpgradeInfo* b) { return a->versionCode < b->versionCode; });
    const int cur = GetIncrementalVersion();
    // Walks from the highest versionCode down. With cur 1203 and incremental packages 1204, 1205
    // and 1301, it skips 1301 (13 is not 12) and selects 1205, then 1204. A package of versionType
    // 1 replaces whatever was collected and ends the walk.
    for (int i = list.size() - 1; i >= 0; --i) {
        UpgradeInfo* info = list.at(i);
        if (info->versionType == 1) {
            selected = {info};
            break;
        }
        if (cur < info->versionCode && info->versionCode / 100 == cur / 100)
            selected.append(info);
    }
    if (selected.isEmpty()) {
        qDebug() << "UpgradeStrategy::OnUpgradeStrategyFinished" << "nothing newer";
        emit setInformation(objectText("You are the latest version and do not need to update!"));
        return;
    }
    *chosen = *selected.first();
    for (const UpgradeInfo* info : qAsConst(selected)) {
        if (info->versionType == 1)
            *chosen = *info;
    }
    // The loop compares only incremental packages with cur, so this is where a stand-alone one
    // that is not newer is turned away.
    if (cur >= chosen->versionCode) {
        qDebug() << "UpgradeStrategy::OnUpgradeStrategyFinished" << "chosen package is not newer" << chosen->versionCode;
        emit setInformation(objectText("You are the latest version and do not need to update!"));
        return;
    }
    // Independent of the route below: the file is written for silent, interactive and background
    // checks alike.
    if (chosen->upgradeType == 2)
        writeForceUpgradeConfig(forceUpgradeConfigPath(), selected);

    if (silent) {
        if (!silenceInstall) {
            silenceInstall = new SilenceInstall();
            connect(silenceInstall, &SilenceInstall::OnUpgradeAllDownloadFinished, this,
                    &UpgradeStrategy::OnUpgradeAllDownloadFinished);
        }
        // The installer gets bare pointers and works on after this call; this reference keeps its
        // records alive when the next check replaces batch.
        silentBatch = batch;
        silenceInstall->start(selected);
    } else if (interactive) {
        if (upgradeWizardWindow)
            upgradeWizardWindow->holdBatch(batch);
        emit upgradeWizard(selected);
    } else {
        ensureWizard();
        // The window takes its share of the batch before it is given pointers into it.
        upgradeWizardWindow->holdBatch(batch);
        upgradeWizardWindow->show();
        upgradeWizardWindow->onUpgradeData(selected);
    }
}
