#pragma once
// The desktop's side of PlatformIntegration. Installed = the installer's uninstall entry in the
// machine store names this program's folder; registered = the desktop file korvanta.desktop in an
// XDG applications folder starts this program; default = the http scheme and HTML files open
// with that file. Making it the default goes through xdg-settings. Main thread.

#include "PlatformIntegration.h"

class WindowPlatformIntegration : public PlatformIntegration {
    Q_OBJECT
public:
    explicit WindowPlatformIntegration(QObject* parent = nullptr);
    ~WindowPlatformIntegration() override;

    void initialize() override {}
    QString platformName() override { return QStringLiteral("linux"); }
    bool canSetAsDefault() override;
    bool isDefaultBrowser() override;
    bool setAsDefaultBrowser() override;
    bool getInstallInfo(QString& location, QString& version) override;

    static const char kUninstallKey[];
    static const char kDesktopId[];

    const QString app_name;
    const QString html_prog_id;
    const QString url_prog_id;
};
