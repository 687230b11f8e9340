/*
 * Decides whether an address matches one of a stored list of address prefixes. instance() builds
 * the object under a mutex and loads the list through AllowedSchemeManager's file functions,
 * filling in the defaults if there is no file. isInWhiteList then tries the entries in order with
 * entryMatches until one fits.
 */
#include "IEWhiteManager.h"

#include "AllowedSchemeManager.h"
#include "paths.h"
#include "statics.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

#include <mutex>

namespace {
std::mutex g_whiteListMutex;
IEWhiteManager* g_whiteList = nullptr;
} // namespace

IEWhiteManager::IEWhiteManager()
{
    file_path = QString::fromStdString(GetAppDataPath()) + QDir::separator() + file_name;
}

IEWhiteManager::~IEWhiteManager()
{
    qInfo() << "IEWhiteManager::~IEWhiteManager";
}

IEWhiteManager* IEWhiteManager::instance()
{
    std::lock_guard<std::mutex> lock(g_whiteListMutex);
    if (!g_whiteList) {
        g_whiteList = new IEWhiteManager();
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // Runs later, when the application quits, so taking the mutex again does not block
            // here. Clearing the pointer keeps instance() from handing out the deleted object.
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] {
                std::lock_guard<std::mutex> quitLock(g_whiteListMutex);
                delete g_whiteList;
                g_whiteList = nullptr;
            });
        }
        g_whiteList->loadList();
    }
    return g_whiteList;
}

void IEWhiteManager::loadList()
{
    // A file that holds an empty array counts as read, so a list the user has emptied does not get
    // the defaults back.
    if (AllowedSchemeManager::readList(file_path, &list) != AllowedSchemeManager::ReadResult::Missing)
        return;
    qDebug() << "IEWhiteManager::loadList" << "could't open file" << file_path;
    for (const QString& entry : kIeWhiteListDefaults) {
        if (!list.contains(entry))
            list.append(entry);
    }
    saveList();
}

void IEWhiteManager::saveList() { AllowedSchemeManager::writeList(file_path, list); }

bool IEWhiteManager::entryMatches(const QString& entry, const QString& url)
{
    if (entry.isEmpty() || !url.startsWith(entry))
        return false;
    const int scheme = entry.indexOf(QLatin1String("://"));
    const int authority = scheme < 0 ? 0 : scheme + 3;
    for (int i = authority; i < entry.size(); ++i) {
        const QChar c = entry.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            return true;
    }
    if (url.size() == entry.size())
        return true;
    // In range, because the address starts with the entry and is not of the same length, so it
    // must be longer.
    const QChar next = url.at(entry.size());
    return next == QLatin1Char('/') || next == QLatin1Char('?') || next == QLatin1Char('#');
}

bool IEWhiteManager::isInWhiteList(const QString& url) const
{
    for (const QString& entry : list) {
        if (entryMatches(entry, url))
            return true;
    }
    return false;
}
