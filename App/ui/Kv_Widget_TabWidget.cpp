/*
 * Builds the body of a browser window: a header of caption, tabs and bars above a stack of pages,
 * with room for one pinned pane on the right. The tab bar and the stack hold the same pages in the
 * same order. Pages are added to and removed from the stack first and the bar follows, while the
 * choice of the current tab runs from the bar to the stack. Tab changes and page state are copied
 * into the navigation bar. Commands from bars and panes act on the current page, a pane or a bar,
 * or leave through cmdTriggered.
 */
#include "Kv_Widget_TabWidget.h"

#include "CCefManager.h"
#include "CFramelessWindow.h"
#include "Config.h"
#include "Kv_Control_BkmkBar.h"
#include "Kv_Control_NaviBar.h"
#include "Kv_Control_NotifyBar.h"
#include "Kv_Popup_General.h"
#include "Kv_UtilsHelper.h"
#include "Kv_Widget_Bookmark.h"
#include "Kv_Widget_Download.h"
#include "Kv_Widget_History.h"
#include "Kv_Widget_TabThumbnail.h"
#include "MainContext.h"
#include "MqttClientManager.h"
#include "Page.h"
#include "PasswordManager.h"
#include "PluginsManagerDialog.h"
#include "ZNApplication.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QStyleOption>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

using namespace NaviBarCmdNs;

namespace {

// App mode is read afresh on each call. A missing context or CEF manager counts as off, so callers
// need no null checks of their own.
bool appModeOn()
{
    MainContext* context = MainContext::Get();
    CCefManager* manager = context ? context->GetCefManager() : nullptr;
    return manager && manager->appMode();
}

QPixmap drawnIcon(int kind, const QColor& color, double xRatio, double yRatio, qreal penWidth = 1)
{
    QPixmap pixmap(qMax(1, int(12 * xRatio)), qMax(1, int(12 * yRatio)));
    Kv_UtilsHelper::DrawButtonIcon(kind, pixmap, color, penWidth);
    return pixmap;
}

// The minimum size is the one for a ratio of 1; updateCaptionButtons() later rescales the
// minimize, maximize and close buttons. The parent owns the button.
QToolButton* captionButton(const char* objectName, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(tip);
    button->setMinimumSize(46, 30);
    return button;
}

// Command parameters arrive as untyped variants. One that cannot be read as text gives an empty
// string, so a command sent without a parameter acts like one with an empty address.
QString paraString(const QVariant& v)
{
    return v.canConvert<QString>() ? v.toString() : QString();
}

// A variant that holds no point gives (0, 0), which the NaviBar_SavePassword command takes to mean
// that no anchor was sent.
QPoint paraPoint(const QVariant& v)
{
    return v.canConvert<QPoint>() ? v.toPoint() : QPoint();
}

// An unusable variant gives an empty list, while a single string converts to a list of one.
QStringList paraList(const QVariant& v)
{
    return v.canConvert<QStringList>() ? v.toStringList() : QStringList();
}

} // namespace

// The order here matters: widgets are built first, then the event filter is installed, and signals
// are connected last, because eventFilter() and the slots use naviBar_, bookmarkBar_ and the panes
// without null checks. Screen ratios and window state arrive later through the onTopLevel methods.
Kv_Widget_TabWidget::Kv_Widget_TabWidget(bool inprivate, QWidget* parent)
    : QWidget(parent), isInprivate(inprivate), darkCaption(inprivate)
{
    // Registering the types by name lets their values travel through queued signal connections as
    // well as direct ones.
    qRegisterMetaType<TabWidgetUrlAndPrivate>("TabWidgetUrlAndPrivate");
    qRegisterMetaType<TabWidgetPrivateAndUrls>("TabWidgetPrivateAndUrls");
    qRegisterMetaType<KvE_Settings>("KvE_Settings");

    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding, QSizePolicy::TabWidget));
    setFocusPolicy(Qt::TabFocus);

    topLayout = new QVBoxLayout(this);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);

    header_ = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header_);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);

    caption_ = new QWidget;
    caption_->setMouseTracking(true);
    captionLayout = new QHBoxLayout(caption_);
    captionLayout->setContentsMargins(4, 0, 0, 0);
    captionLayout->setSpacing(4);

    iconLabel = new QLabel(caption_);
    iconLabel->setMinimumHeight(30);
    titleLabel = new QLabel(caption_);
    titleLabel->setObjectName("WinTitleLabel");
    // Markup in a window title is shown as typed instead of being rendered.
    titleLabel->setTextFormat(Qt::PlainText);
    // Mouse events over the title go to caption_ beneath it, in line with isInTitleBar(), which
    // counts the title text as part of the title bar.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    captionLayout->addWidget(iconLabel);
    captionLayout->addWidget(titleLabel);

    auto* tabColumn = new QVBoxLayout;
    tabColumn->setContentsMargins(0, 0, 0, 0);
    tabColumn->setSpacing(0);
    // The layout owns the spacer; the member is kept so that onTopLevelWindowDpiChanged() can
    // resize it.
    tabTopSpacer = new QSpacerItem(1, 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
    tabColumn->addItem(tabTopSpacer);
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(2);
    tabBar_ = new Kv_Control_TabBar(isInprivate, caption_);
    tabBar_->setObjectName("browser_tabwidget_tabbar");
    tabBar_->setDrawBase(false);
    tabBar_->setMovable(true);
    tabBar_->setTabsClosable(true);
    addButton = new QToolButton(caption_);
    addButton->setObjectName("btn_add_page_");
    addButton->setToolTip(tr("click to add"));
    addButton->setIcon(QIcon(":/Resources/imgs/addb_30px.png"));
    addButton->setMinimumSize(28, 28);
    addButton->setIconSize(QSize(28, 28));
    tabRow->addWidget(tabBar_);
    tabRow->addWidget(addButton);
    // This stretch takes up the spare width of the row, which keeps the add button right beside
    // the tab bar.
    tabRow->addItem(new QSpacerItem(6, 6, QSizePolicy::Expanding, QSizePolicy::Minimum));
    tabColumn->addLayout(tabRow);
    captionLayout->addLayout(tabColumn);
    captionLayout->addItem(new QSpacerItem(80, 20, QSizePolicy::MinimumExpanding, QSizePolicy::Expanding));

    auto* buttonsColumn = new QVBoxLayout;
    buttonsColumn->setContentsMargins(0, 0, 0, 0);
    buttonsColumn->setSpacing(0);
    captionButtonsLayout = new QHBoxLayout;
    captionButtonsLayout->setContentsMargins(0, 0, 0, 0);
    captionButtonsLayout->setSpacing(1);
    captionButtonsLayout->addItem(new QSpacerItem(6, 6, QSizePolicy::Expanding, QSizePolicy::Minimum));
    menuButton = captionButton("MinBtn", tr("minimize"), caption_);
    peripheralButton = captionButton("PeripheralBtn", tr("showperipheral"), caption_);
    peripheralButton->setIcon(Kv_UtilsHelper::LoadIconPixmap(":/Resources/imgs/svg/devices_manage.svg"));
    emptyCacheButton = captionButton("Empty cache", tr("Empty cache"), caption_);
    emptyCacheButton->setIcon(Kv_UtilsHelper::LoadIconPixmap(":/Resources/imgs/svg/remove_cache.svg"));
    const QString flatButton = "QToolButton{border:none;background:transparent;}"
                               "QToolButton:hover{background:rgba(175,175,175,50%);}";
    peripheralButton->setStyleSheet(flatButton);
    emptyCacheButton->setStyleSheet(flatButton);
    minButton = captionButton("MinBtn", tr("minimize"), caption_);
    maxButton = captionButton("MaxBtn", tr("maximize"), caption_);
    closeButton = captionButton("CloseBtn", tr("close"), caption_);
    for (QToolButton* b : {menuButton, peripheralButton, emptyCacheButton, minButton, maxButton, closeButton})
        captionButtonsLayout->addWidget(b);
    // Flat caption buttons; the close button turns red under the mouse, where its cross turns white.
    for (QToolButton* b : {minButton, maxButton, closeButton, addButton})
        b->setAutoRaise(true);
    closeButton->setStyleSheet("QToolButton#CloseBtn{border:none;background:transparent;}"
                               "QToolButton#CloseBtn:hover{background:#E81123;}");
    buttonsColumn->addLayout(captionButtonsLayout);
    buttonsColumn->addItem(new QSpacerItem(6, 6, QSizePolicy::Minimum, QSizePolicy::Expanding));
    captionLayout->addLayout(buttonsColumn);

    // These first icons use a ratio of 1 and a plain colour. updateCaptionButtons() redraws them
    // from the stored ratios and the real caption colour.
    const QColor iconColor = isInprivate ? Qt::white : Qt::black;
    minButton->setIcon(drawnIcon(1, iconColor, 1, 1));
    maxButton->setIcon(drawnIcon(2, iconColor, 1, 1));
    closeButton->setIcon(drawnIcon(5, iconColor, 1, 1));
    menuButton->hide();

    naviBar_ = new Kv_Control_NaviBar(isInprivate, header_);
    naviBar_->setObjectName("browser_tabwidget_navigatebar");
    bookmarkBar_ = new Kv_Control_BkmkBar(header_);
    notifyBar_ = new Kv_Control_NotifyBar(header_);
    notifyBar_->hide();
    headerLayout->addWidget(caption_);
    headerLayout->addWidget(naviBar_);
    headerLayout->addWidget(bookmarkBar_);
    headerLayout->addWidget(notifyBar_);
    // As the layout's menu bar the header sits above all other content and outside the margins.
    // While it is hidden it takes no height, so the pages fill the window in full screen and in
    // app mode without a title bar.
    topLayout->setMenuBar(header_);

    centreLayout = new QHBoxLayout;
    // Before Windows 8 a border of 4 is left at the left, right and bottom;
    // onTopLevelWindowStateChanged() removes it while the window is maximized or full screen.
    if (Kv_UtilsHelper::IsWindows8OrLater())
        centreLayout->setContentsMargins(0, 0, 0, 0);
    else
        centreLayout->setContentsMargins(4, 0, 4, 4);
    centreLayout->setSpacing(0);
    leftArea = new QFrame(this);
    leftArea->setObjectName("tabwidget_central_left_side_widget");
    leftLayout = new QVBoxLayout(leftArea);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    pageStack_ = new QStackedWidget(this);
    pageStack_->setObjectName("browser_tabwidget_stackedwidget");
    pageStack_->setLineWidth(0);
    pageStack_->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::TabWidget));
    rightArea_ = new QFrame(this);
    rightArea_->setObjectName("tabwidget_central_right_side_widget");
    // This area holds one pinned pane at a fixed width, so the page stack gives up or regains
    // exactly this much when the area is shown or hidden.
    rightArea_->setFixedWidth(350);
    rightLayout = new QVBoxLayout(rightArea_);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    centreLayout->addWidget(leftArea);
    centreLayout->addWidget(pageStack_);
    centreLayout->addWidget(rightArea_);
    topLayout->addLayout(centreLayout);
    leftArea->hide();
    rightArea_->hide();
    // Focus given to this widget goes on to the tab bar.
    setFocusProxy(tabBar_);

    thumbnail = new Kv_Widget_TabThumbnail(this);
    thumbnail->hide();
    thumbnailAnimation = new QPropertyAnimation(thumbnail, "geometry", this);
    thumbnailAnimation->setDuration(100);

    // The pane is created without a parent and then handed to its popup. From here on its parent
    // widget records where it is, either the popup's panel frame or rightArea_, and showPane() and
    // pinOrClosePane() decide by that alone.
    bookmarkPane_ = new Kv_Widget_Bookmark;
    bookmarkPopup_ = new Kv_Popup_General(this);
    bookmarkPopup_->addPanel(bookmarkPane_);
    bookmarkPopup_->hide();
    historyPane_ = new Kv_Widget_History;
    historyPopup_ = new Kv_Popup_General(this);
    historyPopup_->addPanel(historyPane_);
    historyPopup_->hide();
    downloadPane_ = new Kv_Widget_Download(this);
    downloadPopup_ = new Kv_Popup_General(this);
    downloadPopup_->addPanel(downloadPane_);
    downloadPopup_->hide();
    pluginManager_ = new PluginsManagerDialog(this);
    pluginManager_->hide();
    // Watching the panes themselves keeps the navigation bar's buttons right however a pane is
    // shown or hidden: by its button, by its popup closing, or by being pinned.
    for (QWidget* w : {static_cast<QWidget*>(bookmarkPane_), static_cast<QWidget*>(historyPane_),
                       static_cast<QWidget*>(downloadPane_), static_cast<QWidget*>(pluginManager_)})
        w->installEventFilter(this);
    caption_->installEventFilter(this);
    closeButton->installEventFilter(this);

    // Tab bar and page stack in step.
    connect(tabBar_, &QTabBar::currentChanged, this, &Kv_Widget_TabWidget::_q_showTab);
    // The user can drag tabs, so the stack has to repeat each move or the two orders would drift
    // apart.
    connect(tabBar_, &QTabBar::tabMoved, this, &Kv_Widget_TabWidget::_q_tabMoved);
    // Removal runs from the stack to the bar, so removeTab(), removeWidget() and
    // closeTabsOnTheRight() need to touch the stack only.
    connect(pageStack_, &QStackedWidget::widgetRemoved, this, &Kv_Widget_TabWidget::_q_removeTab);
    // The close request is merely passed on. The tab stays until a receiver takes its page out of
    // the stack.
    connect(tabBar_, &QTabBar::tabCloseRequested, this, &Kv_Widget_TabWidget::tabCloseRequested);
    connect(tabBar_, &QTabBar::tabBarClicked, this, &Kv_Widget_TabWidget::tabBarClicked);
    connect(tabBar_, &QTabBar::tabBarDoubleClicked, this, &Kv_Widget_TabWidget::tabBarDoubleClicked);
    connect(tabBar_, &Kv_Control_TabBar::contextMenuActionTriggered, this,
            &Kv_Widget_TabWidget::onTabbarContextMenuTriggered);
    connect(tabBar_, &Kv_Control_TabBar::showPreview, this, &Kv_Widget_TabWidget::onShowTabThumnail);
    connect(this, &Kv_Widget_TabWidget::currentChanged, this, &Kv_Widget_TabWidget::updateNaviBar);

    connect(addButton, &QToolButton::clicked, this,
            [this] { emit cmdTriggered(TabWidgetCmd_NewPage, QVariant()); });
    connect(peripheralButton, &QToolButton::clicked, this,
            [this] { emit cmdTriggered(TabWidgetCmd_Peripheral, QVariant()); });
    // The parameter picks the cache: 0 is the CEF cache and 1 the IE cache, as in the
    // NaviBar_EmptyCefCache and NaviBar_EmptyIECache commands.
    connect(emptyCacheButton, &QToolButton::clicked, this,
            [this] { emit cmdTriggered(TabWidgetCmd_EmptyCache, QVariant(0)); });
    connect(minButton, &QToolButton::clicked, this, &Kv_Widget_TabWidget::btnMinClicked);
    connect(maxButton, &QToolButton::clicked, this, &Kv_Widget_TabWidget::btnMaxNormalClicked);
    connect(closeButton, &QToolButton::clicked, this, &Kv_Widget_TabWidget::btnCloseClicked);

    // qOverload picks the three-argument form of cmdTriggered by its parameter types.
    connect(naviBar_, qOverload<int, QVariant, QVariant>(&Kv_Control_NaviBar::cmdTriggered), this,
            &Kv_Widget_TabWidget::onNavigateBarCmdTriggered);
    connect(bookmarkBar_, &Kv_Control_BkmkBar::cmdTriggered, this, &Kv_Widget_TabWidget::onBkmkBarCmdTriggered);
    connect(bookmarkBar_, &Kv_Control_BkmkBar::addBkmkWindowVisibleChanged, naviBar_,
            &Kv_Control_NaviBar::setMarkSiteChecked);
    connect(bookmarkPane_, &Kv_Widget_Bookmark::cmdTriggered, this, &Kv_Widget_TabWidget::onBkmkWidgetCmdTriggered);
    connect(historyPane_, &Kv_Widget_History::cmdTriggered, this, &Kv_Widget_TabWidget::onHisWidgetCmdTriggered);
    connect(bookmarkPane_, &Kv_Widget_Bookmark::pinOrCloseClicked, this,
            &Kv_Widget_TabWidget::onBookmarkWidgetPinOrCloseClicked);
    connect(historyPane_, &Kv_Widget_History::pinOrCloseClicked, this,
            &Kv_Widget_TabWidget::onHistoryWidgetPinOrCloseClicked);
    connect(downloadPane_, &Kv_Widget_Download::pinOrCloseClicked, this,
            &Kv_Widget_TabWidget::onDownloadWidgetPinOrCloseClicked);
    // The popup is closed before the settings are asked for. A pinned pane has its popup hidden
    // already, so it stays open.
    connect(downloadPane_, &Kv_Widget_Download::showSettings, this, [this](KvE_Settings page) {
        if (downloadPopup_->isVisible())
            downloadPopup_->hide();
        emit showSettings(page);
    });
    // The manager is shared, so each tab widget receives this signal and reacts only if it holds
    // one of the listed pages.
    connect(MqttClientManager::instance().data(), &MqttClientManager::changeCurrentTabPage, this,
            &Kv_Widget_TabWidget::onChangeCurrentTabPage);

    if (isInprivate)
        addButton->setIcon(QIcon(":/Resources/imgs/Add_30px.png"));
}

// The thumbnail and the bookmark pane go first, while the navigation bar that eventFilter()
// reports to still exists. A deleted QObject leaves its parent's child list, so the base
// destructor does not delete either of them again.
Kv_Widget_TabWidget::~Kv_Widget_TabWidget()
{
    qDebug() << "Kv_Widget_TabWidget::~Kv_Widget_TabWidget";
    delete thumbnail;
    thumbnail = nullptr;
    if (bookmarkPane_->parentWidget() == rightArea_)
        bookmarkPane_->setParent(nullptr);
    delete bookmarkPane_;
    bookmarkPane_ = nullptr;
}

// ---- Tabs and pages ----

int Kv_Widget_TabWidget::insertTab(int index, QWidget* w, const QIcon& icon, const QString& label)
{
    if (!w)
        return -1;
    // The page goes in before its tab: the bar reports the first tab as current at once, and
    // _q_showTab() then has to find the page in the stack. insertWidget() returns the real
    // position, because an index out of range appends. With three pages, -1 gives 3, and the tab
    // is put at 3 too.
    const int at = pageStack_->insertWidget(index, w);
    return tabBar_->insertTab(at, icon, label);
}

// Takes the page out of the stack, whose widgetRemoved signal makes _q_removeTab() drop the tab.
// The page is not deleted and stays a child of the stack, so the caller has to dispose of it. An
// index out of range does nothing.
void Kv_Widget_TabWidget::removeTab(int index)
{
    if (QWidget* w = pageStack_->widget(index))
        pageStack_->removeWidget(w);
}

void Kv_Widget_TabWidget::removeWidget(QWidget* w)
{
    if (w)
        pageStack_->removeWidget(w);
}

// The count and the current index come from the tab bar, the widgets from the stack. In the middle
// of a removal the stack is already one page shorter than the bar, so the two must not be mixed
// there.
int Kv_Widget_TabWidget::count() const { return tabBar_->count(); }
int Kv_Widget_TabWidget::currentIndex() const { return tabBar_->currentIndex(); }
QWidget* Kv_Widget_TabWidget::currentWidget() const { return pageStack_->currentWidget(); }
QWidget* Kv_Widget_TabWidget::widget(int index) const { return pageStack_->widget(index); }
int Kv_Widget_TabWidget::indexOf(QWidget* w) const { return pageStack_->indexOf(w); }

void Kv_Widget_TabWidget::setTabText(int index, const QString& text) { tabBar_->setTabText(index, text); }

void Kv_Widget_TabWidget::setTabToolTip(int index, const QString& tip)
{
    // Qt renders a tooltip that looks like HTML as rich text, so the tip passes through the
    // plain-text helper first.
    tabBar_->setTabToolTip(index, Kv_UtilsHelper::PlainToolTip(tip));
}

QString Kv_Widget_TabWidget::tabText(int index) const { return tabBar_->tabText(index); }

// The result is null when there is no tab and also when the current widget is not a Page, so
// callers have to test it.
Page* Kv_Widget_TabWidget::currentPage() const
{
    return qobject_cast<Page*>(pageStack_->currentWidget());
}

// Widgets that are not a Page are left out, so a position in this list need not match the tab
// index. The order is that of the tabs.
QList<Page*> Kv_Widget_TabWidget::pages() const
{
    QList<Page*> result;
    for (int i = 0; i < pageStack_->count(); ++i) {
        if (Page* page = qobject_cast<Page*>(pageStack_->widget(i)))
            result.append(page);
    }
    return result;
}

// Gives 0 when there is no page or its find bar is closed, so the result can be used as an offset
// without further tests.
int Kv_Widget_TabWidget::currentFindBarHeight() const
{
    Page* page = currentPage();
    if (!page || !page->findBarShown)
        return 0;
    return page->findBarHeight();
}

QPoint Kv_Widget_TabWidget::findBarAnchorPos() const
{
    return naviBar_ ? naviBar_->findBarAnchorPos() : QPoint(0, 0);
}

void Kv_Widget_TabWidget::tabInserted(int) {}
void Kv_Widget_TabWidget::tabRemoved(int) {}

void Kv_Widget_TabWidget::setCurrentIndex(int index) { tabBar_->setCurrentIndex(index); }

// A widget that is not in the stack gives -1, which QTabBar ignores, so the current tab stays.
void Kv_Widget_TabWidget::setCurrentWidget(QWidget* w) { tabBar_->setCurrentIndex(pageStack_->indexOf(w)); }

// The stack is switched before the signal goes out, because listeners such as updateNaviBar() read
// the current page from it. When the last tab goes, the index is -1: the stack is left alone, but
// the signal is still sent so that the navigation bar is cleared.
void Kv_Widget_TabWidget::_q_showTab(int index)
{
    if (index >= 0 && index < pageStack_->count())
        pageStack_->setCurrentIndex(index);
    emit currentChanged(index);
}

// Repeats a tab move in the stack by taking the page out and putting it back. The stack's signals
// are blocked meanwhile; otherwise widgetRemoved would reach _q_removeTab() and delete the tab
// that was just moved. The former blocking state is restored, not simply switched off.
void Kv_Widget_TabWidget::_q_tabMoved(int from, int to)
{
    const bool blocked = pageStack_->blockSignals(true);
    QWidget* w = pageStack_->widget(from);
    pageStack_->removeWidget(w);
    pageStack_->insertWidget(to, w);
    pageStack_->blockSignals(blocked);
}

// The stack has already dropped the page when this runs. If the bar then picks a new current tab,
// _q_showTab() brings the stack in line with that choice.
void Kv_Widget_TabWidget::_q_removeTab(int index)
{
    tabBar_->removeTab(index);
}

// ---- Page state into the navigation bar ----

void Kv_Widget_TabWidget::updateNaviBar()
{
    Page* page = currentPage();
    // With no tab, or with a current widget that is not a Page, each field is reset so that
    // nothing of the previous page stays in the bar.
    if (!page) {
        naviBar_->setControlsEnabled(false);
        naviBar_->setLoadingState(false, false, false);
        naviBar_->setUrl("");
        naviBar_->setAddressBarHintVisible(false);
        naviBar_->setKernelType(0);
        naviBar_->setSecurityLevel(255);
        naviBar_->setBookmarked(false);
        naviBar_->onShowSavePasswordPopup(false, false);
        return;
    }
    page->resizeBrowser();
    naviBar_->setLoadingState(page->loading, page->canGoBack, page->canGoForward);
    naviBar_->setUrl(page->GetUrl());
    naviBar_->setZoomText(page->zoomText);
    naviBar_->setAddressBarHintVisible(page->findBarShown);
    naviBar_->setKernelType(page->GetKernelType());
    naviBar_->setSecurityLevel(page->siteType);
    // Bookmarks are matched by address, so the star has to be looked up again whenever the shown
    // address changes.
    naviBar_->setBookmarked(bookmarkBar_->isBookmarked(page->GetUrl()));
    naviBar_->setControlsEnabled(true);
    const QSharedPointer<PasswordManager>& passwords = PasswordManager::instance();
    // A tab switch asks for the password button if a password is pending for this address, but
    // passes false for the popup so that changing tabs does not open it.
    naviBar_->onShowSavePasswordPopup(passwords && passwords->hasPendingPassword(page->GetUrl()), false);
}

// Pages report here whether or not they are current. The navigation bar shows one page, so its
// updates are limited to the current one, and updateNaviBar() catches up when another tab is
// chosen. Tab icons are updated for background pages too.
void Kv_Widget_TabWidget::onPageDisplayPropertyChanged(const Page* constPage, PageDisplayProperty property)
{
    Page* page = const_cast<Page*>(constPage);
    if (!page)
        return;
    const bool current = page == currentPage();
    const int index = pageStack_->indexOf(page);
    switch (property) {
    case Page::kLoadingState:
        if (current)
            naviBar_->setLoadingState(page->loading, page->canGoBack, page->canGoForward);
        // A background tab's arc starts and stops with its page, too.
        tabBar_->setTabState(index, QIcon(page->GetFavicon()), page->loading);
        break;
    case Page::kAddress:
        if (current) {
            naviBar_->setUrl(page->GetUrl());
            // A new address can be bookmarked or not, so the star changes along with it.
            naviBar_->setBookmarked(bookmarkBar_->isBookmarked(page->GetUrl()));
        }
        break;
    case Page::kFavicon:
        // setTabState() takes the icon and the loading flag together, so the current loading flag
        // is passed on even though only the icon changed.
        tabBar_->setTabState(index, QIcon(page->GetFavicon()), page->loading);
        bookmarkBar_->updateBookmarkIcons(page->GetUrl(), page->GetFavicon());
        break;
    case Page::kFindBar:
        if (current)
            naviBar_->setAddressBarHintVisible(page->findBarShown);
        break;
    case Page::kSiteInfo:
        if (current)
            naviBar_->setSiteInfoChecked(page->IsSiteInfoVisible());
        break;
    case Page::kZoom:
        if (current)
            naviBar_->setZoomText(page->zoomText);
        break;
    case Page::kFocus:
        if (current)
            naviBar_->clearAddressFocus();
        break;
    case Page::kKernel:
        if (current)
            naviBar_->setKernelType(page->GetKernelType());
        break;
    case Page::kSiteType:
        if (current)
            naviBar_->setSecurityLevel(page->siteType);
        break;
    default:
        break;
    }
}

void Kv_Widget_TabWidget::onShowSavePassword(bool showBtn, bool showPop)
{
    naviBar_->onShowSavePasswordPopup(showBtn, showPop);
}

void Kv_Widget_TabWidget::onTopLevelWindowMoved()
{
    naviBar_->updateCompleterPos();
}

// The entries are compared as addresses and not dereferenced; to match, an entry has to be the
// address of the page's QWidget part. The first match in tab order becomes current, and with no
// match the current tab stays.
void Kv_Widget_TabWidget::onChangeCurrentTabPage(QList<void*> list)
{
    for (int i = 0; i < pageStack_->count(); ++i) {
        if (list.contains(static_cast<void*>(pageStack_->widget(i)))) {
            setCurrentIndex(i);
            return;
        }
    }
}

// ---- Caption ----

QColor Kv_Widget_TabWidget::captionColor() const
{
    // Later choices override earlier ones: light grey, then the dark caption or else the system
    // accent, and last of all the app mode colour.
    QColor color("#CECECE");
    if (darkCaption)
        color = QColor("#1B1B1B");
    else if (Kv_UtilsHelper::IsColorPrevalence())
        color = CFramelessWindow::frameColor; // the window manager's accent
    // An inactive window, or a missing one, gets a caption at 70 percent opacity.
    color.setAlphaF(window() && window()->isActiveWindow() ? 1.0 : 0.7);
    if (appModeOn()) {
        // App mode replaces the colour whole, with full opacity even when the window is inactive.
        // A setting that is not a valid colour falls back to white.
        QColor app(Config::getAppModeTitleBarColor());
        if (!app.isValid())
            app = Qt::white;
        app.setAlphaF(1.0);
        color = app;
    }
    return color;
}

// Redraws the title and the window buttons in a colour that stands out against the caption. It has
// to run again after a change of ratio or app mode, since both the sizes and the caption colour
// depend on them.
void Kv_Widget_TabWidget::updateCaptionButtons()
{
    QColor caption = captionColor();
    // The contrast is taken from the opaque colour, so the icons do not change colour when the
    // window loses activation.
    caption.setAlphaF(1.0);
    const QColor fore = Kv_UtilsHelper::GetContrastColor(caption);
    titleLabel->setStyleSheet(QString("color:%1").arg(fore.name()));
    // Sizes are cut to whole pixels: ratios of 1.25 turn 46 by 30 into 57 by 37.
    const QSize minSize(int(46 * xRatio), int(30 * yRatio));
    for (QToolButton* b : {minButton, maxButton, closeButton})
        b->setMinimumSize(minSize);
    minButton->setIcon(drawnIcon(1, fore, xRatio, yRatio));
    maxButton->setIcon(drawnIcon(window() && window()->isMaximized() ? 3 : 2, fore, xRatio, yRatio));
    closeButton->setIcon(drawnIcon(5, fore, xRatio, yRatio));
}

// Redraws the add button's plus sign against the accent colour, slightly transparent and with a
// pen of 2. In-private windows do not use the accent, so their icon is left as it is.
void Kv_Widget_TabWidget::onTopLevelDwmCompsitionChanged()
{
    if (Kv_UtilsHelper::IsColorPrevalence() && !isInprivate) {
        QColor c = Kv_UtilsHelper::GetContrastColor(CFramelessWindow::frameColor);
        c.setAlphaF(0.7);
        addButton->setIcon(drawnIcon(6, c, xRatio, yRatio, 2));
    }
}

// The icon follows the window's real state, while the tooltip follows the state passed in. The
// tooltip changes only for exactly maximized or exactly normal; in full screen or when minimized
// it keeps its last text.
void Kv_Widget_TabWidget::drawMaxButton(Qt::WindowStates state)
{
    QColor caption = captionColor();
    caption.setAlphaF(1.0);
    const QColor fore = Kv_UtilsHelper::GetContrastColor(caption);
    maxButton->setIcon(drawnIcon(window() && window()->isMaximized() ? 3 : 2, fore, xRatio, xRatio));
    if (state == Qt::WindowMaximized)
        maxButton->setToolTip(tr("Restore"));
    else if (state == Qt::WindowNoState)
        maxButton->setToolTip(tr("Maximize"));
}

// The normal look, with tabs, navigation and, if the setting allows, bookmarks. The icon and title
// labels are not touched here; applyAppMode() hides them.
void Kv_Widget_TabWidget::showCommonChrome()
{
    peripheralButton->hide();
    emptyCacheButton->hide();
    header_->show();
    tabBar_->show();
    addButton->show();
    naviBar_->show();
    bookmarkBar_->setVisible(Config::getShowBookmark());
}

// App mode with a title bar: the header shows the icon and the window's title in place of the
// tabs, navigation and bookmark bars.
void Kv_Widget_TabWidget::showAppModeChrome(const QPixmap& icon)
{
    // These two buttons stand in for commands that the navigation bar offers, as that bar is
    // hidden in this mode.
    peripheralButton->show();
    emptyCacheButton->show();
    header_->show();
    tabBar_->hide();
    addButton->hide();
    naviBar_->hide();
    bookmarkBar_->hide();
    iconLabel->setPixmap(icon);
    titleLabel->setText(window() ? window()->windowTitle() : QString());
    iconLabel->show();
    titleLabel->show();
}

// Adapts margins and header to a new window state. The header's look is chosen again on each
// change, because full screen hides the header and leaving it has to restore the right one of the
// three forms.
void Kv_Widget_TabWidget::onTopLevelWindowStateChanged(Qt::WindowStates state)
{
    const bool win8 = Kv_UtilsHelper::IsWindows8OrLater();
    // Full screen is tested as a flag and before the rest, since it can be combined with others:
    // maximized plus full screen would fail the equality tests below.
    if (state & Qt::WindowFullScreen) {
        centreLayout->setContentsMargins(0, 0, 0, 0);
        header_->hide();
        drawMaxButton(state);
        return;
    }
    // A normal window, or a maximized one that is now minimized, gets the border back. Other
    // combinations, such as minimized alone, keep the margins they had.
    if (!win8) {
        if (state == Qt::WindowNoState || state == (Qt::WindowMinimized | Qt::WindowMaximized))
            centreLayout->setContentsMargins(4, 0, 4, 4);
        else if (state == Qt::WindowMaximized)
            centreLayout->setContentsMargins(0, 0, 0, 0);
    }
    if (!appModeOn()) {
        showCommonChrome();
    } else if (Config::getAppModeNoTitleBar() != 0) {
        header_->hide();
    } else {
        // The icon is looked for in turn on the window, on the application and in the built-in
        // resources, so the caption does not end up without one.
        QIcon icon = window() ? window()->windowIcon() : QIcon();
        if (icon.isNull())
            icon = QApplication::windowIcon();
        if (icon.isNull())
            icon = QIcon(":/Resources/imgs/app_icons/korvanta_64px.ico");
        showAppModeChrome(icon.pixmap(24, 24));
    }
    drawMaxButton(state);
}

// Applies the configured mode to the header outside of any window state change. Unlike
// onTopLevelWindowStateChanged() it takes the icon from the configured file, and it hides the icon
// and title labels when app mode is off.
void Kv_Widget_TabWidget::applyAppMode()
{
    if (!appModeOn()) {
        showCommonChrome();
        iconLabel->hide();
        titleLabel->hide();
    } else if (Config::getAppModeNoTitleBar() != 0) {
        header_->hide();
    } else {
        notifyBar_->hide();
        const QString file = QDir::toNativeSeparators(Config::getAppModeWindowIcon());
        // An empty setting or a file that does not exist falls back to the built-in icon.
        const QString iconFile =
            !file.isEmpty() && QFileInfo::exists(file) ? file : QString(":/Resources/imgs/app_icons/korvanta_64px.ico");
        showAppModeChrome(QIcon(iconFile).pixmap(24, 24));
    }
    // This comes last because captionColor() depends on app mode, so the button icons may need
    // another contrast colour.
    updateCaptionButtons();
}

void Kv_Widget_TabWidget::onTopLevelWindowDpiChanged(double x, double y)
{
    // The ratios are stored first, as updateCaptionButtons() and later redraws read them from the
    // members instead of taking them as arguments.
    xRatio = x;
    yRatio = y;
    updateCaptionButtons();
    addButton->setMinimumSize(int(28 * x), int(28 * y));
    addButton->setIconSize(QSize(int(28 * x), int(28 * y)));
    // A spacer that is resized after being added takes effect once its layout is invalidated,
    // hence the call that follows. At a ratio of 1.5 the gap above the tabs grows from 8 to 12.
    tabTopSpacer->changeSize(6, int(8 * y), QSizePolicy::Minimum, QSizePolicy::Fixed);
    captionLayout->invalidate();
    tabBar_->setScale(x, y);
    naviBar_->setScale(x, y);
    bookmarkBar_->setIconScale(x, y);
}

// Tells whether a point, given in the header's coordinates, lies on the free part of the caption
// and not on a control listed below.
bool Kv_Widget_TabWidget::isInTitleBar(const QPoint& pos) const
{
    // The point is moved into the caption's coordinates because the listed controls are children
    // of caption_ and their geometry() is relative to it.
    const QPoint p = caption_->mapFrom(header_, pos);
    if (!caption_->rect().contains(p))
        return false;
    QList<QWidget*> excluded{minButton, maxButton, closeButton};
    // The list follows what the caption shows: the icon in app mode, the tabs and the add button
    // otherwise.
    if (appModeOn())
        excluded << iconLabel;
    else
        excluded << tabBar_ << addButton;
    for (QWidget* w : excluded) {
        if (w->geometry().contains(p))
            return false;
    }
    return true;
}

// ---- Side panes ----

Kv_Popup_General* Kv_Widget_TabWidget::popupOf(QWidget* pane) const
{
    if (pane == bookmarkPane_)
        return bookmarkPopup_;
    if (pane == historyPane_)
        return historyPopup_;
    if (pane == downloadPane_)
        return downloadPopup_;
    // A null result makes pinOrClosePane() leave an unknown widget where it is.
    return nullptr;
}

// Tells the pane itself where it sits: callers pass 0 for in its popup and 1 for pinned in the
// right area. The mode has to be set along with each move, or the pane would disagree with its
// parent widget.
void Kv_Widget_TabWidget::setPanePinMode(QWidget* pane, int mode)
{
    if (pane == bookmarkPane_)
        bookmarkPane_->setPinMode(mode);
    else if (pane == historyPane_)
        historyPane_->setPinMode(mode);
    else if (pane == downloadPane_)
        downloadPane_->setPinMode(mode);
}

// Answers a navigation bar button. A pane in its popup is moved to the anchor and toggled; a
// pinned pane is sent back to its popup with the popup left hidden, so the same button closes a
// pinned pane and the next click opens it as a popup.
void Kv_Widget_TabWidget::showPane(QWidget* pane, Kv_Popup_General* popup, QPoint anchor, QVariant extraInfo,
                                   int leftShift, const char* where)
{
    // A missing parameter counts as an ordinary click, which toggles the pane.
    const int extra = extraInfo.isNull() ? int(NaviBar_Other) : extraInfo.toInt();
    if (pane->parentWidget() == popup->panelFrame()) {
        const int margin = popup->layout() ? popup->layout()->contentsMargins().left() : 0;
        // The popup hangs to the left of the anchor, and its margin is added back so that the
        // content rather than the outer edge lines up. With an anchor of (1000, 60), a margin of
        // 8, a width of 366 and a shift of 1, the popup goes to (641, 61).
        popup->move(anchor.x() + margin - popup->width() - leftShift, anchor.y() + 1);
        if (extra != NaviBar_OnlyMove)
            popup->setVisible(!popup->isVisible());
        return;
    }
    if (pane->parentWidget() == rightArea_) {
        // Re-placing after a screen change leaves a pinned pane where it is.
        if (extra == NaviBar_OnlyMove)
            return;
        // The popup takes the pane before the area is hidden, so the pane's parent is the popup
        // again at the next call.
        popup->addPanel(pane);
        setPanePinMode(pane, 0);
        rightArea_->hide();
        return;
    }
    qInfo() << where << "Layout error!";
}

void Kv_Widget_TabWidget::showBookmarkWindow(QPoint anchor, QVariant extraInfo)
{
    showPane(bookmarkPane_, bookmarkPopup_, anchor, extraInfo, 0, "Kv_Widget_TabWidget::showBookmarkWindow");
}

void Kv_Widget_TabWidget::showHistoryWindow(QPoint anchor, QVariant extraInfo)
{
    showPane(historyPane_, historyPopup_, anchor, extraInfo, 1, "Kv_Widget_TabWidget::showHistoryWindow");
}

void Kv_Widget_TabWidget::showDownloadWindow(QPoint anchor, QVariant extraInfo)
{
    showPane(downloadPane_, downloadPopup_, anchor, extraInfo, 1, "Kv_Widget_TabWidget::showDownloadWindow");
}

// Swaps a pane between its popup and the right area; its current parent decides the direction. The
// area holds one pane at a time, so pinning a second one sends the first back to its own popup.
void Kv_Widget_TabWidget::pinOrClosePane(QWidget* pane, Kv_Popup_General* popup, const char* where)
{
    if (pane->parentWidget() == popup->panelFrame()) {
        setPanePinMode(pane, 1);
        // An occupant is returned before the new pane is added; otherwise both would share the
        // area. Its pin mode is reset too, so that its own button works as for a popup again.
        if (rightLayout->count() > 0) {
            QWidget* pinned = rightLayout->itemAt(0)->widget();
            if (Kv_Popup_General* other = popupOf(pinned)) {
                other->addPanel(pinned);
                setPanePinMode(pinned, 0);
            }
        }
        // Adding the pane to the layout makes rightArea_ its parent, which is the mark the other
        // methods test. A change of parent hides a widget, so the pane has to be shown again.
        rightLayout->addWidget(pane);
        pane->show();
        rightArea_->show();
        // The popup is hidden after the pane has left it, so the pane stays visible and its
        // navigation bar button stays checked.
        popup->hide();
        return;
    }
    if (pane->parentWidget() == rightArea_) {
        // Closing a pinned pane does not open the popup; the pane waits there until its button is
        // clicked.
        popup->addPanel(pane);
        setPanePinMode(pane, 0);
        rightArea_->hide();
        return;
    }
    qInfo() << where << "Layout Error!";
}

void Kv_Widget_TabWidget::onBookmarkWidgetPinOrCloseClicked()
{
    pinOrClosePane(bookmarkPane_, bookmarkPopup_, "Kv_Widget_TabWidget::onBookmarkWidgetPinOrCloseClicked");
}

void Kv_Widget_TabWidget::onHistoryWidgetPinOrCloseClicked()
{
    pinOrClosePane(historyPane_, historyPopup_, "Kv_Widget_TabWidget::onHistoryWidgetPinOrCloseClicked");
}

void Kv_Widget_TabWidget::onDownloadWidgetPinOrCloseClicked()
{
    pinOrClosePane(downloadPane_, downloadPopup_, "Kv_Widget_TabWidget::onDownloadWidgetPinOrCloseClicked");
}

void Kv_Widget_TabWidget::onShowTabThumnail(QPoint, int) {}

// ---- Open-pages record ----

void Kv_Widget_TabWidget::saveOpenPages()
{
    // The record is kept only for startup method 3, and in-private pages are not written to it.
    if (Config::getStartupMethod() != 3 || isInprivate)
        return;
    // With no pages left the earlier record stays as it was.
    if (pages().isEmpty())
        return;
    // "curIndex" counts listed pages only, so the next start selects the same page: the current
    // tab's place among them, or the next listed page to its right (else the last one) when the
    // current tab itself is not listed.
    QJsonArray list;
    int curIndex = -1;
    QWidget* current = pageStack_->currentWidget();
    for (int i = 0; i < pageStack_->count(); ++i) {
        QWidget* w = pageStack_->widget(i);
        // The place is taken before the page is checked, so it also works for a current tab that
        // is skipped. For tabs A, B, C with B current and without an address, the index is 1 when
        // B is reached and the list becomes A, C, so C is selected.
        if (w == current)
            curIndex = list.size();
        Page* page = qobject_cast<Page*>(w);
        if (!page || page->GetUrl().isEmpty())
            continue;
        QJsonObject entry;
        entry.insert("kernelType", page->GetKernelType());
        entry.insert("url", page->GetUrl());
        list.append(entry);
    }
    // This happens when the skipped current tab has no listed page after it. For A, B with B
    // skipped, the index 1 meets a list of one and becomes 0.
    if (curIndex >= list.size())
        curIndex = list.size() - 1;
    // If no page has an address, the step above turns 0 into -1 and this one restores 0, so an
    // empty list is stored with a valid number.
    if (curIndex < 0)
        curIndex = 0;
    qInfo() << "Kv_Widget_TabWidget::saveOpenPages" << "Save last Pages:" << list.size();
    QJsonObject root;
    root.insert("curIndex", curIndex);
    root.insert("pages", list);
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (!text.isEmpty())
        Config::setClosingPagesUrl(text);
}

// ---- Events ----

bool Kv_Widget_TabWidget::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A painter may work on a widget only during its paint event, and a filter runs within it.
    // Returning false lets the event go on to the caption, so the colour lies beneath whatever is
    // drawn afterwards.
    if (watched == caption_ && type == QEvent::Paint) {
        QPainter painter(caption_);
        painter.fillRect(caption_->rect(), captionColor());
        return false;
    }
    // The caption's colour follows the window's activation.
    if (watched == caption_ && (type == QEvent::WindowActivate || type == QEvent::WindowDeactivate))
        caption_->update();
    // The style sheet turns the background red under the mouse but cannot recolour the drawn
    // cross, so the icon is replaced on entering and leaving. On leaving, the contrast colour is
    // worked out afresh, as the caption may have changed meanwhile.
    if (watched == closeButton && (type == QEvent::Enter || type == QEvent::Leave)) {
        QColor color = Qt::white;
        if (type == QEvent::Leave) {
            QColor caption = captionColor();
            caption.setAlphaF(1.0);
            color = Kv_UtilsHelper::GetContrastColor(caption);
        }
        closeButton->setIcon(drawnIcon(5, color, xRatio, yRatio));
        return false;
    }
    // A pane gets these events when its popup or the right area appears or disappears, so the
    // button states need no upkeep in showPane() or pinOrClosePane().
    if (type == QEvent::Show || type == QEvent::Hide) {
        const bool shown = type == QEvent::Show;
        if (watched == bookmarkPane_)
            naviBar_->setBookmarkButtonChecked(shown);
        else if (watched == historyPane_)
            naviBar_->setHistoryButtonChecked(shown);
        else if (watched == downloadPane_)
            naviBar_->setDownloadButtonChecked(shown);
        else if (watched == pluginManager_)
            naviBar_->setPluginButtonChecked(shown);
    }
    return QWidget::eventFilter(watched, event);
}

void Kv_Widget_TabWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
}

// ---- Commands ----

namespace {

// A page as a bookmark record. The id stays empty until the bookmark store can be asked for it.
bookmark::BookmarkData pageRecord(Page* page)
{
    bookmark::BookmarkData data;
    data.type = "url";
    data.name = page->GetTitle();
    data.url = page->GetUrl();
    return data;
}

} // namespace

// Called after bookmarks may have changed. With no page it does nothing, as updateNaviBar() has
// cleared the star by then.
void Kv_Widget_TabWidget::refreshStar()
{
    if (Page* page = currentPage())
        naviBar_->setBookmarked(bookmarkBar_->isBookmarked(page->GetUrl()));
}

// Carries out a navigation bar command: page commands on the current page, pane commands here, and
// window or application commands through cmdTriggered. The meaning of var depends on the command:
// an address for some, a screen position for others. Unknown commands are ignored.
void Kv_Widget_TabWidget::onNavigateBarCmdTriggered(int cmd1, QVariant var, QVariant extraInfo)
{
    Page* page = currentPage();
    // Runs a call on the current page and drops it if there is none, so the page commands below
    // need no null tests.
    auto onPage = [page](auto&& call) {
        if (page)
            call(page);
    };
    switch (cmd1) {
    case NaviBar_Back: onPage([](Page* p) { p->goBack(); }); break;
    case NaviBar_Forward: onPage([](Page* p) { p->goForward(); }); break;
    case NaviBar_Refresh: onPage([](Page* p) { p->reload(); }); break;
    case NaviBar_StopLoading: onPage([](Page* p) { p->stopLoad(); }); break;
    case NaviBar_HomePage: onPage([](Page* p) { p->goHome(); }); break;
    case NaviBar_SiteInfo: onPage([&](Page* p) { p->showSiteInfo(paraPoint(var)); }); break;
    case NaviBar_Navigate:
        // An address typed when there is no page is not lost: it goes out with a request for a new
        // tab.
        if (page)
            page->load(paraString(var));
        else
            emit cmdTriggered(TabWidgetCmd_NewPage, var);
        break;
    case NaviBar_AddrEdited: onPage([&](Page* p) { p->setDevToolsTitle(paraString(var)); }); break;
    case NaviBar_MarkSite:
        onPage([&](Page* p) { bookmarkBar_->showAddBookmarkPopup(paraPoint(var), p->GetUrl(), p->GetTitle()); });
        break;
    case NaviBar_SwitchKernel: onPage([](Page* p) { p->toggleKernel(); }); break;
    case NaviBar_RemoteCtrl: qInfo() << NaviBarCmd(cmd1) << "TODO:"; break;
    case NaviBar_ShowInprivate: emit cmdTriggered(TabWidgetCmd_ShowInprivate, var); break;
    case NaviBar_NewPage: emit cmdTriggered(TabWidgetCmd_NewPage, var); break;
    case NaviBar_NewWindow:
        // The empty string means that no address is given; the flag tells a normal window from an
        // in-private one.
        emit cmdTriggered(TabWidgetCmd_NewWindow, QVariant::fromValue(TabWidgetUrlAndPrivate(QString(), false)));
        break;
    case NaviBar_NewInprivate:
        emit cmdTriggered(TabWidgetCmd_NewWindow, QVariant::fromValue(TabWidgetUrlAndPrivate(QString(), true)));
        break;
    case NaviBar_ShowBookmarks: showBookmarkWindow(paraPoint(var), extraInfo); break;
    case NaviBar_ImportBookmark: bookmarkBar_->showImportDialog(); break;
    case NaviBar_ExportBookmark: bookmarkPane_->onExportHtml(); break;
    case NaviBar_BookmarkManage: break;
    case NaviBar_ShowHistories: showHistoryWindow(paraPoint(var), extraInfo); break;
    case NaviBar_ShowDownloads: showDownloadWindow(paraPoint(var), extraInfo); break;
    case NaviBar_ZoomOut: onPage([](Page* p) { p->zoomOut(); }); break;
    case NaviBar_ZoomReset: onPage([](Page* p) { p->zoomReset(); }); break;
    case NaviBar_ZoomIn: onPage([](Page* p) { p->zoomIn(); }); break;
    case NaviBar_FullScreen: emit cmdTriggered(TabWidgetCmd_FullScreen, QVariant()); break;
    case NaviBar_Print: onPage([](Page* p) { p->print(); }); break;
    case NaviBar_PrintToPdf: onPage([](Page* p) { p->printToPDF(QString()); }); break;
    case NaviBar_Find: onPage([](Page* p) { p->showFindBar(); }); break;
    case NaviBar_Settings: emit cmdTriggered(TabWidgetCmd_Settings, QVariant()); break;
    case NaviBar_Update: emit cmdTriggered(TabWidgetCmd_Update, QVariant()); break;
    case NaviBar_CapScreen: emit cmdTriggered(TabWidgetCmd_CapScreen, QVariant()); break;
    case NaviBar_ScreenRecord: emit cmdTriggered(TabWidgetCmd_ScreenRecord, QVariant()); break;
    case NaviBar_GifRecord: emit cmdTriggered(TabWidgetCmd_GifRecord, QVariant()); break;
    case NaviBar_CapSettings: emit cmdTriggered(TabWidgetCmd_CapSettings, QVariant()); break;
    case NaviBar_ShowDevTool: emit cmdTriggered(TabWidgetCmd_ShowDevTool, QVariant()); break;
    case NaviBar_LockApp: emit cmdTriggered(TabWidgetCmd_LockApp, QVariant()); break;
    case NaviBar_Peripheral: emit cmdTriggered(TabWidgetCmd_Peripheral, QVariant()); break;
    case NaviBar_Plugins_Manager: {
        const QPoint at = paraPoint(var);
        const int margin = pluginManager_->layout() ? pluginManager_->layout()->contentsMargins().left() : 0;
        // Placed like the panes in showPane(): an anchor of (900, 80), a margin of 10 and a width
        // of 410 give (500, 81). The dialog is shown, not toggled, so a second command leaves it
        // open.
        pluginManager_->move(at.x() + margin - pluginManager_->width(), at.y() + 1);
        pluginManager_->show();
        break;
    }
    case NaviBar_Packwell: emit cmdTriggered(TabWidgetCmd_Packwell, QVariant()); break;
    case NaviBar_EmptyCefCache: emit cmdTriggered(TabWidgetCmd_EmptyCache, QVariant(0)); break;
    case NaviBar_EmptyIECache: emit cmdTriggered(TabWidgetCmd_EmptyCache, QVariant(1)); break;
    case NaviBar_FeedBack: emit cmdTriggered(TabWidgetCmd_FeedBack, QVariant()); break;
    case NaviBar_About: emit cmdTriggered(TabWidgetCmd_About, QVariant()); break;
    case NaviBar_Exit: {
        // The application runs every window's close flow on it.
        QEvent quit(static_cast<QEvent::Type>(ZNApplication::kQuitEvent));
        // sendEvent() delivers before it returns and does not take ownership, so an event on the
        // stack will do; postEvent() would need one on the heap.
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        break;
    }
    case NaviBar_SavePassword: {
        // Both the password manager and its popup may be absent, and the command then does
        // nothing.
        QWidget* popup = PasswordManager::instance() ? PasswordManager::instance()->savePopup() : nullptr;
        if (!popup)
            break;
        const int m = popup->layout() ? popup->layout()->contentsMargins().left() : 0;
        // A widget that has not been shown may still have a default size, so the popup is shown
        // first and placed from its settled width.
        popup->show();
        const QPoint at = paraPoint(var);
        // (0, 0) stands for no anchor, and the popup then goes below the header at its right end.
        // A header at (100, 50) of 1200 by 100, with a popup 300 wide and a margin of 10, gives
        // (1000, 140).
        if (at != QPoint(0, 0)) {
            popup->move(at.x() + m - popup->width(), at.y() - m);
        } else {
            const QPoint topLeft = header_->mapToGlobal(QPoint(0, 0));
            popup->move(topLeft.x() + header_->width() - popup->width(), topLeft.y() + header_->height() - m);
        }
        break;
    }
    default: break;
    }
}

// A pane's address opens in the current page (a new tab when there is none), a new tab, or a new
// normal or in-private window.
void Kv_Widget_TabWidget::openPaneAddress(PaneOpen how, const QVariant& var)
{
    switch (how) {
    case PaneOpen::Current:
        if (Page* page = currentPage()) {
            page->load(paraString(var));
            break;
        }
        emit cmdTriggered(TabWidgetCmd_NewPage, var);
        break;
    case PaneOpen::NewPage: emit cmdTriggered(TabWidgetCmd_NewPage, var); break;
    case PaneOpen::NewWindow:
    // Both kinds of window share one command and differ in the private flag alone.
    case PaneOpen::Inprivate:
        emit cmdTriggered(TabWidgetCmd_NewWindow, QVariant::fromValue(TabWidgetUrlAndPrivate(
                                                      paraString(var), how == PaneOpen::Inprivate)));
        break;
    }
}

void Kv_Widget_TabWidget::onBkmkWidgetCmdTriggered(int cmd1, QVariant var)
{
    Page* page = currentPage();
    switch (cmd1) {
    case BkmkWidgetCmd_Open: openPaneAddress(PaneOpen::Current, var); break;
    case BkmkWidgetCmd_OpenInNewPage: openPaneAddress(PaneOpen::NewPage, var); break;
    case BkmkWidgetCmd_OpenInNewWindow: openPaneAddress(PaneOpen::NewWindow, var); break;
    case BkmkWidgetCmd_OpenInInprivate: openPaneAddress(PaneOpen::Inprivate, var); break;
    // An edit or a deletion can concern the page on view, so its star is checked again.
    case BkmkWidgetCmd_Modified:
    case BkmkWidgetCmd_Deleted: refreshStar(); break;
    case BkmkWidgetCmd_OpenAllInNewWindow:
        emit cmdTriggered(TabWidgetCmd_NewWindowWithUrls,
                          QVariant::fromValue(TabWidgetPrivateAndUrls(false, paraList(var))));
        break;
    case BkmkWidgetCmd_OpenAllInInprivate:
        emit cmdTriggered(TabWidgetCmd_NewWindowWithUrls,
                          QVariant::fromValue(TabWidgetPrivateAndUrls(true, paraList(var))));
        break;
    case BkmkWidgetCmd_AddCurPageToFolder:
        if (page) {
            bookmarkPane_->addPageToCurrentFolder(pageRecord(page), true);
            refreshStar();
        }
        break;
    case BkmkWidgetCmd_AddAllPagesToFolder:
    // Both commands collect the same records, in tab order, and differ only in whether these go to
    // the pane's current folder or to a new one. Tabs that hold no Page are left out.
    case BkmkWidgetCmd_AddAllPages: {
        QList<bookmark::BookmarkData> records;
        for (Page* p : pages()) {
            bookmark::BookmarkData data;
            data.type = "url";
            data.name = p->GetTitle();
            data.url = p->GetUrl();
            records.append(data);
        }
        if (cmd1 == BkmkWidgetCmd_AddAllPagesToFolder)
            bookmarkPane_->addPagesToCurrentFolder(records);
        else
            bookmarkPane_->addPagesToNewFolder(records);
        // The current page may be among those just added.
        refreshStar();
        break;
    }
    case BkmkWidgetCmd_AddCurPage:
        if (page) {
            bookmarkPane_->showBookmarkDialog(pageRecord(page), true);
            refreshStar();
        }
        break;
    default: break;
    }
}

// History entries support the four ways of opening and nothing else; the last parameter is not
// used.
void Kv_Widget_TabWidget::onHisWidgetCmdTriggered(int cmd1, QVariant var, QVariant)
{
    switch (cmd1) {
    case HisWidgetCmd_Open: openPaneAddress(PaneOpen::Current, var); break;
    case HisWidgetCmd_OpenInNewPage: openPaneAddress(PaneOpen::NewPage, var); break;
    case HisWidgetCmd_OpenInNewWindow: openPaneAddress(PaneOpen::NewWindow, var); break;
    case HisWidgetCmd_OpenInInprivate: openPaneAddress(PaneOpen::Inprivate, var); break;
    default: break;
    }
}

void Kv_Widget_TabWidget::onBkmkBarCmdTriggered(int command, QString url)
{
    // A normal window opens the home page in place of the in-private start page. The test ignores
    // letter case and covers any address that begins this way; an in-private window keeps the
    // address.
    if (!isInprivate && url.startsWith("korvanta://inprivate", Qt::CaseInsensitive))
        url = "korvanta://home";
    Page* page = currentPage();
    switch (command) {
    case BkmkBarCmd_Open:
        // If the current tab is not a Page, the address opens in a new tab. With no tab at all
        // nothing happens, unlike openPaneAddress(), which asks for a new tab in both cases.
        if (page)
            page->load(url);
        else if (pageStack_->currentWidget())
            emit cmdTriggered(TabWidgetCmd_NewPage, url);
        break;
    case BkmkBarCmd_OpenInNewPage: emit cmdTriggered(TabWidgetCmd_NewPage, url); break;
    case BkmkBarCmd_OpenInNewWindow:
        // The new window takes over this window's mode, so a bookmark opened from an in-private
        // window stays in-private.
        emit cmdTriggered(TabWidgetCmd_NewWindow, QVariant::fromValue(TabWidgetUrlAndPrivate(url, isInprivate)));
        break;
    case BkmkBarCmd_Changed: refreshStar(); break;
    case BkmkBarCmd_ToggleBar: emit cmdTriggered(TabWidgetCmd_ToggleBookmarkBar, QVariant(QString(""))); break;
    case BkmkBarCmd_AddCurPage:
        if (page)
            bookmarkBar_->showBookmarkDialog(pageRecord(page), true);
        break;
    default: break;
    }
}

// The commands apply to the tab that was clicked, given by index, which need not be the current
// one.
void Kv_Widget_TabWidget::onTabbarContextMenuTriggered(int index, Kv_Control_TabBar::ContextMenuActionType type)
{
    switch (type) {
    case Kv_Control_TabBar::NewTab: emit cmdTriggered(TabWidgetCmd_NewPage, QVariant()); break;
    case Kv_Control_TabBar::Reload:
        if (Page* page = qobject_cast<Page*>(pageStack_->widget(index)))
            page->reload();
        break;
    // Closing one tab is left to the receivers of the signal, whereas the two commands below close
    // pages directly.
    case Kv_Control_TabBar::CloseTab: emit tabCloseRequested(index); break;
    case Kv_Control_TabBar::CloseOthers:
        if (index == 0 && count() == 1)
            break;
        // The chosen tab is moved to the front so that all others lie to its right. The move
        // reaches the stack through _q_tabMoved() before the next call reads it. With A, B, C and
        // index 2 the order becomes C, A, B, and then A and B are closed.
        if (index != 0)
            tabBar_->moveTab(index, 0);
        closeTabsOnTheRight(0);
        break;
    case Kv_Control_TabBar::CloseRight: closeTabsOnTheRight(index); break;
    }
}

void Kv_Widget_TabWidget::closeTabsOnTheRight(int index)
{
    // The last tab has nothing to its right, and an index outside the tabs is ignored.
    if (count() <= 1 || index < 0 || index >= count() - 1)
        return;
    // Each removal moves the next page into the same position, so the index does not advance: with
    // four tabs and index 1, position 2 is taken twice. The page leaves the stack, and its tab
    // goes with it, before it is asked to close, so the loop ends even if a page refuses.
    while (QWidget* w = pageStack_->widget(index + 1)) {
        pageStack_->removeWidget(w);
        w->close();
    }
}
