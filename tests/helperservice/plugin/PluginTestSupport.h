/*
 * Gives tests their input files and a way to look at results: it copies built test plugins into a
 * folder the test owns, writes and reads files there, and gathers events that may arrive on other
 * threads. ReadArray loads a registry, and Ids and ObjectWithId then pick from it by the "id"
 * field; a file that cannot be read gives an empty result, not an error. EventCollector keeps two
 * parallel lists under one mutex.
 */
#pragma once

// Small helpers shared by the plugin host's tests: plugin folders made from the test plugins, the
// registry as JSON, and a thread-safe collector of call-back events.

#include "CallbackEvent.h"
#include "PluginLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QThread>

namespace testsupport {

constexpr const char kEchoIid[] = "Korvanta.Test.EchoInterface";
constexpr const char kDevicesIid[] = "Korvanta.Test.DevicesInterface";
constexpr const char kBadKeyIid[] = "Korvanta.Test.BadKeyInterface";
constexpr const char kLaterIid[] = "Korvanta.Test.LaterInterface";
constexpr const char kNoInterfaceIid[] = "Korvanta.Test.NoInterface";

// KV_TEST_PLUGINS has to be a string literal, since it is joined to the slash at compile time.
inline QString BuiltPlugin(const QString& targetName, const QString& folder = QStringLiteral("plugins"))
{
    return QStringLiteral(KV_TEST_PLUGINS "/") + folder + QLatin1Char('/') + PluginLoader::LibraryFileName(targetName);
}

// Copies the named test plugins into dir (created); false when one is missing.
inline bool CopyPlugins(const QString& dir, const QStringList& targetNames)
{
    QDir().mkpath(dir);
    for (const QString& name : targetNames) {
        const QString target = dir + QLatin1Char('/') + PluginLoader::LibraryFileName(name);
        // QFile::copy refuses to overwrite, so an older copy has to go first.
        QFile::remove(target);
        if (!QFile::copy(BuiltPlugin(name), target))
            return false;
    }
    return true;
}

inline QJsonArray ReadArray(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonArray();
    // Broken text, or a top level that is not an array, also ends as an empty array.
    return QJsonDocument::fromJson(file.readAll()).array();
}

inline QStringList Ids(const QJsonArray& array)
{
    QStringList ids;
    // An element that is no object, or has no id, adds an empty string, so positions stay those of
    // the array: [{"id":"X"}, 7] gives "X" and "".
    for (const QJsonValue& v : array)
        ids << v.toObject().value(QStringLiteral("id")).toString();
    return ids;
}

inline QJsonObject ObjectWithId(const QJsonArray& array, const QString& id)
{
    for (const QJsonValue& v : array) {
        if (v.toObject().value(QStringLiteral("id")).toString() == id)
            return v.toObject();
    }
    return QJsonObject();
}

inline void WriteText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

inline QByteArray ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects call-back events from any thread.
class EventCollector {
public:
    // The function holds a bare pointer to this collector, so the collector must outlive every
    // copy of it.
    CallbackFunc Callback()
    {
        return [this](const CallbackEvent& event) {
            QMutexLocker lock(&mutex_);
            events_.append(event);
            // Added under the same lock as the event, so one index names the same call in both
            // lists.
            threads_.append(QThread::currentThread());
        };
    }
    int Count()
    {
        QMutexLocker lock(&mutex_);
        return events_.size();
    }
    CallbackEvent At(int i)
    {
        QMutexLocker lock(&mutex_);
        // An index out of range gives a default event.
        return events_.value(i);
    }
    QThread* ThreadAt(int i)
    {
        QMutexLocker lock(&mutex_);
        return threads_.value(i);
    }

private:
    QMutex mutex_;
    QList<CallbackEvent> events_;
    QList<QThread*> threads_;
};

}  // namespace testsupport
