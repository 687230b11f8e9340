#pragma once
// The common base of every widget that hosts one browser view (a tab page, a pop-up window):
// keeps the page's display state, turns the browser's key events into ZNkeyEvent signals, marks
// the browser's shortcuts, and declares the page operations a window calls on any page. The
// window holding pages hears of them through RootPage::Delegate. Main thread.

#include "BrowserWindowDelegate.h"
#include "ZNkeyEvent.h"

#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QVariantList>

#include <string>

class RootPage : public QMainWindow, public BrowserWindowDelegate, public BrowserWindowCallback {
    Q_OBJECT
public:
    class Delegate {
    public:
        virtual ~Delegate();
        virtual void OnPageClosed(RootPage* page) = 0;
        virtual void ClosePage(RootPage* page) = 0;
        virtual void OnPageDestroyed(RootPage* page) = 0;
        virtual void OnPageCreated(RootPage* page) = 0;
        virtual void SetCurrentPage(RootPage* page) = 0;
        virtual void OnPageClosing(RootPage* page) = 0;
        virtual void OnPageTitleChanged(RootPage* page, const QString& title) = 0;
        virtual void OnPageReserved1(int, int, int, int) {}
        virtual void OnPageStatusMessage(const QString& text) = 0;
        virtual void OnPageCreateNewTab(const std::string& url, bool activate) = 0;
        virtual void OnNotifyCreatePage(CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                                        CefBrowserSettings& settings, bool* handled) = 0;
        virtual void OnPageReserved2(int) {}
        virtual void OnPageLoadEnd(RootPage* page) = 0;
        virtual void OnPageBeforeDownload(DownLoadItemInfo info, const std::string& suggestedName,
                                          CefRefPtr<CefBeforeDownloadCallback>& callback) = 0;
        // The same, naming the page that downloads.
        virtual void OnPageBeforeDownloadFrom(RootPage* page, DownLoadItemInfo info, const std::string& suggestedName,
                                              CefRefPtr<CefBeforeDownloadCallback>& callback)
        {
            Q_UNUSED(page);
            OnPageBeforeDownload(info, suggestedName, callback);
        }
        virtual void OnPageDownloadUpdated(DownLoadItemInfo info, CefRefPtr<CefDownloadItemCallback>& callback) = 0;
        virtual void OnSetFullscreen(bool fullscreen);
        virtual void OnPageBrowserGotFocus(void* reserved);
    };

    struct Extras {
        std::string first;
        std::string second;
    };

    explicit RootPage(QWidget* parent = nullptr);
    ~RootPage() override;

    static const char* const kDefaultFavicon;

    QString GetUrl() const { return address; }
    void SetUrl(const QString& url) { address = url; }
    void SetContent(const QString& text) { content = text; }
    QString GetTitle() const { return title; }
    const QPixmap& GetFavicon() const { return favicon; }
    void SetFavicon(const QPixmap& pixmap);
    void ResetFavicon() { favicon = QPixmap(); }
    QString GetIconUrl() const { return iconPath; }
    void SetIconUrl(const QString& path) { iconPath = path; }
    void SetZoomText(const QString& text) { zoomText = text; }
    void SetCanGoBack(bool value) { canGoBack = value; }
    void SetCanGoForward(bool value) { canGoForward = value; }
    void SetLoading(bool value) { loading = value; }
    bool IsDownloading() const { return downloading; }
    void SetDownloading(bool value) { downloading = value; }
    bool IsDownloadCanceled() const { return downloadCanceled; }
    void SetDownloadCanceled(bool value) { downloadCanceled = value; }
    int GetPageId() const { return pageId; }
    void SetPageId(int id) { pageId = id; }
    bool IsAutoSubmit() const { return autoSubmit; }
    void SetAutoSubmit(bool value) { autoSubmit = value; }

    virtual void OnWindowMoved();
    virtual void CancelDownload();
    virtual void openDialogIE(const QString& url);
    virtual bool IsKernelChosenByUser();
    virtual void setKernelType(int kernel, const QString& url);
    virtual int GetKernelType();
    virtual int GetRootWindowId();
    virtual void load(const QString& url);
    virtual bool IsSiteInfoVisible();
    virtual bool IsClosing();
    virtual bool FinishClose();
    virtual void DpiAdaption(double xRatio, double yRatio);
    virtual void OnPageServiceCall(int browserId, qint64 frameId, const QString& method, const QVariantList& arguments);

    // BrowserWindowCallback
    bool OnPreKeyEvent(const CefKeyEvent& event, bool* isKeyboardShortcut) override;
    bool OnKeyEvent(const CefKeyEvent& event) override;

    // Whether (modifiers, virtual key) is one of the browser's own shortcuts.
    static bool IsBrowserShortcut(uint32_t modifiers, int virtualKey);

    // Display state the window's tab widget reads when a page announces a change.
    QString address;
    QString content;
    QString title;
    bool canGoBack = false;
    bool canGoForward = false;
    bool loading = false;
    bool findBarShown = false;
    QString zoomText;
    QPixmap favicon;
    int siteType = 255;
    Extras extras;
    bool downloading = false;
    bool downloadCanceled = false;
    QString iconPath;
    int pageId = 1;
    bool autoSubmit = false;

    void OnPageCrashed() override { emit pageCrashed(); }

signals:
    void pageKeyPressEvent(ZNkeyEvent event);
    void pageKeyReleaseEvent(ZNkeyEvent event);
    // The page's render process ended and the page waits for the user to reload it.
    void pageCrashed();
};
