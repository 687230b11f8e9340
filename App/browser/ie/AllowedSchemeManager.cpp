/*
 * Keeps a list of address schemes in memory and in a JSON file. instance() builds the one object
 * and loads the file; addScheme extends the list and writes it back at once, while isAllowed looks
 * only at the entries in memory. The static readList and writeList hold no state, so other lists
 * can use them with their own paths.
 */
#include "AllowedSchemeManager.h"

#include "paths.h"
#include "StoreFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QVariant>

#include <mutex>

namespace {
std::mutex g_schemesMutex;
} // namespace

AllowedSchemeManager::AllowedSchemeManager()
{
    file_path = QString::fromStdString(GetAppDataPath()) + QDir::separator() + file_name;
}

AllowedSchemeManager* AllowedSchemeManager::instance()
{
    // Held through loadList() as well, and the mutex is not recursive: nothing that loadList()
    // calls may call instance().
    std::lock_guard<std::mutex> lock(g_schemesMutex);
    static AllowedSchemeManager* manager = nullptr;
    if (!manager) {
        manager = new AllowedSchemeManager();
        manager->loadList();
    }
    return manager;
}

AllowedSchemeManager::ReadResult AllowedSchemeManager::readList(const QString& path, QStringList* list)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::Missing;
    const QByteArray data = file.readAll();
    // Closed before the file may be kept aside, because Windows would not let it be renamed while
    // it is open here.
    file.close();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug() << "json error!";
        // Kept for the user to recover; the next write starts a new file beside it.
        StoreFile::keepAside(path, error.errorString());
        return ReadResult::Unparsable;
    }
    // Valid JSON that is not an array gives an empty array here: nothing is added and the result
    // is still Read.
    for (const QJsonValue& value : doc.array())
        list->append(value.toVariant().toString());
    return ReadResult::Read;
}

bool AllowedSchemeManager::writeList(const QString& path, const QStringList& list)
{
    return StoreFile::write(path, QJsonDocument(QJsonArray::fromStringList(list)).toJson());
}

void AllowedSchemeManager::loadList()
{
    // After an unparsable file the list stays empty in memory, and nothing is written until the
    // next saveList().
    if (readList(file_path, &schemes) == ReadResult::Missing)
        saveList();
}

void AllowedSchemeManager::saveList() { writeList(file_path, schemes); }

void AllowedSchemeManager::addScheme(const QString& url)
{
    // For "tel:123" the entry is "tel", without the colon; a later "tel:456" finds it in the list
    // and writes nothing.
    const QUrl parsed(url, QUrl::TolerantMode);
    // An address without a scheme adds nothing: an empty entry would admit every address.
    if (!parsed.isValid() || parsed.scheme().isEmpty() || schemes.contains(parsed.scheme()))
        return;
    schemes.append(parsed.scheme());
    saveList();
}

bool AllowedSchemeManager::isAllowed(const QString& url) const
{
    if (url.isEmpty())
        return false;
    for (const QString& scheme : schemes) {
        if (url.startsWith(scheme))
            return true;
    }
    return false;
}
