#include "InputRecordManager.h"

#include <QDebug>

namespace {
InputRecordManager *g_instance = nullptr;
}

InputRecordManager *InputRecordManager::instance()
{
    if (!g_instance)
        g_instance = new InputRecordManager();
    return g_instance;
}

void InputRecordManager::release()
{
    delete g_instance;
    g_instance = nullptr;
}
