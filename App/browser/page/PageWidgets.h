#pragma once
// Least bodies of the chrome's page widgets a page owns: the site-information pop-up and the
// developer-tools dock; the find bars are the chrome's own. Main thread.

#include "Kv_Control_FindBar.h"
#include "Kv_Control_FindBar2.h"

#include <QDockWidget>
#include <QWidget>

class Kv_Popup_SiteInfo : public QWidget {
    Q_OBJECT
public:
    explicit Kv_Popup_SiteInfo(QWidget* parent = nullptr);
    void setSiteType(int type) { siteType_ = type; }
    int siteType() const { return siteType_; }
    int leftShadowMargin() const { return 10; }

signals:
    void OnSSLClicked();

private:
    int siteType_ = 255;
};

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
