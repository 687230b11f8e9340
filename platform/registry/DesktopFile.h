#pragma once
// Minimal reader and writer helpers for XDG desktop-entry style files (desktop files,
// mimeapps.list): groups of "key=value" lines, values with the string escapes \s \n \t \r \\.

#include <QHash>
#include <QString>
#include <QStringList>

namespace kv {
namespace desktopfile {

using Group = QHash<QString, QString>; // raw (still escaped) values by key
using Groups = QHash<QString, Group>;

// Parses the file; false when it cannot be read.
bool parse(const QString& path, Groups* groups);
QString unescape(const QString& value);
QString escape(const QString& value);
// A ";"-separated list value, unescaped, empty items dropped.
QStringList list(const QString& value);

} // namespace desktopfile
} // namespace kv
