/*
 * Holds one list of texts for the process and mirrors it to a JSON file. The first instance() call
 * creates the manager and loads the file; setInputRecords writes it back through the list
 * functions of AllowedSchemeManager.
 */
#include "InputRecordManager.h"

#include "AllowedSchemeManager.h"
#include "paths.h"
#include "StoreFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace {
InputRecordManager* g_instance = nullptr;
}

InputRecordManager::InputRecordManager()
{
    path = QString::fromStdString(GetAppDataPath()) + QDir::separator() + name;
}

InputRecordManager* InputRecordManager::instance()
{
    if (!g_instance) {
        g_instance = new InputRecordManager();
        g_instance->loadInputRecords();
    }
    return g_instance;
}

// Pointers taken earlier are invalid after this; the next instance() call reads the file anew.
void InputRecordManager::release()
{
    delete g_instance;
    g_instance = nullptr;
}

void InputRecordManager::setInputRecords(const QStringList& list)
{
    if (list != records)
        records = list;
    // Written even when the list is unchanged.
    saveInputRecords();
}

void InputRecordManager::loadInputRecords()
{
    {
        QFile file(path);
        // Without a readable file the records stay as they are.
        if (!file.open(QIODevice::ReadOnly)) {
            qDebug() << "InputRecordManager::loadInputRecords" << "could't open file" << path;
            return;
        }
        // A parsable file of another kind (an object) would otherwise be overwritten by the next
        // save; it is kept aside like an unparsable one.
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        if (!doc.isNull() && !doc.isArray()) {
            file.close();
            StoreFile::keepAside(path, QStringLiteral("not a JSON array"));
            return;
        }
    }
    // The block above has closed the file by now. Unparsable content also comes this way.
    AllowedSchemeManager::readList(path, &records);
}

void InputRecordManager::saveInputRecords() { AllowedSchemeManager::writeList(path, records); }
