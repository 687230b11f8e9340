#pragma once
// The interface every top-level widget that hosts pages implements (the tabbed main window, a
// page standing alone as a window, a pop-up window), so that its root window can forward page
// requests without knowing the widget's class. Every operation has a default that does nothing.

#include "ZNkeyEvent.h"
#include "cef_browser.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <string>

class QCefEvent;
class QWidget;
class RootWindow;

class QBaseWindow {
public:
    virtual ~QBaseWindow();

    // The widget's interface, null when it does not implement one.
    static QBaseWindow* FromWidget(QWidget* widget);

    virtual int AddWindowWidget(QWidget* widget, const QIcon& icon, int type);
    virtual int AddWindowPage(const QString& url, int flag, QString content, int browserKernel, const std::string* extra);
    virtual void LoadUrl(const QString& url);
    virtual void ShowNotification(const QString& message, const QString& firstLabel, std::function<void()> firstAction,
                                  const QString& secondLabel, std::function<void()> secondAction, int kind);
    virtual void ShowNotificationAlt(const QString& title, const QString& message, int kind);
    virtual void ShowDevToolsDock(CefRefPtr<RootWindow> devToolsWindow, QWidget* devToolsWidget, int allowedAreas);
    virtual void OnAppModeChanged(bool appMode);
    virtual void DispatchEvent(QCefEvent* event);
    virtual bool HasPages() const;
    virtual bool HasPageByUrl(const QString& url) const;
    virtual void NotifyPages(bool value);
    virtual CefRefPtr<CefBrowser> GetBrowser() const;
    virtual void OnZNKeyPressEvent(const ZNkeyEvent& event);
    virtual void OnZNKeyReleaseEvent(const ZNkeyEvent& event);
};
