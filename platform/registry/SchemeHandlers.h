#pragma once
// URL-scheme handlers of the desktop: the applications registered for "x-scheme-handler/<scheme>"
// in the mimeapps.list files and the installed desktop files (XDG data and config folders).
// Stateless; reads the files on every call.

#include <QString>
#include <QStringList>

namespace kv {

class SchemeHandlers
{
public:
    // Desktop-file id of the scheme's handler (the default one when set), "" when there is none.
    static QString handler(const QString& scheme);
    // The Name= of an installed desktop file, "" when it is missing.
    static QString applicationName(const QString& desktopId);
    // Full path of an installed desktop file, "" when it is missing.
    static QString desktopFilePath(const QString& desktopId);
    // The mimeapps.list files in the order they are consulted.
    static QStringList mimeAppsFiles();
};

} // namespace kv
