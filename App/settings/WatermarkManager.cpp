#include "WatermarkManager.h"

#include "Config.h"

#include <QDebug>

namespace {
WatermarkManager *g_instance = nullptr;
}

WatermarkManager *WatermarkManager::instance()
{
    if (!g_instance)
        g_instance = new WatermarkManager();
    return g_instance;
}

void WatermarkManager::release()
{
    delete g_instance;
    g_instance = nullptr;
}

bool WatermarkManager::isEnabled() const { return Config::getEnableWatermark(); }
