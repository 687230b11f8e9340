#include "PasswordManager.h"

#include <QDebug>

namespace {
PasswordManager *g_instance = nullptr;
}

PasswordManager *PasswordManager::instance()
{
    if (!g_instance)
        g_instance = new PasswordManager();
    return g_instance;
}

void PasswordManager::release()
{
    delete g_instance;
    g_instance = nullptr;
}
