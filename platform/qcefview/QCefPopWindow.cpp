/*
 * Puts a view around a pop-up page in a top-level window. The constructor leaves the window empty;
 * adopt builds the view, once per window, and showAdopted joins both steps for a window that
 * deletes itself when closed.
 */
#include "QCefPopWindow.h"

#include <QVBoxLayout>
#include <QWebEnginePage>

QCefPopWindow::QCefPopWindow(const QRect &rect, RootWindow *rootWindow, QWidget *parent)
    : QWidget(parent, Qt::Window), root_(rootWindow)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (rect.isValid())
        setGeometry(rect);
    else
        resize(800, 600);
}

void QCefPopWindow::adopt(CefWindowInfo &windowInfo)
{
    // A second call leaves windowInfo untouched, so its popupPage still counts as not taken.
    if (view_)
        return;
    CefBrowserSettings settings;
    view_ = new QCefView(windowInfo, nullptr, settings, nullptr, this);
    layout()->addWidget(view_);
    connect(view_->page(), &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
}

QCefPopWindow *QCefPopWindow::showAdopted(CefWindowInfo &windowInfo)
{
    auto *w = new QCefPopWindow(windowInfo.bounds, nullptr, nullptr);
    w->adopt(windowInfo);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return w;
}

void QCefPopWindow::GetPopupConfig(bool usesPopWindow, CefWindowInfo &windowInfo, CefRefPtr<CefClient> &,
                                   CefBrowserSettings &)
{
    if (usesPopWindow)
        adopt(windowInfo);
}
