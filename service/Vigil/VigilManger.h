#pragma once
// The update and usage-report services. Least body until those services land: no forced upgrade,
// no service registered. Main thread.

class VigilManger {
public:
    // True when a forced upgrade was shown and took over; never here.
    static bool checkForceUpgrade();
    static void init();
    static void setAutoCheckUpgrade();
    static void start();
    static void checkUpgrade();
    static void release();
};
