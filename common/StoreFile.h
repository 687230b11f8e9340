#pragma once
// The file rule every store shares (history, favicon index, zoom, downloads, bookmarks, passwords,
// the input history and the settings files): a file is read whole; one that cannot be used is kept
// aside as "<name>.unreadable-<time>" and never written over, so what it holds can still be
// recovered; a write replaces the file only once the new one is whole (every byte, the flush and
// the size checked), owner-only, in a data folder made owner-only when it is new. Stateless; any
// thread.

#include <QByteArray>
#include <QString>

class QJsonObject;

class StoreFile {
public:
    enum class Read { Read, Missing, KeptAside };

    // The bytes of path; Missing when it is absent, cannot be opened or is empty.
    static Read read(const QString& path, QByteArray* data);
    // The JSON object in path. A non-empty file that does not parse, or whose top level is not an
    // object, is kept aside so that the next write does not replace it.
    static Read readObject(const QString& path, QJsonObject* object);
    // Renames path to "<path>.unreadable-<time>"; the new name, or "" when that failed. Logged.
    static QString keepAside(const QString& path, const QString& why);
    // Replaces path with data (see above); false, logged and with the reason in error, when the
    // old file had to stay.
    static bool write(const QString& path, const QByteArray& data, QString* error = nullptr);
};
