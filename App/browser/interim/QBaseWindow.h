#pragma once
// The window interface through which a root window reaches its widget, as long as the pages'
// own interface is not part of the build. Same operations; every body does nothing.

#include "cef_browser.h"

#include <QIcon>
#include <QString>

#include <string>

#include <QWidget>
class QCefEvent;

class QBaseWindow {
public:
    virtual ~QBaseWindow() = default;
    static QBaseWindow *FromWidget(QWidget *widget);

    virtual int AddWindowWidget(QWidget *, const QIcon &, int) { return -1; }
    virtual int AddWindowPage(const QString &, int, QString, int, const std::string *) { return -1; }
    virtual void LoadUrl(const QString &) {}
    virtual void OnAppModeChanged(bool) {}
    virtual void DispatchEvent(QCefEvent *) {}
    virtual bool HasPages() const { return false; }
    virtual bool HasPageByUrl(const QString &) const { return false; }
    virtual void NotifyPages(bool) {}
    virtual CefRefPtr<CefBrowser> GetBrowser() const { return nullptr; }
};

inline QBaseWindow *QBaseWindow::FromWidget(QWidget *widget) { return dynamic_cast<QBaseWindow *>(widget); }
