#pragma once
// URL-scheme and MIME-type handlers of the desktop: the applications registered for a MIME type
// ("x-scheme-handler/<scheme>" for a scheme) in the mimeapps.list files and the installed desktop
// files (XDG data and config folders).
// Stateless; reads the files on every call.

#include <QString>
#include <QStringList>

namespace kv {

class SchemeHandlers
{
public:
    // Desktop-file id of the scheme's handler (the default one when set), "" when there is none.
    static QString handler(const QString& scheme);
    // The same for a MIME type ("text/html", "x-scheme-handler/http").
    static QString mimeHandler(const QString& mimeType);
    // Only the default set for a MIME type in the mimeapps.list files, "" when none is set.
    static QString mimeDefault(const QString& mimeType);
    // The Name= of an installed desktop file, "" when it is missing.
    static QString applicationName(const QString& desktopId);
    // Full path of an installed desktop file, "" when it is missing.
    static QString desktopFilePath(const QString& desktopId);
    // The mimeapps.list files in the order they are consulted.
    static QStringList mimeAppsFiles();
};

} // namespace kv
