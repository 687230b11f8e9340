#pragma once
// The user's shell folders: the local application data folder (the XDG configuration folder here)
// with the sub-path of Chrome's default profile in it, and the Favorites folder, which Linux does
// not have. Paths set with the setters replace what the system gives (tests). Any thread.
#include <QString>

namespace shellfolders {

// The user's local application data folder; empty when it cannot be named.
QString localAppDataPath();
// Where Chrome keeps its default profile, relative to localAppDataPath().
QString chromeProfileSubPath();
// The Favorites folder of the user; empty on Linux.
QString favoritesPath();

// An empty path returns to the system's answer.
void setLocalAppDataPath(const QString& path);
// Names a Favorites folder (tests); an empty path returns to having none.
void setFavoritesPath(const QString& path);

} // namespace shellfolders
