#pragma once
// Facts about the running program (its version table), the desktop's URL-scheme handlers,
// opening URLs, auto-start at log-in, keeping a window on top, standard folders and the screen's
// scale factor. Stateless; the window functions run on the GUI thread.

#include <QString>
#include <qwindowdefs.h> // WId

#include <string>

namespace Application {

// A text of the version table of filePath (the running program when filePath is empty) for key:
// "ProductName", "ProductCHName", "FileDescription", "LegalCopyright", "ProductVersion",
// "FileVersion". "" when unknown.
QString GetVersionInfoString(const QString& filePath, const QString& key);
QString GetProductName();
QString GetProductCHName();
QString GetFileDescription();
QString GetLegalCopyright();
QString GetFileVersion();
// ProductVersion as a decimal number, 0 when empty or not a number.
int GetProductVersion();

// Whether the desktop knows a handler for the URL's scheme.
bool IsSchemeRegistered(std::string url);
// The display name of the scheme's handler; the scheme itself when there is none.
std::string GetSchemeAppName(std::string url);
// Hands the URL to the desktop; false for an empty URL or when the desktop refuses it.
bool OpenExternalUrl(std::string url);

// Auto-start at log-in. registryPath names a Run key; the entry is the user's autostart entry
// named after appPath's base name.
void SetAutoRunRegValue(const QString& registryPath, const QString& appPath, bool enable);
// SetAutoRunRegValue for the Run key and its WOW6432Node twin.
void SetAppAutoRunInReg(const QString& appPath, bool enable);
// Auto-start through a shortcut called linkName in the user's start-up folder.
void SetAppAutoRunInLnk(const QString& appPath, const QString& linkName, bool enable);

// Keeps one of this program's top-level windows above the others (and activates it), or stops.
void SetWindowTopMost(WId window, const bool& topMost);

std::string GetWritableAppDataLocation();
std::string GetGenericCacheLocation();
std::string GetTempLocation();

// Logical dots per inch of the window's screen (the primary screen when window is 0) / 96.
float GetDpiScale(WId window);

} // namespace Application
