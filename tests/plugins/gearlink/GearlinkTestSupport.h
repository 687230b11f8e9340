#pragma once
// Shared set-up of the devices plugin's tests: a private program folder with devices/ and
// download/, the registry emptied, and the equipment service pointed at a local server.

#include "Config.h"
#include "DeviceManage.h"
#include "file_utils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace gearlinktest {

// Makes a fresh program folder the plugin's, for the life of the object.
class ProgramFolder {
public:
    ProgramFolder()
    {
        file_utils::setAppDirForTesting(dir.path());
        Config::resetForTesting();
        DeviceManage::resetForTesting();
    }
    ~ProgramFolder()
    {
        DeviceManage::resetForTesting();
        Config::resetForTesting();
        file_utils::setAppDirForTesting(QString());
    }
    QString path(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? dir.path() : dir.path() + QLatin1Char('/') + relative;
    }
    // Copies file to relative (folders made), keeping its mode.
    bool place(const QString& file, const QString& relative) const
    {
        const QString target = path(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        return QFile::copy(file, target);
    }
    bool write(const QString& relative, const QByteArray& data) const
    {
        const QString target = path(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
    }
    QByteArray read(const QString& relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

} // namespace gearlinktest
