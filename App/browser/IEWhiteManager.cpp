/*
 * Reports every address as not listed, through one shared instance.
 */
#include "IEWhiteManager.h"

IEWhiteManager *IEWhiteManager::instance()
{
    static IEWhiteManager manager;
    return &manager;
}

bool IEWhiteManager::isInWhiteList(const QString &) const { return false; }
