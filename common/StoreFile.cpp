/*
 * Reads data files whole and replaces them through a temporary file. readObject builds on read and
 * hands text it cannot use to keepAside, which renames the file out of the way of a later write.
 * In write, QSaveFile leaves the old content in place until commit renames the finished file over
 * it.
 */
#include "StoreFile.h"

#include "CheckedWrite.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

StoreFile::Read StoreFile::read(const QString& path, QByteArray* data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "cannot open" << path;
        return Read::Missing;
    }
    *data = file.readAll();
    // An empty file counts as Missing, so readObject returns before parsing and does not keep it
    // aside.
    return data->isEmpty() ? Read::Missing : Read::Read;
}

StoreFile::Read StoreFile::readObject(const QString& path, QJsonObject* object)
{
    QByteArray data;
    if (read(path, &data) == Read::Missing)
        return Read::Missing;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        *object = doc.object();
        return Read::Read;
    }
    // Valid JSON with another top level, such as [1,2], has no parser error to report, hence the
    // second text.
    keepAside(path, error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object"));
    return Read::KeptAside;
}

QString StoreFile::keepAside(const QString& path, const QString& why)
{
    const QString aside =
        path + QStringLiteral(".unreadable-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    if (!QFile::rename(path, aside)) {
        qWarning() << "StoreFile: cannot move aside" << path;
        return QString();
    }
    qWarning() << "StoreFile:" << path << "is malformed (" << why << "), kept as" << aside;
    return aside;
}

bool StoreFile::write(const QString& path, const QByteArray& data, QString* error)
{
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The data folder may not exist yet on a first run.
    const QString folder = QFileInfo(path).absolutePath();
    // Rights are set only on a folder made here; the owner needs the execute bit to enter it.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, ownerOnly | QFileDevice::ExeOwner);
    QString why;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        why = QStringLiteral("cannot create: ") + file.errorString();
    } else {
        // Set before the first byte is written, so the content never sits in a file with looser
        // rights.
        file.setPermissions(ownerOnly);
        if (!checked_write::writeAll(file, data, &why))
            file.cancelWriting();
        else if (!file.commit())
            why = QStringLiteral("cannot replace: ") + file.errorString();
    }
    // An empty why is what counts as success, so a failing step has to leave a text in it.
    if (why.isEmpty())
        return true;
    qWarning() << "cannot write" << path << why;
    if (error)
        *error = why;
    return false;
}
