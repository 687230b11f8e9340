#pragma once
// What the helper service may ask of the browser's windows, carried out by the root-window manager.
// Main thread.

#include "ProcessManagerHost.h"

class BrowserProcessHost : public ProcessManagerHost {
public:
    int OpenUrl(const QString &url, int sessionId, const QRect &rect, int browserKernel, int openFlags) override;
    bool HasRootWindow(int windowId) override;
    void CloseRootWindow(int windowId, bool force) override;
    void HideRootWindow(int windowId) override;
    QRect RootWindowGeometry(int windowId) override;
    void PushUserLogin(const QString &userId) override;
    void PushClearMessages(const QString &userId) override;
    // Gives the message centre the windows it opens or raises when the user views a message.
    static void InstallMessageCentreHost();
};
