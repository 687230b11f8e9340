#pragma once
// What the process manager asks of the window layer and the push-message client when it carries
// out a request of the helper service. The browser installs its implementation at start-up; with
// none installed such requests are logged and dropped. Main thread.

#include <QRect>
#include <QString>

class ProcessManagerHost {
public:
    virtual ~ProcessManagerHost() = default;
    // Opens a URL as the root-window manager does; returns its result.
    virtual int OpenUrl(const QString& url, int sessionId, const QRect& rect, int browserKernel, int openFlags) = 0;
    virtual bool HasRootWindow(int windowId) = 0;
    virtual void CloseRootWindow(int windowId, bool force) = 0;
    virtual void HideRootWindow(int windowId) = 0;
    virtual QRect RootWindowGeometry(int windowId) = 0;
    virtual void PushUserLogin(const QString& userId) = 0;
    virtual void PushClearMessages(const QString& userId) = 0;
};
