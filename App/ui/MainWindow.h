#pragma once
// The browser's top-level window of one root window. Least body until the window chrome lands:
// one page area showing one view. Main thread.

#include "QBaseWindow.h"
#include "QCefView.h"
#include "BrowserWindowDelegate.h"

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

class MainWindow : public QMainWindow, public QBaseWindow, public BrowserWindowCallback {
    Q_OBJECT
public:
    MainWindow(RootWindowInterface *rootWindow, const MainWindowParams &params, QWidget *parent = nullptr);
    ~MainWindow() override;

    // QBaseWindow
    CefRefPtr<CefBrowser> GetBrowser() const override;
    void LoadUrl(const QString &url) override;
    int AddWindowPage(const QString &url, int flag, QString content, int browserKernel,
                      const std::string *extra) override;
    bool HasPages() const override { return !view_.isNull(); }
    bool HasPageByUrl(const QString &url) const override;

    // BrowserWindowCallback
    void OnBrowserWindowDestroyed() override;
    CefRefPtr<CefRequestContext> GetRequestContext() override;

    void onRefresh();
    QCefView *view() const { return view_; }

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QString pageUrl(const QString &url) const;

    RootWindowInterface *rootWindow_;
    MainWindowParams params_;
    QPointer<QCefView> view_;
    bool closing_ = false;
};
