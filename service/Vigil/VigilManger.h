#pragma once
// The one door of the update and usage-report module: the browser calls it at start-up (forced
// upgrade, set-up, late start), for "Update" and at quit. It drives the three services (update,
// log writer, usage reporter) in that order through their init, start and stop. GUI thread.

#include <QSharedPointer>
#include <QString>

class VigilManger {
public:
    static QSharedPointer<VigilManger> instance();

    // True when the forced-upgrade window was shown (the browser then ends).
    static bool checkForceUpgrade();
    static void init();
    static void setAutoCheckUpgrade();
    static void start();
    static void checkUpgrade();
    static void release();

    static constexpr const char* kVersion = "1.0.0";

    // Test hook: forgets the services registered and the one-time set-up.
    static void resetForTesting();

private:
    VigilManger() = default;
    static void initServices(const QString& appKey, bool isDebug);
};
