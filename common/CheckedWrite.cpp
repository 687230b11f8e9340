/*
 * Puts a byte array on disk so that a partial result is reported rather than kept: writeFile opens
 * a save file, hands it to writeAll for the checks, and only then lets commit swap it in.
 */
#include "CheckedWrite.h"

#include <QFileDevice>
#include <QSaveFile>

namespace checked_write {

bool writeAll(QFileDevice &file, const QByteArray &data, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why + QStringLiteral(": ") + file.errorString();
        return false;
    };
    if (file.write(data) != data.size())
        return fail(QStringLiteral("write failed"));
    // A buffered device reports a full disk only here.
    if (!file.flush())
        return fail(QStringLiteral("flush failed"));
    // Holds only for a device that was empty when opened; bytes already in it would count as a
    // mismatch.
    if (file.size() != data.size())
        return fail(QStringLiteral("short file (%1 of %2 bytes)").arg(file.size()).arg(data.size()));
    return true;
}

bool writeFile(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot create: ") + out.errorString();
        return false;
    }
    if (!writeAll(out, data, error)) {
        // With the write cancelled, the temporary file goes when out is destroyed.
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        if (error)
            *error = QStringLiteral("cannot replace: ") + out.errorString();
        return false;
    }
    return true;
}

} // namespace checked_write
