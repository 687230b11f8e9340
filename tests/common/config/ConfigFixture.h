#pragma once
// Helpers shared by the settings-store tests. Each test program runs in its own private home
// (the working directory); the program folder is moved into it so tests running side by side
// never share Config/AppMode.ini.

#include "Config.h"
#include "file_utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

namespace fixture {

// The stand-in program folder of this test run.
inline QString programDir()
{
    return QDir::currentPath() + QStringLiteral("/program");
}

// The product's settings folder, reached from every program of the product.
inline QString productConfigDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Korvanta/config");
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &data)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    // QSettings keeps the parsed copy of a file it wrote and reads it again only when its size or
    // its modification time (to the millisecond) changed: a rewrite of the same size in the same
    // millisecond would go unseen.
    const QDateTime before = QFileInfo(path).lastModified();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size() || !f.flush())
        return false;
    if (before.isValid() && QFileInfo(path).lastModified() == before)
        return f.setFileTime(before.addMSecs(1), QFileDevice::FileModificationTime);
    return true;
}

// Drops the store and every file it uses, so the next Config::instance() is a first start.
// Runs only inside the private home that the test runner sets up: it deletes the product's
// per-user folders.
inline void freshStart()
{
    if (!qEnvironmentVariable("HOME").contains(QLatin1String("/test-home/"))
        || QDir::currentPath() != QDir(qEnvironmentVariable("HOME")).absolutePath())
        qFatal("settings tests delete per-user files: run them through ctest (private test home)");
    Config::resetForTesting();
    QDir(programDir()).removeRecursively();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir(data + QStringLiteral("/Korvanta")).removeRecursively();
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    QDir().mkpath(programDir());
    file_utils::setAppDirForTesting(programDir());
}

} // namespace fixture
