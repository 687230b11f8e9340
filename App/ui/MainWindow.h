#pragma once
// The browser's top-level window of one root window. Least body until the window chrome lands:
// one page area showing one Page, so the page has the whole bridge (plugin calls, outside
// schemes, events); the window is that page's host. Main thread.

#include "Page.h"
#include "QBaseWindow.h"
#include "RootPage.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <string>

class QCefView;
class RootWindowInterface;

struct MainWindowParams {
    QString url;
    bool flag = true;
    int browser_kernel = 0;
    bool inprivate = false;
    QStringList start_urls;
    std::string extra_first;
    std::string extra_second;
    int *window_id_out = nullptr;
};

class MainWindow : public QMainWindow, public QBaseWindow, public RootPage::Delegate {
    Q_OBJECT
public:
    MainWindow(RootWindowInterface *rootWindow, const MainWindowParams &params, QWidget *parent = nullptr);
    ~MainWindow() override;

    // QBaseWindow
    CefRefPtr<CefBrowser> GetBrowser() const override;
    void LoadUrl(const QString &url) override;
    int AddWindowPage(const QString &url, int flag, QString content, int browserKernel,
                      const std::string *extra) override;
    bool HasPages() const override { return !page_.isNull(); }
    bool HasPageByUrl(const QString &url) const override;
    void DispatchEvent(QCefEvent *event) override;

    // RootPage::Delegate
    void OnPageClosed(RootPage *) override {}
    void ClosePage(RootPage *page) override;
    void OnPageDestroyed(RootPage *page) override;
    void OnPageCreated(RootPage *) override {}
    void SetCurrentPage(RootPage *) override {}
    void OnPageClosing(RootPage *) override {}
    void OnPageTitleChanged(RootPage *, const QString &) override {}
    void OnPageStatusMessage(const QString &) override {}
    void OnPageCreateNewTab(const std::string &url, bool activate) override;
    void OnNotifyCreatePage(CefWindowInfo &windowInfo, CefRefPtr<CefClient> &client, CefBrowserSettings &settings,
                            bool *handled) override;
    void OnPageLoadEnd(RootPage *) override {}
    void OnPageBeforeDownload(DownLoadItemInfo, const std::string &, CefRefPtr<CefBeforeDownloadCallback> &) override {}
    void OnPageDownloadUpdated(DownLoadItemInfo, CefRefPtr<CefDownloadItemCallback> &) override {}

    void onRefresh();
    Page *page() const { return page_; }
    QCefView *view() const;

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QString pageUrl(const QString &url) const;

    RootWindowInterface *rootWindow_;
    MainWindowParams params_;
    QPointer<Page> page_;
    bool closing_ = false;
};
