#pragma once
// Folder rules of the product and a few small helpers every program uses. None of these
// functions keeps state between calls; each result is computed afresh.
//
// Folders (per user):
//   data      ~/.local/share/<program>  (Qt's AppDataLocation with its organisation/application
//                                        folders cut away), so "<data>/../Korvanta" is the product's
//                                        folder from every program of the product
//   cache     ~/.cache/<program>
//   temporary <tmp>/korvanta-<uid>/<program>, the first level private to the user (0700, never a link)
//   upgrade   <tmp>/korvanta-<uid>/upgrade, private to the update service
// Paths are returned in UTF-8 with "/" between the parts these functions add, except GetLogPath,
// which uses QDir::separator().

#include <QString>

#include <string>

// Data folder of the product or component called name; of the running program when name is empty.
std::string GetAppDataPathByName(std::string name);
// GetAppDataPathByName with an empty name.
std::string GetAppDataPath();
// The running program's folder under the per-user cache location.
std::string GetCachePath();
// The running program's folder under the user's private temporary folder.
std::string GetAppTempPath();
// The update service's private folder, <tmp>/korvanta-<uid>/upgrade (0700, created on demand):
// packages are stored there. It lies outside the product's temporary folder, so no site's folder and
// nothing the resources server serves is ever the same folder.
std::string GetUpgradePath();
// GetUpgradePath() + "/unpacked": where update packages are unpacked. Nothing below it is created.
std::string GetUnpackedPath();
// The product's temporary folder, ending in "/", created on demand.
std::string GetProductTempPath();
// fileName inside a per-host sub-folder of the product's temporary folder (created on demand).
// Returns "" when the host or fileName would lead out of that folder.
std::string GetHostFilePath(const QString& url, const QString& fileName);
// The log folder ("<data folder of name>/logs/", plus "<program>/" when name is not empty),
// created on demand.
QString GetLogPath(const QString& name);
// Build number: the version table's ProductVersion, raised by up to nine by the file
// "IncrementalVersion" in the program folder.
int GetIncrementalVersion();
// Processor name, "" when unknown.
QString GetCpuName();
// 1 on Windows XP, 2 otherwise (always 2 here).
int GetOsVersionCode();
// Whether the URL uses a scheme the browser handles itself.
bool IsBrowserScheme(const std::string& url);
// Standard Base64 of len bytes of src into dest, zero-terminated; returns the characters written
// (without the zero). dest must hold 4 * ceil(len / 3) + 1 bytes.
int Base64Encode(char* dest, const char* src, unsigned len);
