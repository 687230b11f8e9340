#pragma once
// One browser tab: a RootPage showing its content in a stack that holds the Chrome-kernel view
// (and, once needed, the IE-kernel view). It is also a QBaseWindow, so a root window can use a
// single page as its whole window. The window that shows it hands itself in as the page's
// delegate and drives it through the operations below; the page reports every browser event to
// the delegate and through its signals. A page is deleted only after its browser reported
// closing. Main thread.

#include "QBaseWindow.h"
#include "RootPage.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QRect>
#include <QVariantList>

#include <functional>
#include <string>
#include <vector>

class BrowserInvokeBridge;
class Page;
class Kv_Control_FindBar;
class Kv_Control_FindBar2;
class Kv_Popup_SiteInfo;
class Kv_Widget_PageDock;
class PageImpl;
class QCefView;
class QIeView;
class QStackedWidget;
class QVBoxLayout;
class QWebEngineProfile;
class RootWindowInterface;

typedef int PageDisplayProperty;

// What a page's password events ask of the password manager. The browser installs the real one
// at start-up (tests a recording one); without one the events do nothing. Main thread.
class PagePasswordService {
public:
    virtual ~PagePasswordService() = default;
    virtual bool setPendingPassword(const QString& frameUrl, const QString& user, const QString& password) = 0;
    virtual bool selectPendingPassword(const QString& frameUrl) = 0;
    virtual void setPendingState(int state) = 0;
    virtual void dropOtherPendingPasswords(const QString& pageUrl) = 0;
    virtual bool hasPendingPassword(const QString& pageUrl) = 0;
    virtual QVariantList passwordsForUrl(const QString& url) = 0;
    virtual QString monitorScript() = 0;
    virtual QWidget* dropPopup() = 0;
    virtual void showPasswords(const QRect& screenRect, const QVariantList& credentials, Page* page, qint64 frameId,
                               int height) = 0;
    // After an address change: 1 when a submitted credential is not saved yet (0 nothing, 2 saved).
    virtual int checkSubmittedPassword() { return 0; }
    // The script that fills the saved credential into a frame at |url| after its load; empty: none.
    virtual QString autoFillScript(const QString&) { return QString(); }
    virtual QString autoSubmitScript() { return QString(); }
};

// What a page's push-service calls ask of the push-message manager, in its terms. Main thread.
class PagePushService {
public:
    struct Publish {
        std::string topic;
        std::string clientIds;
        std::string webAppId;
        qint64 sendTime = 0;
        QByteArray body;
    };
    struct Received {
        int code = 0;
        std::string payload;
        std::string errorText;
        std::string webAppId;
        bool viewed = false;
    };
    struct Subscription {
        int browserId = -1;
        qint64 frameId = -1;
        QString callback;
        std::function<void(const Received&, const Subscription&)> handler;
        std::string host;
        int port = 0;
        Page* page = nullptr;
        QString url;
        QString webAppId;
    };
    virtual ~PagePushService() = default;
    virtual void pubData(const Publish& data, const std::string& host, int port) = 0;
    virtual void subTopic(const std::vector<std::string>& topics, const Subscription& info) = 0;
    virtual void unSubTopic(const std::vector<std::string>& topics, int browserId, qint64 frameId,
                            const std::string& host, int port) = 0;
    virtual void unSubTopicByFrame(int browserId, qint64 frameId) = 0;
    // The page ends: every subscription it holds ends with it.
    virtual void unSubTopicByPage(Page* page) = 0;
    virtual std::string getClientId() = 0;
    virtual void userLogin(const QString& userId) = 0;
    virtual void clearMessages(const QString& userId) = 0;
    virtual bool isCurrentUser(const QString& userId) = 0;
    // The App-mode setting MsgUserMode: messages go to the logged-in user only.
    virtual bool msgUserMode() = 0;
};

class Page : public RootPage, public QBaseWindow {
    Q_OBJECT
public:
    enum DisplayProperty {
        kLoadingState = 0,
        kAddress = 2,
        kFavicon = 3,
        kFindBar = 4,
        kSiteInfo = 5,
        kZoom = 6,
        kFocus = 7,
        kKernel = 8,
        kSiteType = 9,
    };

    Page(RootPage::Delegate* delegate, RootWindowInterface* rootWindow, const QString& url, QString content,
         int kernelType, QWidget* parent, const RootPage::Extras& extras = RootPage::Extras());
    // A page for a pop-up the browser asked for.
    Page(RootPage::Delegate* delegate, RootWindowInterface* rootWindow, CefWindowInfo& windowInfo,
         CefRefPtr<CefClient>& client, CefBrowserSettings& settings, QWidget* parent);
    ~Page() override;

    void goBack();
    void goForward();
    void reload();
    void reloadIgnoreCache();
    void stopLoad();
    void goHome();
    void print();
    void printToPDF(const QString& filePath);
    void showFindBar();
    void closeFindBars();
    int findBarHeight() const;
    void exitFullscreen();
    void showDevTools(const QPoint& point);
    void showSiteInfo(const QPoint& point);
    void setDevToolsTitle(const QString& text);
    void resizeBrowser();
    void zoomIn();
    void zoomOut();
    void zoomReset();
    void setZoomLevel(double factor);
    double zoomFactorValue() const { return zoomFactor; }
    int zoomIndexValue() const { return zoomIndex; }
    void toggleKernel();
    CefRefPtr<CefBrowser> GetBrowser() const override;
    RootWindowInterface* GetRootWindow() const;
    QCefView* cefViewWidget() const { return cefView; }
    QIeView* ieViewWidget() const { return ieView; }
    BrowserInvokeBridge* invokeBridge() const { return bridge; }
    Kv_Control_FindBar2* floatingFindBar() const { return findBar2; }
    Kv_Widget_PageDock* devToolsDockWidget() const { return devToolsDock; }
    RootPage::Delegate* pageDelegate() const { return delegate; }

    // The zoom table's position of a factor, -1 when it is not a step.
    static int ZoomIndexOf(double factor);
    static double ZoomFactorAt(int index);
    static QString ZoomLabelOf(double factor);
    // The site class an address shows when its load ended.
    static int SiteTypeOf(const QString& address, bool hasTlsInfo);
    // The title a page shows for an address and the title its document gave.
    static QString ShownTitle(const QString& address, const QString& title);
    // The console script that reports an outside scheme without a handler.
    static QString ExternalSchemeScript(const QString& url);
    // The address each kernel is sent to when a page switches to it.
    static QString ChromeKernelAddress(const QString& url);
    static QString IeKernelAddress(const QString& url);
    // The kernels a document's "renderer" META texts switch a page to, in order, starting from
    // |kernel|; none when the user chose the kernel.
    static QList<int> MetaKernelSwitches(const QStringList& metas, int kernel, bool chosenByUser);

    // The managers the password and push calls reach (not owned; null: none).
    static void SetPasswordService(PagePasswordService* service);
    static void SetPushService(PagePushService* service);
    // A received push message for |info|'s listener (pushCallback's target).
    void toRevMsg(const PagePushService::Received& message, const PagePushService::Subscription& info);
    // The push page event "callbackEvent" for one frame's listener.
    void sendCallbackEvent(int code, const QString& data, qint64 frameId, const QString& listenerName);

    // RootPage
    void OnWindowMoved() override;
    void CancelDownload() override;
    void openDialogIE(const QString& url) override;
    bool IsKernelChosenByUser() override { return kernelChosenByUser; }
    void setKernelType(int kernel, const QString& url) override;
    int GetKernelType() override { return kernelType; }
    int GetRootWindowId() override;
    void load(const QString& url) override;
    bool IsSiteInfoVisible() override;
    bool IsClosing() override;
    bool FinishClose() override;
    void DpiAdaption(double xRatio, double yRatio) override;
    void OnPageServiceCall(int browserId, qint64 frameId, const QString& method, const QVariantList& arguments) override;

    // QBaseWindow
    void ShowDevToolsDock(CefRefPtr<RootWindow> devToolsWindow, QWidget* devToolsWidget, int allowedAreas) override;
    void DispatchEvent(QCefEvent* event) override;

    // BrowserWindowDelegate
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    void OnSetAddress(const std::string& url) override;
    void OnSetTitle(const std::string& title) override;
    void OnSetFullscreen(bool fullscreen) override;
    void OnAutoResize(const CefSize& size) override;
    void OnSetLoadingState(bool isLoading, bool canGoBack, bool canGoForward) override;
    void OnStatusMessage(const std::string& text) override;
    void OnCreateNewTab(const std::string& url, bool activate) override;
    void OnBrowserLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            cef_transition_type_t transition) override;
    void OnBrowserLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;
    void OnFaviconChanged(const QImage& image, const std::string& iconUrl) override;
    void OnGotFocus() override;
    void OnSetClipboardText(const std::string& text) override;
    void OnFindResult(int count, int activeMatchOrdinal) override;
    void OnBeforeDownload(const DownLoadItemInfo& info, const std::string& suggestedName,
                          CefRefPtr<CefBeforeDownloadCallback> callback) override;
    void OnDownloadUpdated(const DownLoadItemInfo& info, CefRefPtr<CefDownloadItemCallback> callback) override;
    void OnNotifyCreatePage(const std::string& url, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                            CefBrowserSettings& settings, bool* handled) override;

    // BrowserWindowCallback
    void OnBrowserWindowClosing() override;
    void OnBrowserWindowDestroyed() override;
    bool OnKeyEvent(const CefKeyEvent& event) override;
    CefRefPtr<CefRequestContext> GetRequestContext() override;
    void OnOpenExternalUrl(const std::string& url) override;

signals:
    void dispalyPropertiesChanged(const Page* page, PageDisplayProperty property);
    void OnRemoteNotification(QString title, QString body);
    void ieNewWindow3(QString url);
    void ieWindowClosing(Page* page);
    void showSavePasswordPopup(bool showBtn, bool showPop);

public slots:
    void onTopLevelWindowMove(const QPoint& pos);
    void onSSLInfo();
    void OnPageDockClosing();
    void OnPageDockClosed();
    void onFindBarClosed();
    void onFindBarTextChanged(const QString& text, bool matchCase);
    void onFindBarUp(const QString& text, bool matchCase);
    void onFindBarDown(const QString& text, bool matchCase);
    void changeIEKernel();
    void changeChromeKernel();
    void framePasswordChanging(int browserId, qint64 frameId, QString method, QVariantList arguments);
    void dealPasswordRquest(const QString& url);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class PageImpl;
    void initUi();
    bool initCefView();
    // Makes the IE view and starts it on |url| (nothing for an empty one).
    bool initIeView(const QString& url);
    QWebEngineProfile* ieProfile() const;
    void onIeMetas(const QStringList& metas);
    void onIeBeforeNavigate();
    void onIeDocumentComplete(const QString& url);
    void applyZoom(double factor);
    void reapplySiteZoom();
    void emitProperty(PageDisplayProperty property) { emit dispalyPropertiesChanged(this, property); }
    void placeFloatingFindBar();
    void showDockWidget(QWidget* widget, int areas);
    void finishDownloadClose();
    void msgSubPubDeal(int browserId, qint64 frameId, const QString& method, const QVariantList& arguments);
    // Runs the saved credential's fill script in the frame's top frame a moment after its load.
    void autoFillLater(CefRefPtr<CefFrame> frame);

    PageImpl* impl = nullptr;
    RootPage::Delegate* delegate = nullptr;
    RootWindowInterface* rootWindow = nullptr;
    QVBoxLayout* layout = nullptr;
    QStackedWidget* stack = nullptr;
    QCefView* cefView = nullptr;
    QIeView* ieView = nullptr;
    Kv_Control_FindBar* findBar = nullptr;
    Kv_Control_FindBar2* findBar2 = nullptr;
    bool findMatchCase = false; // the case flag of the last search sent to the engine
    Kv_Widget_PageDock* devToolsDock = nullptr;
    int kernelType = 0;
    Kv_Popup_SiteInfo* siteInfo = nullptr;
    bool kernelChosenByUser = false;
    QString dockTitle;
    BrowserInvokeBridge* bridge = nullptr;
    double zoomFactor = 1.0;
    int zoomIndex = 7;
    std::string monitoredFrameUrl;
    std::function<void(const PagePushService::Received&, const PagePushService::Subscription&)> pushCallback;
    // The user asked to close the page while it was downloading.
    bool closeWanted = false;
};
