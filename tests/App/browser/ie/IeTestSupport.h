#pragma once
// What the IE-kernel page tests share: a window side that records what a page tells it, a page
// in a holder widget as in a tab, and script results read from either kernel's document.

#include "../bridge/LoadWatchingWindow.h"
#include "../page/FakeRootWindow.h"
#include "Page.h"
#include "QCefView.h"
#include "QIeView.h"
#include "WebAxWidget.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWidget>

#include <memory>

namespace ietest {

const int kWaitMs = 20000;

class FakeWindow : public LoadWatchingWindow {
public:
    void OnPageDestroyed(RootPage*) override { ++destroyed; }
    void OnPageTitleChanged(RootPage*, const QString& title) override { titles << title; }
    void OnPageStatusMessage(const QString& text) override { statuses << text; }
    void OnNotifyCreatePage(CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&, bool* handled) override
    {
        *handled = true;
    }
    void OnPageLoadEnd(RootPage*) override { ++loadEnds; }
    void OnSetFullscreen(bool on) override { fullscreen << on; }

    int destroyed = 0, loadEnds = 0;
    QStringList titles, statuses;
    QList<bool> fullscreen;
};

// A page as a tab shows it: a child of a shown holder.
class PageHolder {
public:
    Page* open(RootPage::Delegate* delegate, const QString& url, int kernel, RootWindowInterface* root = nullptr)
    {
        holder.reset(new QWidget);
        holder->resize(800, 600);
        auto* layout = new QVBoxLayout(holder.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new Page(delegate, root, url, QString(), kernel, holder.get());
        page->setWindowFlags(Qt::Widget);
        layout->addWidget(page);
        holder->show();
        return page;
    }
    // Deleting the holder takes the page with it; a Chrome view is closed first, as a tab is.
    void close()
    {
        if (page && page->cefViewWidget())
            page->cefViewWidget()->closeBrowser(true);
        holder.reset();
    }
    ~PageHolder() { close(); }

    std::unique_ptr<QWidget> holder;
    QPointer<Page> page;
};

// The value a script gives in |page|'s document (its main world).
inline QVariant evalJs(QWebEnginePage* page, const QString& code)
{
    QVariant result;
    bool done = false;
    QEventLoop loop;
    page->runJavaScript(code, [&](const QVariant& v) {
        result = v;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    return result;
}

inline QWebEnginePage* iePage(Page* page)
{
    return page && page->ieViewWidget() ? page->ieViewWidget()->webBrowser()->page() : nullptr;
}

} // namespace ietest
