#pragma once
// A widget showing one browser: owns the engine view and page, the page's render host and the
// browser side of the page query router, and reports to its delegates and its callback on the
// main thread.

#include "BrowserWindowDelegate.h"
#include "QCefEvent.h"
#include "QCefQuery.h"
#include "cef_message_router.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWebEngineView;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineDownloadItem;
class RenderHost;
class KvWebPage;
class KvWebView;

class QCefView : public QWidget {
    Q_OBJECT
public:
    QCefView(const QString &url, const QString &content, BrowserWindowCallback *callback, QWidget *parent = nullptr);
    // A view for a pop-up the engine asked for: adopts the page carried by |windowInfo|.
    QCefView(CefWindowInfo &windowInfo, CefRefPtr<CefClient> client, CefBrowserSettings &settings,
             BrowserWindowCallback *callback, QWidget *parent = nullptr);
    ~QCefView() override;

    // The names of the page's query functions (both sides must agree).
    static void setQueryFunctionNames(const QString &query, const QString &cancel);

    void AddDelegate(BrowserWindowDelegate *delegate, bool flag);
    void RemoveDelegate(BrowserWindowDelegate *delegate);

    int browserId() const { return browserId_; }
    CefRefPtr<CefBrowser> GetBrowser() const;
    QWebEngineView *webView() const;
    QWebEnginePage *page() const;
    QWebEngineProfile *profile() const;
    RenderHost *renderHost() const { return host_.get(); }

    // Navigation.
    void navigateToUrl(const QString &url);
    void navigateToString(const QString &content, const QString &baseUrl = QString());
    bool browserCanGoBack() const;
    bool browserCanGoForward() const;
    void browserGoBack();
    void browserGoForward();
    bool browserIsLoading() const { return loading_; }
    void browserReload();
    void browserReloadForce();
    void browserStopLoad();
    QString getUrl() const;
    QString getHost() const;
    QString getTitle() const;

    // Zoom: factor = 1.2 ^ level. The level is kept as set; the factor the engine takes is bounded.
    void setZoomFactor(double factor);
    double zoomFactor() const;
    void setZoomLevel(double level);
    double GetZoomLevel() const { return zoomLevel_; }
    void ModifyZoom(double delta) { setZoomLevel(zoomLevel_ + delta); }

    // Find in page; results arrive as OnFindResult.
    void findText(const QString &text, bool forward, bool matchCase, bool findNext);
    void stopFinding(bool clearSelection);

    // Printing: through the print dialog, or straight into a PDF file (pdfPrintingFinished).
    void print();
    void printToPDF(const QString &filePath);
    // Prints the page without a dialog to the named printer (the default printer when empty).
    // |done| runs once, with an empty error on success.
    void printTo(const QString &printerName, std::function<void(const QString &error)> done);

    // Developer tools in a window of their own, or in |container| when given.
    void showDevTools(QWidget *container = nullptr);
    void closeDevTools();
    QWebEngineView *devToolsView() const;

    // Script in a frame (0 or the main frame id: the main frame); no result.
    void executeJavascript(int64_t frameId, const QString &code, const QString &url = QString(), int line = 0);
    // Delivers |event| under |name| to the page listeners of the frame, or of every frame for -1.
    bool triggerEvent(const QString &name, const QCefEvent &event, int64_t frameId = -1);
    bool responseQCefQuery(const QCefQuery &query);
    bool sendProcessMessage(int64_t frameId, CefRefPtr<CefProcessMessage> message);
    // Asks the frame (0: the main frame) for its selected text; the answer comes as
    // selectionTextReceived.
    void requestSelectionText(int64_t frameId = 0);

    void exitFullscreen();
    // https, and no certificate error on the current load.
    bool hasSslInfo() const;
    // Starts closing; false when the browser is closed already. |force| skips the page's unload
    // handlers.
    bool closeBrowser(bool force);
    void resizeBrowser(const QSize &) {}
    void windowMoved() {}
    void DpiAdaption(int, int) {}

signals:
    void urlChanged(const QString &url);
    void loadFinished(bool ok);
    void pdfPrintingFinished(const QString &filePath, bool ok);
    void contextCreated(qint64 frameId, bool isMain, const QString &url);
    void contextReleased(qint64 frameId);
    void selectionTextReceived(qint64 frameId, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    friend class KvWebPage;
    friend class KvWebView;
    class QueryHandler;

    void setUp(QWebEngineProfile *profile, KvWebPage *adopted);
    void connectPage();
    // The page's "print" call: printed, and its call-back (when it named one) answered once.
    void onPrintMessage(int64_t frameId, const QString &printerName, const QString &callbackId);
    void onRenderMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message);
    void onDownloadRequested(QWebEngineDownloadItem *item);
    void onCloseRequested();
    void finishClose();
    void watchFocusProxy();
    void onRenderProcessTerminated(int status, int exitCode);
    void popupCreated(KvWebPage *popup, int windowType);
    bool keyFromPage(QKeyEvent *event, bool release);
    std::vector<BrowserWindowDelegate *> delegates() const { return delegates_; }

    int browserId_;
    BrowserWindowCallback *callback_;
    KvWebView *view_ = nullptr;
    KvWebPage *page_ = nullptr;
    std::unique_ptr<RenderHost> host_;
    std::vector<BrowserWindowDelegate *> delegates_;
    CefRefPtr<CefMessageRouterBrowserSide> router_;
    std::unique_ptr<QueryHandler> queryHandler_;
    std::map<qint64, CefRefPtr<CefMessageRouterBrowserSide::Callback>> queries_;
    QPointer<QObject> focusProxy_;
    QPointer<QWebEngineView> devTools_;
    double zoomLevel_ = 0;
    bool loading_ = false;
    bool certificateError_ = false;
    bool closing_ = false;
    bool closed_ = false;
    // Render-process ends: the view had the keys, and when the last automatic reload started.
    bool refocusAfterCrash_ = false;
    QElapsedTimer lastCrashReload_;
    static constexpr qint64 kCrashReloadPauseMs = 30000;
};
