/*
 * Carries out requests about browser windows by forwarding them to the root-window manager, and
 * login and message-clearing pushes to the MQTT client manager. It keeps no state: the manager is
 * fetched anew for each window request and checked for null, so a request without a manager, or
 * for an id with no window, ends in a neutral result. The message centre gets its access the other
 * way round, through callbacks installed once into its shared host object.
 */
#include "BrowserProcessHost.h"

#include "Config.h"
#include "MainContextImpl.h"
#include "MessageCentreHost.h"
#include "MqttClientManager.h"
#include "RootWindowManagerImpl.h"

#include <QDebug>

int BrowserProcessHost::OpenUrl(const QString &url, int sessionId, const QRect &rect, int browserKernel, int openFlags)
{
    RootWindowManagerImpl *manager = GetRootWindowManagerImpl();
    // -1 stands for the missing manager; otherwise the manager's own result is passed on
    // unchanged.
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
    // An unknown id and a missing manager both give a null rectangle, so test isNull() before
    // using it.
    return window ? window->GetGeometry() : QRect();
}

void BrowserProcessHost::PushUserLogin(const QString &userId) { MqttClientManager::instance()->userLogin(userId); }

void BrowserProcessHost::PushClearMessages(const QString &userId) { MqttClientManager::instance()->clearMessages(userId); }

void BrowserProcessHost::InstallMessageCentreHost()
{
    // The callbacks capture nothing and look the manager up when they run, so installing them does
    // not need a manager yet.
    MessageCentreHost &host = MessageCentreHost::get();
    host.isAppMode = []() { return Config::getAppModeMode() == 1; };
    host.windowForViewing = []() -> QWidget * {
        RootWindowManagerImpl *manager = GetRootWindowManagerImpl();
        if (!manager)
            return nullptr;
        RootWindowRef window = manager->GetLastActiveMainWindow();
        // The order matters: the last active main window first, then the last main window, and a
        // new default one only when neither exists, so viewing a message opens no needless window.
        if (!window)
            window = manager->GetLastMainWindow();
        if (!window)
            window = manager->CreateRootWindow(RootWindowConfig());
        return window ? window->GetWidget() : nullptr;
    };
    // The page opened for a message holds its body and topic (the extras) for its first subscription.
    host.openMessageUrl = [](const QString &url, const QByteArray &body, const QString &topic, bool appMode) {
        RootWindowManagerImpl *manager = GetRootWindowManagerImpl();
        if (!manager)
            return;
        // In app mode the message gets a root window of its own; otherwise it becomes a page in
        // the active window.
        if (appMode) {
            RootWindowConfig config;
            config.url = url.toStdString();
            config.extra_first = body.toStdString();
            config.extra_second = topic.toStdString();
            manager->CreateRootWindow(config);
        } else {
            PageOpenRequest request;
            request.url = url.toStdString();
            request.extra_first = body.toStdString();
            request.extra_second = topic.toStdString();
            manager->OpenPageInActiveWindow(request);
        }
    };
}
