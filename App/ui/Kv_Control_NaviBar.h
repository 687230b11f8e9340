#pragma once
// The toolbar under the tab bar of a browser window: navigation buttons, the address bar, the
// web-search field, the side-pane and tool buttons and the main menu. It acts on nothing itself:
// every user action leaves it as one numbered command (cmdTriggered). GUI thread only.
#include "NaviBarCmd.h"

#include <QFrame>
#include <QVariant>
#include <functional>

namespace SearchEngineData {
struct SearchEngineInfo;
}
class Kv_Control_AddressBar;
class Kv_Control_ZoomBar;
class QAction;
class QGraphicsDropShadowEffect;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

class Kv_Control_NaviBar : public QFrame {
    Q_OBJECT
public:
    using NaviBarCmd = NaviBarCmdNs::NaviBarCmd;
    // The process manager's outside-scheme launcher (it lives above this library): answers true when
    // it took the address over. Set once at start-up; unset, no address is taken over.
    using OpenSchemeUrlHook = std::function<bool(const QString& url, bool fromFilePage, QWidget* parent)>;
    static void setOpenSchemeUrlHook(OpenSchemeUrlHook hook);

    explicit Kv_Control_NaviBar(bool isInprivate, QWidget* parent = nullptr);
    ~Kv_Control_NaviBar() override;

    void setLoadingState(bool isLoading, bool canGoBack, bool canGoForward);
    void setUrl(const QString& url);
    void setBookmarked(bool bookmarked);
    void setAddressBarHintVisible(bool visible);
    void setSiteInfoChecked(bool checked);
    void setMarkSiteChecked(bool checked);
    void setZoomText(const QString& text);
    void clearAddressFocus();
    void setKernelType(int kernelType);
    void setSecurityLevel(int level);
    void setControlsEnabled(bool enabled);
    void onShowSavePasswordPopup(bool showBtn, bool showPop);
    // The save button's checked state (unchecked when the save pop-up closes).
    void setSavePasswordChecked(bool checked);
    void setBookmarkButtonChecked(bool checked);
    void setHistoryButtonChecked(bool checked);
    void setDownloadButtonChecked(bool checked);
    void setPluginButtonChecked(bool on);
    void onShowHistoryWindow();
    QMenu* mainMenu() const { return mainMenu_; }
    QPoint findBarAnchorPos() const;
    void setScale(double xRatio, double yRatio);
    void updateCompleterPos();

    Kv_Control_AddressBar* addressBarWidget() const { return addressBar; }

signals:
    void cmdTriggered(int cmd, QVariant para, QVariant extraInfo);
    void cmdTriggered(int cmd, QVariant para);

public slots:
    void loadSystemSettings();
    void onNotificationMessageChanged(int severity);
    void onShowBookmarkWindow();
    void onShowNotifyWindow();
    void onShowDownloadWindow();
    // The screen's logical DPI changed: open panes and the plugin pop-up are placed again.
    void onLogicalDpiChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void emitCmd(int cmd, const QVariant& para = QVariant(), const QVariant& extraInfo = QVariant());
    void loadSearchEngines();
    void navigateInput();
    void startWebSearch();
    void buildMainMenu();
    void setIcons();
    void showPaneLater(QToolButton* button, int cmd);
    QPoint bottomRightOf(QToolButton* button) const;
    QAction* addCmdAction(QMenu* menu, const QString& text, int cmd, const QString& icon = QString(),
                          const QKeySequence& shortcut = QKeySequence());

    QHBoxLayout* layout_;
    QToolButton *back, *forward, *refresh, *stop, *home;
    SearchEngineData::SearchEngineInfo* addressBarEngine;
    Kv_Control_AddressBar* addressBar = nullptr;
    QToolButton *siteInfo, *addressBarHint, *markSite, *savePassword, *kernelSwitch;
    QGraphicsDropShadowEffect* searchShadow;
    QFrame* searchFrame;
    QLineEdit* searchEdit = nullptr;
    QLabel* engineIcon = nullptr;
    QToolButton* searchButton;
    SearchEngineData::SearchEngineInfo* searchBarEngine;
    QString engineIconPath;
    QToolButton *bookmarks, *history, *downloads, *capture, *inprivate, *notify, *menuButton, *plugins, *peripherals;
    QMenu* mainMenu_ = nullptr;
    QMenu *bookmarkMenu, *cacheMenu, *captureMenu, *moreMenu, *helpMenu;
    QAction *actNewInprivate, *actPrintToPdf, *actInternetOptions, *actShowBookmarkBar, *actBookmarkManage;
    QAction *actScreenRecord, *actGifRecord;
    Kv_Control_ZoomBar* zoomBar;
    bool isInprivate;
};
