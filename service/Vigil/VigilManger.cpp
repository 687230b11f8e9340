/*
 * Starts and stops the update, log and usage services as one unit. checkForceUpgrade() stands
 * alone: it needs no registered service and may block in a modal wizard. init() configures the
 * update service, registers all three and initialises them with the key from VigilSettings.
 * start() and release() then walk the same list in registration order, so neither reaches a
 * service before init() has filled it.
 */
#include "VigilManger.h"

#include "Application.h"
#include "BugReport.h"
#include "CollectAgent.h"
#include "Config.h"
#include "ForceUpgradeConfig.h"
#include "ForceUpgradeWizard.h"
#include "Upgrade.h"
#include "VigilSettings.h"
#include "file_utils.h"
#include "paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Guards g_instance only; the service list and the flags below have no lock and rely on the single
// calling thread.
QMutex g_mutex;
QSharedPointer<VigilManger> g_instance;

QList<QSharedPointer<BaseService>> g_services;
QString g_appKey;
bool g_isDebug = false;
bool g_registered = false;
bool g_initialised = false;

// Compares the objects' addresses, so a service listed twice would still get init, start and stop
// once each.
void registerService(const QSharedPointer<BaseService>& service)
{
    for (const auto& listed : qAsConst(g_services)) {
        if (listed.data() == service.data())
            return;
    }
    g_services.append(service);
}

} // namespace

// The module's translations live in this library; a static library's resources need a nudge.
// (Outside the unnamed namespace: the macro declares the resource's global init function.)
static void initResources()
{
    // Both checkForceUpgrade() and init() come through here, and whichever runs first does the
    // registration.
    static bool done = false;
    if (!done) {
        done = true;
        Q_INIT_RESOURCE(vigil);
    }
}

QSharedPointer<VigilManger> VigilManger::instance()
{
    QMutexLocker lock(&g_mutex);
    if (!g_instance) {
        // The constructor is private, so the pointer is built from a plain new, with a deleter
        // that logs the end of the manager.
        g_instance = QSharedPointer<VigilManger>(new VigilManger(), [](VigilManger* manager) {
            qInfo() << "VigilManger::~VigilManger";
            delete manager;
        });
    }
    return g_instance;
}

// Reads the local package list and compares the running version with the last entry only. With 120
// running, a last entry of 120 gives false and 121 opens the wizard. A file that can't be opened
// leaves the text empty, and an empty list also gives false.
bool VigilManger::checkForceUpgrade()
{
    initResources();
    QFile file(forceUpgradeConfigPath());
    QString text;
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    QList<UpgradeInfo*> list;
    readPackageList(text, list);
    if (list.isEmpty())
        return false;
    // Declared before the wizard and so destroyed after it: the batch made from the list outlives
    // the window that shows those entries.
    const UpgradeBatch records = makeUpgradeBatch(list);
    if (GetIncrementalVersion() >= list.last()->versionCode)
        return false;
    ForceUpgradeWizard wizard;
    wizard.onUpgradeData(list);
    wizard.exec();
    return true;
}

void VigilManger::init()
{
    initResources();
    instance();
    const QString product = Application::GetProductName();
    QCoreApplication::setOrganizationName(product);
    QCoreApplication::setApplicationName(product);

    // The update service gets its settings before initServices() calls its init().
    const QSharedPointer<Upgrade> upgrade = Upgrade::instance();
    upgrade->setEnable(true);
    upgrade->setUpgradeCheckPeriod(10800);
    upgrade->setInitDelay(120);
    upgrade->setStorePath(QString());
    upgrade->setSilent(false);
    // The configured channel counts only when the app mode is not 0; otherwise channel 0 is used.
    const int channel = Config::getAppModeMode() != 0 ? Config::getAppModeChannelCode() : 0;
    upgrade->setChannelCode(channel);
    qInfo() << "VigilManger::init" << channel;

    initServices(VigilSettings::instance()->appKey(), true);

    const QSharedPointer<CollectAgent> collector = CollectAgent::instance();
    collector->setCefVersion(collector->machine()->engineVersion().toStdString());
}

// Works once per process: later calls return at the first test, whatever key they bring. An empty
// key stops after registration, so no service gets its init().
void VigilManger::initServices(const QString& appKey, bool isDebug)
{
    if (g_registered)
        return;
    g_registered = true;
    VigilSettings::instance();
    registerService(Upgrade::instance());
    registerService(BugReport::instance());
    registerService(CollectAgent::instance());
    g_appKey = appKey;
    g_isDebug = isDebug;
    if (appKey.isEmpty()) {
        qDebug() << "init arg 'AppID' should not be empty!";
        return;
    }
    g_initialised = true;
    if (isDebug) {
        qDebug().noquote() << "Vigil debug模式开启，请在发布时把isDebug关闭 -- Running in debug model for 'isDebug' is enabled. Please disable it when you release.";
        qDebug().noquote() << QString(92, QLatin1Char('-'));
        qDebug().noquote() << "Vigil debug模式将有以下行为特性 -- The following list shows the behaviour of debug model: ";
        qDebug().noquote() << "[1] 输出详细的Vigil SDK的Log -- More detailed log of Vigil SDK will be output to logcat;";
        qDebug().noquote() << "[2] 每一条Crash都会被立即上报 -- Every crash caught by Vigil will be uploaded immediately.";
        qDebug().noquote() << "[3] 自定义日志将会在输出文件中输出 -- Custom log will be output to log file.";
        qDebug().noquote() << QString(93, QLatin1Char('-'));
    }
    qDebug().noquote() << QStringLiteral("[init] Vigil version: v%1").arg(QLatin1String(kVersion));
    qDebug().noquote() << "[init] Vigil start initializing...";
    qDebug().noquote() << "[param] Set APP ID:";
    // The collector receives the key before the loop below initialises it along with the others.
    CollectAgent::instance()->setAppKey(appKey);
    for (const auto& service : qAsConst(g_services))
        service->init(isDebug);
    qDebug().noquote() << "[init] Vigil initialization finished.";
}

void VigilManger::setAutoCheckUpgrade()
{
    Upgrade::instance()->setAutoCheck(Config::getCheckUpgrade());
}

void VigilManger::start()
{
    for (const auto& service : qAsConst(g_services))
        service->start();
}

void VigilManger::checkUpgrade()
{
    Upgrade::instance()->checkNow(true, false);
}

// Stops the services before taking the lock: the mutex is not recursive, so a service calling
// instance() from its stop() would otherwise block for good. The manager itself is deleted once
// the last shared pointer to it is gone.
void VigilManger::release()
{
    for (const auto& service : qAsConst(g_services))
        service->stop();
    QMutexLocker lock(&g_mutex);
    g_instance.reset();
}

void VigilManger::resetForTesting()
{
    g_services.clear();
    g_appKey.clear();
    g_isDebug = false;
    g_registered = false;
    g_initialised = false;
}
