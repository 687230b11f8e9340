#include "PageWidgets.h"

#include <QCloseEvent>
#include <QMainWindow>

Kv_Widget_PageDock::Kv_Widget_PageDock(QWidget* owner) : QDockWidget(owner)
{
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
}

void Kv_Widget_PageDock::setTitle(const QString& text) { setWindowTitle(text); }

void Kv_Widget_PageDock::setDockArea(Qt::DockWidgetArea area)
{
    if (auto* window = qobject_cast<QMainWindow*>(parentWidget()))
        window->addDockWidget(area, this);
    show();
}

void Kv_Widget_PageDock::closeDock()
{
    closingFromCode_ = true;
    close();
    closingFromCode_ = false;
}

void Kv_Widget_PageDock::closeEvent(QCloseEvent* event)
{
    closedByUser_ = !closingFromCode_;
    emit onClosing();
    QDockWidget::closeEvent(event);
    emit onClosed();
}

void Kv_Widget_PageDock::showEvent(QShowEvent* event)
{
    closedByUser_ = false;
    QDockWidget::showEvent(event);
}
