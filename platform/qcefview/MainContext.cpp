#include "MainContext.h"

#include "RenderHost.h"

namespace {
MainContext *g_context = nullptr;
}

MainContext *MainContext::Get() { return g_context; }

MainContext::MainContext() { g_context = this; }

MainBaseContext::MainBaseContext()
{
    // Made before the QApplication: the bridge scheme must be registered now.
    RenderHost::registerBridgeScheme();
}

MainBaseContext::~MainBaseContext()
{
    if (g_context == this)
        g_context = nullptr;
}
