/*
 * Opens the module's ini file once and serves its values through thin getters and setters, each
 * bound to a fixed section and key. Nothing is cached here, so each getter asks the settings
 * helper again. The endpoint addresses are static and don't touch this file: they join a base from
 * Config to a fixed path.
 */
#include "VigilSettings.h"

#include "Config.h"
#include "paths.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

const char* const VigilSettings::kDefaultServiceBase = "https://services.korvanta.invalid";
const char* const VigilSettings::kDefaultAppKey = "e731ef61b0e8d0100c5fb80698a67c60";

namespace {

// Covers the creation and reset of the instance, not the reads and writes made through it.
QMutex g_mutex;
std::unique_ptr<VigilSettings> g_instance;

const QString kReport = QStringLiteral("report");
const QString kUpgrade = QStringLiteral("upgrade");

// The paths appended to the result begin with a slash, so a configured base should end without
// one.
QString base(const QString& configured)
{
    return configured.isEmpty() ? QString::fromLatin1(VigilSettings::kDefaultServiceBase) : configured;
}

} // namespace

VigilSettings* VigilSettings::instance()
{
    QMutexLocker lock(&g_mutex);
    if (!g_instance)
        g_instance.reset(new VigilSettings());
    return g_instance.get();
}

// Deletes the object, so a pointer obtained from instance() earlier must not be used afterwards.
void VigilSettings::resetForTesting()
{
    QMutexLocker lock(&g_mutex);
    g_instance.reset();
}

VigilSettings::VigilSettings() : settings(new SettingsHelper())
{
    const QString sep = QDir::separator();
    const QString path = QString::fromStdString(GetAppDataPath()) + sep + QStringLiteral("config") + sep
                         + QStringLiteral("vigil") + QStringLiteral(".ini");
    // The folder has to exist before the file is opened in it, and the check for an unparsable
    // file has to come before open() reads it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    SettingsHelper::keepAsideIfUnparsable(path);
    settings->open(path);
    // Stamped only when absent, so a version already in the file is kept.
    if (!settings->contains(QString(), QStringLiteral("version")))
        settings->setValue(QString(), QStringLiteral("version"), QStringLiteral("1.0.1"));
}

QString VigilSettings::lastRunCheckTime() const { return settings->getString(kReport, QStringLiteral("lastRunCheckTime")); }
void VigilSettings::setLastRunCheckTime(const QString& value) { settings->setValue(kReport, QStringLiteral("lastRunCheckTime"), value); }
QString VigilSettings::firstCheck() const { return settings->getString(kUpgrade, QStringLiteral("firstCheck")); }
void VigilSettings::setFirstCheck(const QString& value) { settings->setValue(kUpgrade, QStringLiteral("firstCheck"), value); }
QString VigilSettings::lastCheckTime() const { return settings->getString(kUpgrade, QStringLiteral("lastCheckTime")); }
void VigilSettings::setLastCheckTime(const QString& value) { settings->setValue(kUpgrade, QStringLiteral("lastCheckTime"), value); }
QString VigilSettings::storePath() const { return settings->getString(kUpgrade, QStringLiteral("storePath")); }
void VigilSettings::setSkipVersion(const QString& value) { settings->setValue(kUpgrade, QStringLiteral("skipVersion"), value); }

// Tests for presence, not content: a key stored as empty is returned empty, and
// VigilManger::initServices() then stops before initialising the services.
QString VigilSettings::appKey() const
{
    if (!settings->contains(kReport, QStringLiteral("appKey")))
        return QString::fromLatin1(kDefaultAppKey);
    return settings->getString(kReport, QStringLiteral("appKey"));
}

QString VigilSettings::reportUrl() { return base(Config::getCollectServiceUrl()) + QStringLiteral("/brisvale/report"); }
QString VigilSettings::reportLogFileUrl() { return base(Config::getCollectServiceUrl()) + QStringLiteral("/brisvale/reportLogFile"); }
QString VigilSettings::packageInfoUrl()
{
    return base(Config::getUpgradeServiceUrl()) + QStringLiteral("/korvanta/packageVersionMgRestService/getPackageInfo");
}
QString VigilSettings::downloadPackageUrl()
{
    return base(Config::getUpgradeServiceUrl()) + QStringLiteral("/korvanta/packageVersionMgRestService/downloadPackage");
}
