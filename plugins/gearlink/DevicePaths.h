#pragma once
// Where the devices plugin keeps its files, and the rules that keep names from pages and from the
// equipment service inside those folders.
//
// Threads: any (stateless).

#include <QString>

namespace device_paths {

// "<program folder>/devices" and "<program folder>/download" (created when missing).
QString devicesFolder();
QString downloadFolder();
// A record file beside the program ("peripheral_data.json", ...).
QString recordFile(const QString& fileName);

// The shared-library file of a business-library name: "X.dll" and a bare "X" become "libX.so";
// a name already ending in ".so" stays. Only the last path part changes.
QString libraryFileName(const QString& name);

// A single path part: not empty, not "." or "..", no "/", "\" or ":".
bool isPlainPart(const QString& part);
// folder + "/" + relative, cleaned and absolute, when it stays inside folder (links that lead out
// are followed and refused); empty otherwise.
QString inside(const QString& folder, const QString& relative);

} // namespace device_paths
