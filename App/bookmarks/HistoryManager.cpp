#include "HistoryManager.h"

#include <QDebug>

namespace {
HistoryManager *g_instance = nullptr;
}

HistoryManager *HistoryManager::instance()
{
    if (!g_instance)
        g_instance = new HistoryManager();
    return g_instance;
}

void HistoryManager::release()
{
    delete g_instance;
    g_instance = nullptr;
}
