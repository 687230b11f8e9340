#pragma once
// Log-in auto-start entries: XDG autostart desktop files in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart). Stateless; safe on any thread.

#include <QString>

namespace kv {

class AutoStart
{
public:
    struct Entry {
        QString filePath; // the .desktop file
        QString name;     // Name=
        QString program;  // the program Exec= starts
        QString kind;     // what created the entry (X-Korvanta-Kind=), "" for foreign entries
    };

    static QString folder();
    // The entry file for an entry id ("<folder>/<id>.desktop").
    static QString entryPath(const QString& id);
    // Reads an entry; false when the file is missing or is no desktop entry.
    static bool read(const QString& filePath, Entry* entry);
    // Writes (or replaces) an entry file atomically; false on failure.
    static bool write(const QString& filePath, const QString& name, const QString& program, const QString& kind);

    // Exec= quoting of one program path, and its inverse (the first word of an Exec= line).
    static QString quoteExec(const QString& program);
    static QString programOfExec(const QString& exec);
};

} // namespace kv
