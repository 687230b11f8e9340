#pragma once
// Confinement of page-given paths to a sandbox folder.

#include <QString>

namespace sandbox_path {

// Joins |path| (as a page gave it, "\" read as "/") to |folder| and answers, in |resolved|, the
// cleaned result when it stays inside |folder| (the folder itself included) once "." and ".."
// are folded and links are followed; false when it leads out or |folder| is empty.
bool resolve(const QString &folder, const QString &path, QString *resolved);

// A path whose second character is ":" (taken as it is by the few functions that accept one).
bool isDrivePath(const QString &path);

} // namespace sandbox_path
