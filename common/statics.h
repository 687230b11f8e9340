#pragma once
// Process-wide constants shared by every program of the product. They are built before main()
// runs and never change afterwards.

#include <QString>
#include <QStringList>

#include <map>
#include <string>

// The product's name: the settings files and the product's folders are named after it.
extern const QString kProductName;

// Page zoom steps, ascending by factor, with the label the chrome shows for each (26 entries,
// 0.3 "30%" .. 5.0 "500%"; position 7 is 1.0 "100%").
extern const std::map<double, std::string> kZoomFactorTable;

// Entries the IE white list falls back to when its own file cannot be read.
extern const QStringList kIeWhiteListDefaults;

// The semaphores of the shared-memory device link ("lockAns_" count 0, "lockAsk_" 1,
// "lockRespone_" 0), created before main() runs and held until the process ends by a program that
// calls this function. True when all three are open.
// The browser does not call it: the helper service's end of the link (CallChannel::serve) removes
// whatever semaphores of these names it finds and creates them anew with these counts each time it
// starts, so a copy the browser held would neither fix the counts nor outlive a service restart
// under the names the render processes open.
bool deviceLinkSemaphoresHeld();
