/*
 * Supplies the do-nothing defaults behind the window interface, so a widget overrides just the
 * requests it can serve. A caller holding a plain QWidget goes through FromWidget first, then
 * calls the virtuals on the result.
 */
#include "QBaseWindow.h"

#include "RootWindow.h"

#include <QWidget>

QBaseWindow::~QBaseWindow() = default;

// The cast crosses from QWidget to an unrelated base at run time, so it works for classes
// inheriting both; a null widget gives null.
QBaseWindow* QBaseWindow::FromWidget(QWidget* widget)
{
    return dynamic_cast<QBaseWindow*>(widget);
}

int QBaseWindow::AddWindowWidget(QWidget*, const QIcon&, int) { return -1; }
int QBaseWindow::AddWindowPage(const QString&, int, QString, int, const std::string*) { return 0; }
void QBaseWindow::LoadUrl(const QString&) {}
void QBaseWindow::ShowNotification(const QString&, const QString&, std::function<void()>, const QString&,
                                   std::function<void()>, int)
{
}
void QBaseWindow::ShowNotificationAlt(const QString&, const QString&, int) {}
void QBaseWindow::ShowDevToolsDock(CefRefPtr<RootWindow>, QWidget*, int) {}
void QBaseWindow::OnAppModeChanged(bool) {}
void QBaseWindow::DispatchEvent(QCefEvent*) {}
bool QBaseWindow::HasPages() const { return false; }
bool QBaseWindow::HasPageByUrl(const QString&) const { return false; }
void QBaseWindow::NotifyPages(bool) {}
CefRefPtr<CefBrowser> QBaseWindow::GetBrowser() const { return nullptr; }
void QBaseWindow::OnZNKeyPressEvent(const ZNkeyEvent&) {}
void QBaseWindow::OnZNKeyReleaseEvent(const ZNkeyEvent&) {}
