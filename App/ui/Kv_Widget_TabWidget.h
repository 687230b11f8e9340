/*
 * Declares the widget to which a browser window delegates its tabs and chrome. The window puts
 * pages in with insertTab and takes them out with removeTab or removeWidget. User actions travel
 * the other way as signals, and a signal such as tabCloseRequested only asks: the tab goes when
 * the window calls back in. State, move, DPI and composition changes of the top-level window are
 * pushed in through the onTopLevel slots. The inline accessors hand out the bars, panes and
 * pop-ups so the window can reach them directly.
 */
#pragma once
// The hub of a browser window: the tab bar over a stack of page widgets (one per tab, always in
// step), and around them the caption strip, navigation bar, bookmark bar, notify bar, the three
// side panes and the plugin-manager pop-up. Pushes the current page's state into the navigation
// bar, runs the chrome's numbered commands and hands window and application commands to its
// window as TabWidgetCmd (cmdTriggered). Created by MainWindow; GUI thread.
#include "Kv_Control_TabBar.h"
#include "TabWidgetCmd.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QVariant>
#include <QWidget>

// Forward declarations are enough because the class holds these types only as pointers. A file
// that calls through an accessor includes the real header, as MainWindow.cpp does for the
// navigation bar, the notify bar and the download pane.
class Kv_Control_BkmkBar;
class Kv_Control_NaviBar;
class Kv_Control_NotifyBar;
class Kv_Popup_General;
class Kv_Widget_Bookmark;
class Kv_Widget_Download;
class Kv_Widget_History;
class Kv_Widget_TabThumbnail;
class Page;
class PluginsManagerDialog;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QSpacerItem;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

typedef int PageDisplayProperty;

// Indexes in this interface are tab positions and shift when a tab is inserted, moved or removed.
// Code that must hold on to a page keeps the widget pointer and asks indexOf again.
class Kv_Widget_TabWidget : public QWidget {
    Q_OBJECT
public:
    explicit Kv_Widget_TabWidget(bool isInprivate, QWidget* parent = nullptr);
    ~Kv_Widget_TabWidget() override;

    // Callers use the returned index, not the one they asked for, to select the new tab.
    int insertTab(int index, QWidget* widget, const QIcon& icon, const QString& label);
    // Takes the tab out but leaves the widget alive: MainWindow still calls close() or
    // deleteLater() on it afterwards.
    void removeTab(int index);
    // Can be reached with a widget whose tab is already gone, since MainWindow calls it again when
    // the page is destroyed.
    void removeWidget(QWidget* widget);

    int count() const;
    int currentIndex() const;
    QWidget* currentWidget() const;
    QWidget* widget(int index) const;
    // A negative result means the widget has no tab; AddWindowWidget relies on it to avoid
    // inserting the same widget twice.
    int indexOf(QWidget* widget) const;

    void setTabText(int index, const QString& text);
    // The tool tip is shown as plain text: a title that looks like rich text is escaped.
    void setTabToolTip(int index, const QString& tip);
    QString tabText(int index) const;

    // Differs from currentWidget(): a tab may hold a widget that is no Page, such as the settings
    // page, so callers test the result for null.
    Page* currentPage() const;
    QList<Page*> pages() const;
    int currentFindBarHeight() const;
    QPoint findBarAnchorPos() const;

    // pos in the header's coordinates.
    bool isInTitleBar(const QPoint& pos) const;
    void applyAppMode();
    // Has to run while the tabs are still there, so MainWindow calls it before it removes the last
    // page's tab.
    void saveOpenPages();
    void showBookmarkWindow(QPoint anchor, QVariant extraInfo);
    void showHistoryWindow(QPoint anchor, QVariant extraInfo);
    void showDownloadWindow(QPoint anchor, QVariant extraInfo);
    QColor captionColor() const;
    void updateCaptionButtons();
    // Close-other and close-right of the tab context menu.
    void closeTabsOnTheRight(int index);

    Kv_Control_TabBar* tabBar() const { return tabBar_; }
    Kv_Control_NaviBar* naviBar() const { return naviBar_; }
    Kv_Control_BkmkBar* bookmarkBar() const { return bookmarkBar_; }
    Kv_Control_NotifyBar* notifyBar() const { return notifyBar_; }
    Kv_Widget_Bookmark* bookmarkPane() const { return bookmarkPane_; }
    Kv_Widget_History* historyPane() const { return historyPane_; }
    Kv_Widget_Download* downloadPane() const { return downloadPane_; }
    Kv_Popup_General* bookmarkPopup() const { return bookmarkPopup_; }
    Kv_Popup_General* historyPopup() const { return historyPopup_; }
    Kv_Popup_General* downloadPopup() const { return downloadPopup_; }
    PluginsManagerDialog* pluginManager() const { return pluginManager_; }
    QWidget* header() const { return header_; }
    QWidget* caption() const { return caption_; }
    QFrame* rightArea() const { return rightArea_; }
    QStackedWidget* pageStack() const { return pageStack_; }

    // Never called by the widget itself.
    virtual void tabInserted(int index);
    virtual void tabRemoved(int index);

signals:
    void currentChanged(int index);
    // MainWindow also emits this itself when a page asks to close its window, so both ways of
    // closing meet in one handler.
    void tabCloseRequested(int index);
    void tabBarClicked(int index);
    void tabBarDoubleClicked(int index);
    void btnMinClicked();
    void btnMaxNormalClicked();
    void btnCloseClicked();
    void btnSkinClicked(QVariant para);
    void btnFullScrnClicked();
    // Two signals share this name, so a connection by member pointer must pick one with QOverload;
    // MainWindow listens to the form with the QVariant.
    void cmdTriggered(int cmd, QVariant para);
    void cmdTriggered(int cmd);
    void showSettings(KvE_Settings page = KvE_Settings(0));

public slots:
    void setCurrentIndex(int index);
    void setCurrentWidget(QWidget* widget);
    // MainWindow also calls this with an unchanged state, right after flipping the bookmark bar
    // setting, so it must not return early when the state is already known.
    void onTopLevelWindowStateChanged(Qt::WindowStates state);
    void onTopLevelWindowMoved();
    void onTopLevelDwmCompsitionChanged();
    // The ratios are dots per inch over 96, so 144 dpi arrives as 1.5.
    void onTopLevelWindowDpiChanged(double xRatio, double yRatio);
    // MainWindow connects this directly, so it runs inside the page's own call, before that call
    // returns.
    void onPageDisplayPropertyChanged(const Page* page, PageDisplayProperty property);
    void onShowSavePassword(bool showBtn, bool showPop);
    void onTabbarContextMenuTriggered(int index, Kv_Control_TabBar::ContextMenuActionType type);
    void onNavigateBarCmdTriggered(int cmd1, QVariant var, QVariant extraInfo);
    void onBkmkBarCmdTriggered(int command, QString url);
    void onBkmkWidgetCmdTriggered(int cmd1, QVariant var);
    void onHisWidgetCmdTriggered(int cmd1, QVariant var, QVariant extraInfo);
    void onBookmarkWidgetPinOrCloseClicked();
    void onHistoryWidgetPinOrCloseClicked();
    void onDownloadWidgetPinOrCloseClicked();
    void onShowTabThumnail(QPoint g_pos, int index);
    // The pages a push message was just delivered to: the left-most of them becomes current.
    void onChangeCurrentTabPage(QList<void*> pages);

private slots:
    void _q_showTab(int index);
    void _q_tabMoved(int from, int to);
    void _q_removeTab(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum class PaneOpen { Current, NewPage, NewWindow, Inprivate };
    void openPaneAddress(PaneOpen how, const QVariant& var);
    void updateNaviBar();
    void refreshStar();
    void showPane(QWidget* pane, Kv_Popup_General* popup, QPoint anchor, QVariant extraInfo, int leftShift,
                  const char* where);
    void pinOrClosePane(QWidget* pane, Kv_Popup_General* popup, const char* where);
    void setPanePinMode(QWidget* pane, int mode);
    Kv_Popup_General* popupOf(QWidget* pane) const;
    void showCommonChrome();
    void showAppModeChrome(const QPixmap& icon);
    void drawMaxButton(Qt::WindowStates state);

    bool isInprivate;
    double xRatio = 1.0, yRatio = 1.0;
    bool darkCaption;
    QWidget* header_;
    QVBoxLayout* topLayout;
    QHBoxLayout* centreLayout;
    QWidget* caption_;
    QHBoxLayout* captionLayout;
    QSpacerItem* tabTopSpacer;
    Kv_Control_TabBar* tabBar_;
    QToolButton* addButton;
    QLabel* iconLabel;
    QLabel* titleLabel;
    QToolButton* menuButton;
    QToolButton *minButton, *maxButton, *closeButton;
    QHBoxLayout* captionButtonsLayout;
    QToolButton* peripheralButton;
    QToolButton* emptyCacheButton;
    Kv_Control_NaviBar* naviBar_;
    Kv_Control_BkmkBar* bookmarkBar_;
    Kv_Control_NotifyBar* notifyBar_;
    QFrame* leftArea;
    QVBoxLayout* leftLayout;
    QStackedWidget* pageStack_;
    QFrame* rightArea_;
    QVBoxLayout* rightLayout;
    Kv_Widget_TabThumbnail* thumbnail;
    QPropertyAnimation* thumbnailAnimation;
    Kv_Widget_Bookmark* bookmarkPane_;
    Kv_Popup_General* bookmarkPopup_;
    Kv_Widget_History* historyPane_;
    Kv_Popup_General* historyPopup_;
    Kv_Widget_Download* downloadPane_;
    Kv_Popup_General* downloadPopup_;
    PluginsManagerDialog* pluginManager_;
};
