#include "MainWindow.h"

#include "Config.h"
#include "QCefView.h"
#include "RootWindowInterface.h"

#include <QCloseEvent>
#include <QDebug>
#include <QEvent>
#include <QTimer>

extern bool g_quitRequested;

MainWindow::MainWindow(RootWindowInterface *rootWindow, const MainWindowParams &params, QWidget *parent)
    : QMainWindow(parent), rootWindow_(rootWindow), params_(params)
{
    setWindowTitle(QStringLiteral("Korvanta"));
    view_ = new QCefView(pageUrl(params.url), QString(), this, this);
    setCentralWidget(view_);
    // The root window is told once the constructor is done.
    QTimer::singleShot(0, this, [this]() {
        if (rootWindow_)
            rootWindow_->OnFirstPageCreated();
    });
}

MainWindow::~MainWindow() = default;

QString MainWindow::pageUrl(const QString &url) const
{
    const QString own = params_.inprivate ? QStringLiteral("korvanta://inprivate") : QStringLiteral("korvanta://home");
    if (url.isEmpty()) {
        const QString home = Config::getHomePage();
        return home.isEmpty() || params_.inprivate ? own : home;
    }
    if (url.startsWith(QLatin1String("about:blank")))
        return own;
    return url;
}

CefRefPtr<CefBrowser> MainWindow::GetBrowser() const { return view_ ? view_->GetBrowser() : nullptr; }

void MainWindow::LoadUrl(const QString &url)
{
    if (view_)
        view_->navigateToUrl(pageUrl(url));
}

int MainWindow::AddWindowPage(const QString &url, int, QString, int, const std::string *)
{
    // One page area: the new page replaces what it shows.
    LoadUrl(url);
    return view_ ? 0 : -1;
}

bool MainWindow::HasPageByUrl(const QString &url) const { return view_ && view_->getUrl() == url; }

CefRefPtr<CefRequestContext> MainWindow::GetRequestContext()
{
    return rootWindow_ ? rootWindow_->GetRequestContext() : nullptr;
}

void MainWindow::onRefresh()
{
    if (view_)
        view_->browserReload();
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && rootWindow_)
        rootWindow_->OnActivated();
    QMainWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The page closes first; the window goes once its browser is gone.
    if (view_) {
        event->ignore();
        if (!closing_) {
            closing_ = true;
            view_->closeBrowser(g_quitRequested);
            // A page that never answers the close request is closed without its unload handlers.
            QPointer<QCefView> view = view_;
            QTimer::singleShot(3000, this, [view]() {
                if (view)
                    view->closeBrowser(true);
            });
        }
        return;
    }
    event->accept();
}

void MainWindow::OnBrowserWindowDestroyed()
{
    if (view_) {
        view_->hide();
        view_->deleteLater();
        view_ = nullptr;
    }
    hide();
    RootWindowInterface *root = rootWindow_;
    rootWindow_ = nullptr;
    if (root) {
        root->OnNativeWindowClosed();
        root->OnNativeWindowDestroyed();
    }
}
