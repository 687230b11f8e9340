#pragma once
// Writes that never leave a file short: every write, the flush and the final size are checked
// before a save file is committed, so a full disk or a failing device keeps the old file whole.
// QSaveFile alone is not enough: it buffers, and an error that only shows when the buffer is
// flushed at commit time does not stop the rename. Stateless; any thread.

#include <QByteArray>
#include <QString>

class QFileDevice;

namespace checked_write {

// Writes data to a freshly opened file device (a QSaveFile, usually) and flushes it; true only
// when every byte reached the file. The caller commits or cancels.
bool writeAll(QFileDevice &file, const QByteArray &data, QString *error = nullptr);

// Replaces path with data in one step: the old file stays as it was unless the new one is
// complete. True on success; error (when given) says why not.
bool writeFile(const QString &path, const QByteArray &data, QString *error = nullptr);

} // namespace checked_write
