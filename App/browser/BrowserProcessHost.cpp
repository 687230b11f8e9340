#include "BrowserProcessHost.h"

#include "MainContextImpl.h"
#include "RootWindowManagerImpl.h"

#include <QDebug>

int BrowserProcessHost::OpenUrl(const QString &url, int sessionId, const QRect &rect, int browserKernel, int openFlags)
{
    RootWindowManagerImpl *manager = GetRootWindowManagerImpl();
    return manager ? manager->OpenUrl(url, sessionId, rect, browserKernel, openFlags) : -1;
}

bool BrowserProcessHost::HasRootWindow(int windowId)
{
    RootWindowManagerImpl *manager = GetRootWindowManagerImpl();
    return manager && manager->GetRootWindowById(windowId);
}

void BrowserProcessHost::CloseRootWindow(int windowId, bool force)
{
    if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
        if (RootWindowRef window = manager->GetRootWindowById(windowId))
            window->Close(force);
}

void BrowserProcessHost::HideRootWindow(int windowId)
{
    if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
        if (RootWindowRef window = manager->GetRootWindowById(windowId))
            window->Hide();
}

QRect BrowserProcessHost::RootWindowGeometry(int windowId)
{
    RootWindowManagerImpl *manager = GetRootWindowManagerImpl();
    RootWindowRef window = manager ? manager->GetRootWindowById(windowId) : nullptr;
    return window ? window->GetGeometry() : QRect();
}

// The push-message client has no user session yet.
void BrowserProcessHost::PushUserLogin(const QString &) {}

void BrowserProcessHost::PushClearMessages(const QString &) {}
