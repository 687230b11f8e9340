#pragma once
// What the plugin manager knows of plugins it never loads: the metadata a plugin library carries,
// the helper service's in-use flags from its registry file, the data folder that file lives in, and
// the key a plugin built for this host carries. Stateless; any thread except for icons, which need
// the GUI thread.

#include "PluginInfo.h"

#include <QByteArray>
#include <QMap>
#include <QString>

class QPluginLoader;

// How the plugin list is shown in place of the rows (none yet, busy, empty, timed out, rows).
enum PluginListStatus {
    PluginListStatus_None = 0,
    PluginListStatus_Loading = 1,
    PluginListStatus_Empty = 2,
    PluginListStatus_TimedOut = 3,
    PluginListStatus_Shown = 4,
};

namespace PluginReaders {

// The application data folder, ending in "/": the writable data location cut before the first
// occurrence of the application name, followed by the name.
QString appDataFolder();
QString appDataFolderFor(const QString& location, const QString& applicationName);
// The service's registry file as the browser names it.
QString registryPath();

// Fills map (IID -> in use) from the registry file; a missing, empty or malformed file leaves it as it was.
void readUsedStates(const QString& registryFile, QMap<QString, bool>& map);
// Fills info from the loader's metadata without loading the library.
void readMetaData(QPluginLoader* loader, PluginInfo& info);
QByteArray pluginKeyDigest(const QByteArray& iid, const QByteArray& className);
// True when the plugin carries the key of its own IID and class name.
bool isGenuine(const PluginInfo& info);

// -1, 0, 1 as a is lower, equal or higher than b: numerically part by part when both are dotted
// numbers ("1.10" above "1.9"), as text otherwise.
int compareVersions(const QString& a, const QString& b);

} // namespace PluginReaders
