#pragma once

class Kv_Widget_AppSettings;
class QFileDialog;

#include <QHash>
#include <QPointer>
#include <QSet>
// The browser's top-level window: one tab widget whose tabs hold pages or plain widgets, the lock
// screen beside it in a stack, on the frameless base. It hosts its pages (RootPage::Delegate) and
// answers its root window (QBaseWindow): opening pages and widgets, commands from the chrome,
// closing by its rules, keyboard shortcuts, full screen, App mode and the lock. Main thread.

#include "CFramelessWindow.h"
#include "MainWindowParams.h"
#include "Page.h"
#include "QBaseWindow.h"
#include "RootPage.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>

class QCefView;
class QStackedWidget;
class Kv_Widget_TabWidget;
class Kv_Widget_Locked;
class Kv_Popup_Inprivate;
class Kv_Control_QuitFullScrnLabel;
class Kv_Dialog_CloseComfirm;
class Kv_Widget_AppSettings;
class RootWindowInterface;

class MainWindow : public CFramelessWindow, public QBaseWindow, public RootPage::Delegate {
    Q_OBJECT
public:
    // The actions of the shortcut table, in the table's order.
    enum ShortcutAction {
        ToggleAppMode, ShowTetris, LoadSearchSite, ShowSavePassword, ZoomIn, ZoomOut, ZoomReset,
        ToggleBookmarkBar, ToggleFullScreen, Refresh, DevTools, FindBar, DevToolsAtCursor, Print, PrintToPdf,
        RefreshIgnoreCache, NewTab, ViewSource, CloseTab, GoBack, GoForward, EscapeKey, NextTab, NewWindow,
        NewInprivateWindow, GoHome, LockApp, ShowHistory, ShowDownloads, OpenAppModeConfig
    };
    Q_ENUM(ShortcutAction)

    // Drops a held key's repeated presses: one press per key until its release is seen. The window
    // forgets the key when it loses activation, since the release may then reach another window.
    class KeyRepeatFilter {
    public:
        bool press(int key);  // false: a repeat, ignored
        void release(int key) { releasedKey = key; }
        void forget() { lastKey = -1; releasedKey = -1; }
        int lastKey = -1;
        int releasedKey = -1;
    };

    // What the last steps of a close do with the open-pages record, by the count of open windows.
    enum CloseSaving { SaveAfterDownloadQuestion, SaveOnly, NoSaving };

    struct OpenPage {
        QString url;
        int kernelType = 0;
    };

    MainWindow(RootWindowInterface *rootWindow, const MainWindowParams &params, QWidget *parent = nullptr);
    ~MainWindow() override;

    // ---- rules, kept free of the window's state so they can be checked on their own
    // The address a page opened for |url| loads.
    static QString targetUrl(const QString &url, bool inPrivate, const QString &newTabPage);
    // The actions a key press (engine modifiers |m|, virtual key |k|) runs, in order.
    static QList<ShortcutAction> shortcutActions(quint32 m, int k, bool appMode);
    // Whether a close request hides the window instead of closing (n: open main windows).
    static bool closeHides(int n, int hiddenWhenClose, bool quitting, bool captionButton, int pageCount);
    static CloseSaving closeSaving(int n);
    // The open-pages record's pages and current index; |ok| false when it is no JSON object.
    static QList<OpenPage> parseOpenPages(const QByteArray &record, int *curIndex, bool *ok);
    // The history throttle: whether a visit of |url| at |now| (UTC seconds) becomes a record;
    // keeps the process-wide last time and URL.
    static bool historyGate(qint64 now, const QString &url);
    static void resetHistoryGateForTest();
    static void setClockForTest(std::function<qint64()> clock);
    // The settings page the windows show in place of the application's (null: the application's).
    static void setSettingsPageForTest(Kv_Widget_AppSettings *page);
    // The file a download with |suggestedName| goes to in |folder|; empty when the name would
    // leave the folder.
    static QString downloadTarget(const QString &folder, const QString &suggestedName);
    // The Qt key's virtual-key code.
    static int virtualKeyOf(int qtKey);
    // Where Ctrl+keypad 9 opens AppMode.ini.
    static QString appModeConfigPath();

    // ---- QBaseWindow
    int AddWindowWidget(QWidget *widget, const QIcon &icon, int deleteWhenClose) override;
    int AddWindowPage(const QString &url, int activate, QString content, int kernelType,
                      const std::string *extra) override;
    int AddWindowPage(const QString &url, bool activate, const QString &content, int kernelType,
                      const PageExtras &extras);
    void LoadUrl(const QString &url) override;
    void ShowNotification(const QString &message, const QString &firstLabel, std::function<void()> firstAction,
                          const QString &secondLabel, std::function<void()> secondAction, int kind) override;
    void OnAppModeChanged(bool appMode) override;
    void DispatchEvent(QCefEvent *event) override;
    // True once the window's close has begun (it no longer counts as an open main window).
    bool HasPages() const override { return closeCount > 0; }
    bool IsClosing() const { return closeCount > 0; }
    bool HasPageByUrl(const QString &url) const override;
    void NotifyPages(bool value) override;
    CefRefPtr<CefBrowser> GetBrowser() const override;
    void OnZNKeyPressEvent(const ZNkeyEvent &event) override;
    void OnZNKeyReleaseEvent(const ZNkeyEvent &event) override;
    void ShowDevToolsDock(CefRefPtr<RootWindow> devToolsWindow, QWidget *devToolsWidget, int allowedAreas) override;

    // ---- RootPage::Delegate
    void OnPageClosed(RootPage *page) override;
    void ClosePage(RootPage *page) override;
    void OnPageDestroyed(RootPage *page) override;
    void OnPageCreated(RootPage *page) override;
    void SetCurrentPage(RootPage *page) override;
    void OnPageClosing(RootPage *page) override;
    void OnPageTitleChanged(RootPage *page, const QString &title) override;
    void OnPageStatusMessage(const QString &text) override;
    void OnPageCreateNewTab(const std::string &url, bool activate) override;
    void OnNotifyCreatePage(CefWindowInfo &windowInfo, CefRefPtr<CefClient> &client, CefBrowserSettings &settings,
                            bool *handled) override;
    void OnPageLoadEnd(RootPage *page) override;
    void OnPageBeforeDownload(DownLoadItemInfo info, const std::string &suggestedName,
                              CefRefPtr<CefBeforeDownloadCallback> &callback) override;
    void OnPageBeforeDownloadFrom(RootPage *page, DownLoadItemInfo info, const std::string &suggestedName,
                                  CefRefPtr<CefBeforeDownloadCallback> &callback) override;
    // A page whose downloads were refused this many times in its current document is not asked
    // again; its further downloads are dropped.
    static constexpr int kDownloadRefusalLimit = 3;
    void OnPageDownloadUpdated(DownLoadItemInfo info, CefRefPtr<CefDownloadItemCallback> &callback) override;
    void OnSetFullscreen(bool fullscreen) override;

    // ---- commands and closing
    void openNewWindow(const QString &url, bool inPrivate, const QStringList &urls);
    void closePageFromIndex(int index, bool closePage);
    void closeAllPages();
    bool cancelAllDownload();
    bool closeWidgetTab(int index);
    bool hideInsteadOfClose();
    void saveWindowGeometry();
    void restoreLastPages();

    // ---- states
    void toggleAppMode();
    void toggleFullScreen();
    void setFullScreen(bool on);
    bool isLocked() const;

    void onRefresh();
    void onRefreshIgnoreCache();
    void nextTab();
    void closeCurrentTabLater();
    void showDownloads();
    void showTetris();
    void openAppModeConfig();
    QPoint findBarAnchorPos() const;

    Kv_Widget_TabWidget *tabWidget() const { return tabWidget_; }
    Kv_Widget_Locked *lockScreen() const { return lockScreen_; }
    QStackedWidget *stack() const { return stack_; }
    const QList<Page *> &pageList() const { return pages; }
    Page *page() const;
    QCefView *view() const;
    bool inPrivateWindow() const { return inPrivate; }

signals:
    void windowStateChanged(Qt::WindowStates state);
    void windowMoved(const QPoint &pos);
    void NewNotificationMessage(const QVariant &message);

public slots:
    void onTabWidgetCmdTrigged(int cmd, QVariant para);
    void OnTabCloseRequested(int index);
    void onAppModeChanged();
    void showSettings(int page = 0);
    void onLockMainWindow(bool lock);
    void showQuitFullScreenLable(QString text, bool show = true);
    void onDpiScaleChanged(double x, double y);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void enterEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool isInTitleBar(const QPoint &pos) override;
    // In-private windows draw their frame line black.
    bool isDarkStyle() override { return inPrivate; }

private:
    void startUp();
    void connectSettingsPage(Kv_Widget_AppSettings *settings);
    void connectPage(Page *page, bool withNotification);
    int insertPage(Page *page, const QString &label, bool activate);
    void runShortcut(ShortcutAction action);
    void finalClose(QTimer *timer, int n);
    void checkComponents();
    void applyScreenDpi();
    void showStatusMessage(const QString &text);
    static int nextPageNumber();
    // The save question for a download, answered later (never inside the engine's call-back).
    void askDownloadTarget(QObject *page, const DownLoadItemInfo &info, const QString &suggested);
    void answerDownload(uint did, const QString &path);
    quint64 documentOf(QObject *page) const;

    QWidget *centralWidget_ = nullptr;
    Kv_Widget_TabWidget *tabWidget_ = nullptr;
    RootWindowInterface *rootWindow = nullptr;
    QString url;
    bool openUrl = true;
    int kernelType = 0;
    bool inPrivate = false;
    QStringList urls;
    PageExtras pageExtras;
    QStackedWidget *stack_ = nullptr;
    Kv_Widget_Locked *lockScreen_ = nullptr;
    Kv_Popup_Inprivate *inprivatePopup = nullptr;
    Kv_Control_QuitFullScrnLabel *fullScreenHint = nullptr;
    Kv_Dialog_CloseComfirm *closeConfirm = nullptr;
    QList<Page *> pages;
    QList<Page *> closingPages;
    Page *currentPage = nullptr;
    bool firstShow = true;
    int closeCount = 0;
    Qt::WindowStates stateBeforeFullScreen = Qt::WindowNoState;
    KeyRepeatFilter repeatFilter;
    bool closeButtonClicked = false;

    // Downloads taken into their temporary file while the user is asked where they go.
    struct HeldDownload {
        DownLoadItemInfo info;
        QPointer<QObject> page;
        quint64 document = 0;
        CefRefPtr<CefDownloadItemCallback> item;
        DownLoadItemInfo last;  // the engine's last report
        bool reported = false;
        bool paused = false;
    };
    QHash<uint, HeldDownload> heldDownloads_;
    QSet<uint> droppedDownloads_;  // refused before the engine reported them
    QPointer<QFileDialog> downloadQuestion_;
    struct DownloadRefusals {
        quint64 document = 0;
        int count = 0;
        int unasked = 0;
    };
    QHash<QObject *, DownloadRefusals> downloadRefusals_;
};
