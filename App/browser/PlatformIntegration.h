#pragma once
// What the settings page asks of the desktop: whether this copy is the installed and registered
// browser, whether it is the default browser, and making it the default. Main thread.

#include <QObject>
#include <QString>

class PlatformIntegration : public QObject {
    Q_OBJECT
public:
    explicit PlatformIntegration(QObject* parent = nullptr) : QObject(parent) {}
    ~PlatformIntegration() override = default;

    virtual void initialize() = 0;
    virtual QString platformName() { return QString(); }
    virtual bool canSetAsDefault() { return false; }
    virtual bool isDefaultBrowser() { return false; }
    virtual bool setAsDefaultBrowser() = 0;
    virtual bool getInstallInfo(QString& location, QString& version) = 0;
};

// Made by the application object.
extern PlatformIntegration* gPlatformIntegration;
