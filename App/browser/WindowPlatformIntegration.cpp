/*
 * Answers whether this program is installed, registered and the desktop's default browser, and
 * asks xdg-settings to make it so. The checks build on one another: setting the default first
 * requires canSetAsDefault(), and its result is read back through isDefaultBrowser() instead of
 * being taken from the tool. No answer is cached, so each call reads the machine store, the
 * desktop file or the MIME defaults anew.
 */
#include "WindowPlatformIntegration.h"

#include "AutoStart.h"
#include "DesktopFile.h"
#include "Registry.h"
#include "SchemeHandlers.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

// Set by the ZNApplication constructor and cleared in its destructor, so it is null outside that
// object's lifetime.
PlatformIntegration* gPlatformIntegration = nullptr;

const char WindowPlatformIntegration::kUninstallKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5C3B9E60-71FA-4D2E-9B07-3E6A1C58F924}_is1";
const char WindowPlatformIntegration::kDesktopId[] = "korvanta.desktop";

namespace {
const int kSettingsToolWaitMs = 30000;
}

WindowPlatformIntegration::WindowPlatformIntegration(QObject* parent)
    : PlatformIntegration(parent), app_name(QStringLiteral("Korvanta")), html_prog_id(QStringLiteral("KorvantaHTML")),
      url_prog_id(QStringLiteral("KorvantaURL"))
{
}

WindowPlatformIntegration::~WindowPlatformIntegration()
{
    qInfo() << "WindowPlatformIntegration::~WindowPlatformIntegration";
}

bool WindowPlatformIntegration::canSetAsDefault()
{
    const kv::Registry machine(kv::Registry::Machine);
    const QString key = QLatin1String(kUninstallKey);
    if (!machine.contains(key, QStringLiteral("UninstallString")) ||
        !machine.contains(key, QStringLiteral("Inno Setup: App Path")))
        return false;
    const QString appPath = machine.value(key, QStringLiteral("Inno Setup: App Path")).toString();
    // Compared as QDir objects, so a different spelling of the same folder, such as a trailing
    // slash, does not count as another installation.
    if (appPath.isEmpty() ||
        QDir(QFileInfo(appPath).absoluteFilePath()) != QDir(QCoreApplication::applicationDirPath()))
        return false;

    // Registered: our desktop file, starting this very program.
    const QString desktopFile = kv::SchemeHandlers::desktopFilePath(QLatin1String(kDesktopId));
    kv::desktopfile::Groups groups;
    if (desktopFile.isEmpty() || !kv::desktopfile::parse(desktopFile, &groups))
        return false;
    const QString exec = groups.value(QStringLiteral("Desktop Entry")).value(QStringLiteral("Exec"));
    const QString program = kv::AutoStart::programOfExec(exec);
    // Canonical paths resolve symbolic links, so an Exec line that starts the program through a
    // link still matches.
    return !program.isEmpty() &&
           QFileInfo(program).canonicalFilePath() == QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

bool WindowPlatformIntegration::isDefaultBrowser()
{
    const QString ours = QLatin1String(kDesktopId);
    // Both must name our desktop file: a desktop that opens web addresses with us but HTML files
    // with another program does not count.
    return kv::SchemeHandlers::mimeDefault(QStringLiteral("x-scheme-handler/http")) == ours &&
           kv::SchemeHandlers::mimeDefault(QStringLiteral("text/html")) == ours;
}

bool WindowPlatformIntegration::setAsDefaultBrowser()
{
    if (!canSetAsDefault())
        return false;
    QProcess tool;
    tool.start(QStringLiteral("xdg-settings"),
               {QStringLiteral("set"), QStringLiteral("default-web-browser"), QLatin1String(kDesktopId)});
    // Blocks the caller for up to 30 seconds. A tool that cannot be started, runs too long,
    // crashes or returns a non-zero code only leads to a warning; the answer comes from the check
    // below.
    if (!tool.waitForFinished(kSettingsToolWaitMs) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        qWarning() << "WindowPlatformIntegration::setAsDefaultBrowser" << "xdg-settings failed" << tool.exitCode()
                   << tool.readAllStandardError().trimmed();
    // Whatever the tool said: we are the default only when the desktop now reads so.
    return isDefaultBrowser();
}

bool WindowPlatformIntegration::getInstallInfo(QString& location, QString& version)
{
    const kv::Registry machine(kv::Registry::Machine);
    const QString key = QLatin1String(kUninstallKey);
    const QString installLocation = machine.value(key, QStringLiteral("InstallLocation")).toString();
    const QString displayVersion = machine.value(key, QStringLiteral("DisplayVersion")).toString();
    // Both output arguments stay untouched when false is returned. A missing version is no
    // failure: the version is then handed back empty.
    if (installLocation.isEmpty())
        return false;
    location = installLocation;
    version = displayVersion;
    return true;
}
