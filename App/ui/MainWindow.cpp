#include "MainWindow.h"

#include "Config.h"
#include "Page.h"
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
    page_ = new Page(this, rootWindow, pageUrl(params.url), QString(), params.browser_kernel, this);
    page_->setWindowFlags(Qt::Widget);
    setCentralWidget(page_);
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

QCefView *MainWindow::view() const { return page_ ? page_->cefViewWidget() : nullptr; }

CefRefPtr<CefBrowser> MainWindow::GetBrowser() const { return page_ ? page_->GetBrowser() : nullptr; }

void MainWindow::LoadUrl(const QString &url)
{
    if (page_)
        page_->load(pageUrl(url));
}

int MainWindow::AddWindowPage(const QString &url, int, QString, int, const std::string *)
{
    // One page area: the new page replaces what it shows.
    LoadUrl(url);
    return page_ ? 0 : -1;
}

bool MainWindow::HasPageByUrl(const QString &url) const { return view() && view()->getUrl() == url; }

void MainWindow::DispatchEvent(QCefEvent *event)
{
    if (page_)
        page_->DispatchEvent(event);
}

void MainWindow::ClosePage(RootPage *)
{
    close();
}

void MainWindow::OnPageCreateNewTab(const std::string &url, bool)
{
    AddWindowPage(QString::fromStdString(url), 0, QString(), 0, nullptr);
}

void MainWindow::OnNotifyCreatePage(CefWindowInfo &, CefRefPtr<CefClient> &, CefBrowserSettings &, bool *handled)
{
    // No pop-up pages of the window's own yet: the view opens the pop-up in a window of its own.
    if (handled)
        *handled = false;
}

void MainWindow::onRefresh()
{
    if (page_)
        page_->reload();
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
    if (page_) {
        event->ignore();
        if (!closing_) {
            closing_ = true;
            page_->close();
            // At quit, and when a page never answers the close request, it is closed without its
            // unload handlers.
            QPointer<Page> page = page_;
            QTimer::singleShot(g_quitRequested ? 0 : 3000, this, [page]() {
                if (page && page->cefViewWidget())
                    page->cefViewWidget()->closeBrowser(true);
            });
        }
        return;
    }
    event->accept();
}

void MainWindow::OnPageDestroyed(RootPage *page)
{
    if (page != page_.data())
        return;
    page_->hide();
    page_->deleteLater();
    page_ = nullptr;
    hide();
    RootWindowInterface *root = rootWindow_;
    rootWindow_ = nullptr;
    if (root) {
        root->OnNativeWindowClosed();
        root->OnNativeWindowDestroyed();
    }
}
