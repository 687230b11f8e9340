#pragma once
// The chrome's page widgets a page owns: the developer-tools dock (a least body); the find bars and
// the site-information pop-up are the chrome's own. Main thread.

#include "Kv_Control_FindBar.h"
#include "Kv_Control_FindBar2.h"
#include "Kv_Popup_SiteInfo.h"

#include <QDockWidget>
#include <QWidget>

class Kv_Widget_PageDock : public QDockWidget {
    Q_OBJECT
public:
    explicit Kv_Widget_PageDock(QWidget* owner);
    void setTitle(const QString& text);
    void setDockArea(Qt::DockWidgetArea area);
    // Closed through its own close button, and not shown again since.
    bool closedByUser() const { return closedByUser_; }
    // Closes it on the browser's behalf (not counted as the user's close).
    void closeDock();

signals:
    void onClosing();
    void onClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool closedByUser_ = false;
    bool closingFromCode_ = false;
};
