#pragma once
// The update and report module's own settings file, <data folder>/config/vigil.ini (last check,
// last log upload, start-up check, package folder, skipped version, report key), and the four
// endpoint addresses built on the service bases of service.ini. One instance per process,
// created on first use; used from the GUI thread.

#include "SettingsHelper.h"

#include <QSharedPointer>
#include <QString>

class VigilSettings {
public:
    static VigilSettings* instance();

    QString lastRunCheckTime() const;
    void setLastRunCheckTime(const QString& value);
    QString firstCheck() const;
    void setFirstCheck(const QString& value);
    QString lastCheckTime() const;
    void setLastCheckTime(const QString& value);
    QString storePath() const;
    void setSkipVersion(const QString& value);
    // report/appKey, or the built-in default key when it is absent (not written back).
    QString appKey() const;

    static QString reportUrl();
    static QString reportLogFileUrl();
    static QString packageInfoUrl();
    static QString downloadPackageUrl();

    // Where an unconfigured install would send everything: a reserved name nobody answers.
    static const char* const kDefaultServiceBase;
    static const char* const kDefaultAppKey;

    // Test hook: forgets the instance, so the next use opens the file afresh.
    static void resetForTesting();

private:
    VigilSettings();

    QSharedPointer<SettingsHelper> settings;
};
