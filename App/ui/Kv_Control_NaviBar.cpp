/*
 * Builds the browser's navigation bar with its menus and turns clicks, shortcuts and typed
 * addresses into command numbers. The usual path ends in emitCmd, which emits cmdTriggered with
 * the command, a parameter such as a URL or a screen position, and extra information; the
 * notification popup and the bookmark bar switch act directly instead. State comes back through
 * the setters, which adjust icons, visibility and check marks. Construction order matters: widgets
 * first, then menus, icons and connections, and the settings last, because loadSystemSettings
 * touches widgets and menu actions alike.
 */
#include "Kv_Control_NaviBar.h"

#include "Config.h"
#include "FaviconManager.h"
#include "InputRecordManager.h"
#include "Kv_Control_AddressBar.h"
#include "Kv_Control_ZoomBar.h"
#include "Kv_MenuCustomIconStyle.h"
#include "Kv_Popup_Notify.h"
#include "Kv_UtilsHelper.h"
#include "KvUiSupport.h"
#include "SearchEngineData.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QRegularExpression>
#include <QUrl>
#include <QWidgetAction>

#include <mutex>
#include <utility>

using namespace NaviBarCmdNs;

// kv_ui is static: its images are registered by hand, once.
static void registerNaviBarResources() { Q_INIT_RESOURCE(navibar); }

namespace {
// The path has to keep its ":/Resources" start: startWebSearch recognises the built-in icon by
// that prefix and then looks for a real one.
const char* const kDefaultEngineIcon = ":/Resources/imgs/default_favicon_2x.png";
// One hook serves all bars in the process. It lives in a function so that it is constructed on
// first use, and it is returned by reference so that the same call serves for setting and for
// calling it.
Kv_Control_NaviBar::OpenSchemeUrlHook& schemeHook()
{
    static Kv_Control_NaviBar::OpenSchemeUrlHook hook;
    return hook;
}

// Percent-encoded so that "&", "#" and the like stay part of the search terms; a space is "%20".
// The terms go out as UTF-8; brace placeholders the browser has nothing for are dropped, with the
// "&" left dangling before them, so that no "{...}" reaches the search site.
QString searchUrl(const QString& templ, const QString& text)
{
    // The first alternative takes a run of placeholders at the end together with a "&" before it,
    // the second a placeholder elsewhere. With the text "a&b c", "q={x}%s&ie={inputEncoding}&{y}"
    // first gets UTF-8 filled in, then loses "{x}" and "&{y}", and ends as "q=a%26b%20c&ie=UTF-8".
    // The known placeholder must be filled in before this removal, or it would be dropped too.
    static const QRegularExpression unfilled(QStringLiteral("&?(\\{[^{}]*\\})+$|\\{[^{}]*\\}"));
    QString url = templ;
    url.replace(QLatin1String("{inputEncoding}"), QLatin1String("UTF-8"));
    url.remove(unfilled);
    // Percent-encoded text is pure ASCII, so the Latin-1 conversion loses nothing.
    return url.replace(QStringLiteral("%s"), QString::fromLatin1(QUrl::toPercentEncoding(text)));
}

QToolButton* makeButton(QWidget* parent, const QString& name, const QString& tip)
{
    auto* b = new QToolButton(parent);
    // An empty name leaves the object name unset. The button belongs to parent, so there is
    // nothing for the caller to delete.
    if (!name.isEmpty())
        b->setObjectName(name);
    b->setToolTip(tip);
    return b;
}

// The recording entries need the encoder; it is looked for once, beside the program, then on the PATH.
bool haveEncoder()
{
    // A missing file also counts as not executable, so the search then goes on to the PATH.
    if (QFileInfo(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ffmpeg"))).isExecutable())
        return true;
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}
} // namespace

void Kv_Control_NaviBar::setOpenSchemeUrlHook(OpenSchemeUrlHook hook)
{
    // Replaces the hook for bars that already exist as well. An empty hook switches it off, since
    // navigateInput tests it before each call.
    schemeHook() = std::move(hook);
}

Kv_Control_NaviBar::Kv_Control_NaviBar(bool inPrivateBar, QWidget* parent)
    : QFrame(parent), addressBarEngine(new SearchEngineData::SearchEngineInfo),
      searchBarEngine(new SearchEngineData::SearchEngineInfo), isInprivate(inPrivateBar)
{
    static std::once_flag once;
    // Several bars can exist in one process, and the flag makes the first one register the images
    // for all of them.
    std::call_once(once, registerNaviBarResources);
    KvUi::initResources();
    // engineIcon and searchEdit do not exist yet. loadSearchEngines tests both pointers, so this
    // call fills only the engine data and the icon path, which relies on the two members starting
    // out as null.
    loadSearchEngines();

    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(4, 4, 4, 4);
    layout_->setSpacing(6);

    back = makeButton(this, QString(), tr("Back(Alt+Left)"));
    back->setShortcut(QKeySequence::Back);
    // Back and forward stay disabled until setLoadingState reports that there is a page to go to.
    back->setEnabled(false);
    forward = makeButton(this, QString(), tr("Forward(Alt+Right)"));
    forward->setShortcut(QKeySequence::Forward);
    forward->setEnabled(false);
    refresh = makeButton(this, QStringLiteral("button_refresh_"), tr("Refresh(Ctrl+R)"));
    refresh->setShortcut(QKeySequence::Refresh);
    stop = makeButton(this, QStringLiteral("button_stop_loading_"), QString());
    // Stop and refresh take turns in the same place: setLoadingState shows one and hides the
    // other.
    stop->hide();
    home = makeButton(this, QStringLiteral("button_home_page_"), tr("Homepage(Alt+Home)"));

    addressBar = new Kv_Control_AddressBar(isInprivate, InputRecordManager::instance()->inputRecords(), this);
    // The buttons inside the address field are children of addressBar, not of the bar. The
    // resizing loops over children() therefore pass them by, and their sizes are set separately.
    siteInfo = makeButton(addressBar, QStringLiteral("button_site_info_"), QString());
    siteInfo->setCheckable(true);
    // The object name is the same as that of siteInfo, so a style rule for that name applies to
    // both buttons.
    savePassword = makeButton(addressBar, QStringLiteral("button_site_info_"), tr("Save password"));
    savePassword->setCheckable(true);
    savePassword->hide();
    addressBarHint = makeButton(addressBar, QStringLiteral("AddressBarHintButton"), QString());
    addressBarHint->hide();
    markSite = makeButton(addressBar, QStringLiteral("button_marksite_"), tr("Bookmark this page"));
    markSite->setCheckable(true);
    kernelSwitch = makeButton(addressBar, QStringLiteral("button_kernel_switch_"), tr("Click to switch kernel"));
    kernelSwitch->setIcon(QIcon(QStringLiteral(":/Resources/imgs/chrome.png")));
    kernelSwitch->setIconSize(QSize(22, 22));
    kernelSwitch->setLayoutDirection(Qt::RightToLeft);
    for (QToolButton* b : {siteInfo, savePassword, addressBarHint, markSite, kernelSwitch}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumSize(26, 26);
        // kernelSwitch already has its larger icon size of 22 and keeps it.
        if (b != kernelSwitch)
            b->setIconSize(QSize(20, 20));
    }
    addressBar->addButton(siteInfo, false);
    for (QToolButton* b : {savePassword, addressBarHint, markSite, kernelSwitch})
        addressBar->addButton(b, true);

    searchFrame = new QFrame(this);
    searchFrame->setObjectName(QStringLiteral("serach_frame_"));
    searchFrame->setMinimumHeight(28);
    searchFrame->setMaximumWidth(150);
    // The shadow doubles as the focus mark: eventFilter turns it blue while searchEdit has the
    // focus and back to this faint black afterwards.
    searchShadow = new QGraphicsDropShadowEffect(searchFrame);
    searchShadow->setOffset(0, 0);
    searchShadow->setColor(QColor(0, 0, 0, 50));
    searchShadow->setBlurRadius(6);
    searchFrame->setGraphicsEffect(searchShadow);
    auto* searchRow = new QHBoxLayout(searchFrame);
    searchRow->setContentsMargins(2, 2, 3, 2);
    engineIcon = new QLabel(searchFrame);
    engineIcon->setObjectName(QStringLiteral("earch_engine_icon"));
    engineIcon->setFixedSize(24, 24);
    engineIcon->setMargin(4);
    engineIcon->setScaledContents(true);
    searchEdit = new QLineEdit(searchFrame);
    searchEdit->setObjectName(QStringLiteral("line_edit_search_"));
    searchEdit->setPlaceholderText(tr("search what you want"));
    // Focus given to the frame lands in the line edit.
    searchFrame->setFocusProxy(searchEdit);
    searchButton = makeButton(searchFrame, QStringLiteral("button_search_edit_serach_"), tr("search"));
    searchButton->setCursor(Qt::PointingHandCursor);
    searchButton->setIconSize(QSize(20, 20));
    searchButton->setMinimumSize(26, 26);
    searchRow->addWidget(engineIcon);
    searchRow->addWidget(searchEdit);
    searchRow->addWidget(searchButton);

    plugins = makeButton(this, QString(), tr("Plugin management"));
    plugins->setCheckable(true);
    plugins->setFixedSize(20, 20);
    plugins->hide();
    peripherals = makeButton(this, QString(), tr("Peripheral management"));
    peripherals->setCheckable(true);
    peripherals->setFixedSize(20, 20);
    peripherals->setStyleSheet(QStringLiteral(
        "QToolButton{border:none;background:transparent;}"
        "QToolButton:hover{background:rgba(175,175,175,50%);}QToolButton:pressed{background:#CFCFCF;}"));
    peripherals->hide();
    bookmarks = makeButton(this, QStringLiteral("button_bookmark_"), tr("bookmarks"));
    bookmarks->setCheckable(true);
    history = makeButton(this, QStringLiteral("button_history_"), tr("histories"));
    history->setCheckable(true);
    downloads = makeButton(this, QString(), tr("downlaods"));
    downloads->setCheckable(true);
    capture = makeButton(this, QString(), tr("capture screen"));
    capture->setPopupMode(QToolButton::InstantPopup);
    inprivate = makeButton(this, QStringLiteral("button_inprivate_"), tr("you are using the inprivate mode"));
    inprivate->setText(tr("InPrivate"));
    inprivate->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    inprivate->setLayoutDirection(Qt::RightToLeft);
    inprivate->setFixedHeight(28);
    // The button is a label for private windows, and the mode never changes during the bar's life
    // as far as this widget is concerned, so its visibility is set once here.
    inprivate->setVisible(isInprivate);
    notify = makeButton(this, QStringLiteral("action_notify_"), tr("notify messages"));
    notify->setCheckable(true);
    menuButton = makeButton(this, QStringLiteral("button_custom_ctrl_"), tr("custom and control"));
    menuButton->setPopupMode(QToolButton::InstantPopup);

    // The order of this list is the order on screen from left to right. Hidden widgets take no
    // room in the layout, so buttons can come and go without rebuilding it.
    for (QWidget* w : std::initializer_list<QWidget*>{back, forward, refresh, stop, home, addressBar, searchFrame,
                                                      plugins, peripherals, bookmarks, history, downloads, capture,
                                                      inprivate, notify, menuButton})
        layout_->addWidget(w);

    // The menus must exist before the two buttons can take them, and the actions made here are
    // used later by loadSystemSettings and setKernelType.
    buildMainMenu();
    capture->setMenu(captureMenu);
    menuButton->setMenu(mainMenu_);

    // children() holds direct children only, so the buttons in the address field and the search
    // frame are not resized. The exact class name is compared, which would also leave out
    // subclasses of QToolButton.
    for (QObject* child : children()) {
        if (qstrcmp(child->metaObject()->className(), "QToolButton") == 0)
            static_cast<QToolButton*>(child)->setIconSize(QSize(28, 28));
    }
    setIcons();

    connect(back, &QToolButton::clicked, this, [this] { emitCmd(NaviBar_Back); });
    connect(forward, &QToolButton::clicked, this, [this] { emitCmd(NaviBar_Forward); });
    connect(refresh, &QToolButton::clicked, this, [this] { emitCmd(NaviBar_Refresh); });
    connect(stop, &QToolButton::clicked, this, [this] { emitCmd(NaviBar_StopLoading); });
    connect(home, &QToolButton::clicked, this, [this] { emitCmd(NaviBar_HomePage); });
    // geometry() is in the parent's coordinates, so the corner is mapped through addressBar. This
    // position is the bottom left corner, while the other panes are anchored at the bottom right.
    connect(siteInfo, &QToolButton::clicked, this, [this] {
        emitCmd(NaviBar_SiteInfo, addressBar->mapToGlobal(siteInfo->geometry().bottomLeft()));
    });
    connect(markSite, &QToolButton::clicked, this, [this] { emitCmd(NaviBar_MarkSite, bottomRightOf(markSite)); });
    connect(kernelSwitch, &QToolButton::clicked, this, [this] { emitCmd(NaviBar_SwitchKernel); });
    // The button brings back the password popup, and passing true for both arguments keeps the
    // button itself visible.
    connect(savePassword, &QToolButton::clicked, this, [this] { onShowSavePasswordPopup(true, true); });
    connect(inprivate, &QToolButton::clicked, this, [this] {
        QPoint p = inprivate->mapToGlobal(QPoint(0, 0));
        emitCmd(NaviBar_ShowInprivate, QPoint(p.x() + inprivate->width(), p.y() + inprivate->height()));
    });
    connect(bookmarks, &QToolButton::clicked, this, &Kv_Control_NaviBar::onShowBookmarkWindow);
    connect(history, &QToolButton::clicked, this, &Kv_Control_NaviBar::onShowHistoryWindow);
    connect(downloads, &QToolButton::clicked, this, &Kv_Control_NaviBar::onShowDownloadWindow);
    connect(plugins, &QToolButton::clicked, this, [this] { showPaneLater(plugins, NaviBar_Plugins_Manager); });
    connect(peripherals, &QToolButton::clicked, this, [this] { emitCmd(NaviBar_Peripheral); });
    connect(notify, &QToolButton::clicked, this, &Kv_Control_NaviBar::onShowNotifyWindow);
    connect(addressBar, &Kv_Control_AddressBar::returnPressed, this, &Kv_Control_NaviBar::navigateInput);
    // Once the user edits the address, the site information no longer belongs to the text in the
    // field. The icon and the empty tooltip are the same as for level 255 in setSecurityLevel.
    connect(addressBar, &Kv_Control_AddressBar::textEdited, this, [this](const QString& text) {
        siteInfo->setIcon(QIcon(QStringLiteral(":/Resources/imgs/app_icons/icon_64x64.png")));
        siteInfo->setToolTip(QString());
        emitCmd(NaviBar_AddrEdited, text);
    });
    connect(searchButton, &QToolButton::clicked, this, &Kv_Control_NaviBar::startWebSearch);
    // Enter emits the button's own signal, so a key press and a click share the one path through
    // startWebSearch.
    connect(searchEdit, &QLineEdit::returnPressed, this, [this] { emit searchButton->clicked(); });
    searchEdit->installEventFilter(this);
    // The popup is a single object shared by all bars, so each bar receives its show and hide
    // events, and eventFilter has to work out which window they concern.
    Kv_Popup_Notify::instance()->installEventFilter(this);
    connect(Kv_Popup_Notify::instance(), &Kv_Popup_Notify::messageChanged, this,
            &Kv_Control_NaviBar::onNotificationMessageChanged);
    plugins->installEventFilter(this);
    peripherals->installEventFilter(this);
    connect(Config::instance(), &Config::systemSettingsChanged, this, &Kv_Control_NaviBar::loadSystemSettings);
    // There may be no primary screen, for example when the display has been disconnected.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &Kv_Control_NaviBar::onLogicalDpiChanged);

    loadSystemSettings();
}

// Moves open panes after a change of screen scaling. A checked button stands for an open pane, so
// unchecked ones are skipped.
void Kv_Control_NaviBar::onLogicalDpiChanged()
{
    // The buttons moved with the new scale: the open panes follow them.
    if (plugins->isChecked())
        QTimer::singleShot(50, this, [this] { emitCmd(NaviBar_Plugins_Manager, bottomRightOf(plugins)); });
    // These three panes get the extra value NaviBar_OnlyMove, which sets the command apart from a
    // request to open the pane. The plugin command above goes out without it.
    const std::pair<QToolButton*, int> panes[] = {
        {downloads, NaviBar_ShowDownloads}, {bookmarks, NaviBar_ShowBookmarks}, {history, NaviBar_ShowHistories}};
    for (const auto& pane : panes) {
        if (!pane.first->isChecked())
            continue;
        QToolButton* button = pane.first;
        const int cmd = pane.second;
        QTimer::singleShot(27, this,
                           [this, button, cmd] { emitCmd(cmd, bottomRightOf(button), int(NaviBar_OnlyMove)); });
    }
}

// The six menus are created without a parent, and neither addMenu nor setMenu takes ownership, so
// they have to be deleted here. Their actions belong to the bar and go with it.
Kv_Control_NaviBar::~Kv_Control_NaviBar()
{
    qDebug() << "Kv_Control_NaviBar::~Kv_Control_NaviBar";
    for (QMenu* m : {mainMenu_, bookmarkMenu, cacheMenu, captureMenu, moreMenu, helpMenu}) {
        // The filter comes off before hide(), because hiding sends events that would otherwise
        // reach eventFilter while the bar is being torn down.
        m->removeEventFilter(this);
        m->hide();
        // Deletion waits for the event loop, so a menu whose own action led to the closing of the
        // bar is not deleted while its code is still running.
        m->deleteLater();
    }
    delete addressBarEngine;
    delete searchBarEngine;
}

void Kv_Control_NaviBar::emitCmd(int cmd, const QVariant& para, const QVariant& extraInfo)
{
    emit cmdTriggered(cmd, para, extraInfo);
}

// Returns the button's lower right corner in screen coordinates. QRect counts the last pixel
// inside, so a button at 10,4 with a size of 28 by 28 gives 37,31 in its parent before the
// mapping.
QPoint Kv_Control_NaviBar::bottomRightOf(QToolButton* button) const
{
    return button->parentWidget()->mapToGlobal(button->geometry().bottomRight());
}

// Creates an action and, for a command of zero or more, connects it straight to emitCmd. Callers
// pass -1 when they connect a handler of their own, as the history and download entries do, or
// when the entry is to do nothing.
QAction* Kv_Control_NaviBar::addCmdAction(QMenu* menu, const QString& text, int cmd, const QString& icon,
                                          const QKeySequence& shortcut)
{
    auto* a = new QAction(text, this);
    if (!icon.isEmpty())
        a->setIcon(QIcon(icon));
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    // cmd is captured by value, because the lambda outlives this call.
    if (cmd >= 0)
        connect(a, &QAction::triggered, this, [this, cmd] { emitCmd(cmd); });
    menu->addAction(a);
    return a;
}

// Creates the main menu, its submenus and the actions that other methods later check, hide or
// disable. It is meant to run once, from the constructor: a second run would replace the menu
// pointers and the destructor would no longer reach the first set.
void Kv_Control_NaviBar::buildMainMenu()
{
    const QString img = QStringLiteral(":/Resources/imgs/others/");
    mainMenu_ = new QMenu;
    auto* style = new Kv_MenuCustomIconStyle(18);
    // QWidget::setStyle does not take ownership of the style, so the menu is made its parent and
    // the two are deleted together.
    style->setParent(mainMenu_);
    mainMenu_->setStyle(style);
    // The filter places the menu under its button, with their right edges together.
    mainMenu_->installEventFilter(this);

    addCmdAction(mainMenu_, tr("New tab"), NaviBar_NewPage, img + "add_tab_50px.png", QKeySequence::AddTab);
    addCmdAction(mainMenu_, tr("New Window"), NaviBar_NewWindow, img + "new_window_50px.png", QKeySequence::New);
    actNewInprivate = addCmdAction(mainMenu_, tr("New InPrvate Window"), NaviBar_NewInprivate,
                                   img + "private_50px.png", QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    mainMenu_->addSeparator();
    zoomBar = new Kv_Control_ZoomBar(this);
    zoomBar->setObjectName(QStringLiteral("zoom_widget_"));
    auto* zoomAction = new QWidgetAction(this);
    // The zoom bar sits in the menu as a widget, and the action takes ownership of it.
    zoomAction->setDefaultWidget(zoomBar);
    mainMenu_->addAction(zoomAction);
    connect(zoomBar, &Kv_Control_ZoomBar::onZoomOut, this, [this] { emitCmd(NaviBar_ZoomOut); });
    connect(zoomBar, &Kv_Control_ZoomBar::onZoomReset, this, [this] { emitCmd(NaviBar_ZoomReset); });
    connect(zoomBar, &Kv_Control_ZoomBar::onZoomIn, this, [this] { emitCmd(NaviBar_ZoomIn); });
    // A click inside an embedded widget does not close the menu. That suits the zoom buttons,
    // which are often pressed several times, but full screen has to hide the menu itself.
    connect(zoomBar, &Kv_Control_ZoomBar::onFullScreen, this, [this] {
        emitCmd(NaviBar_FullScreen);
        mainMenu_->hide();
    });
    mainMenu_->addSeparator();

    bookmarkMenu = new QMenu(tr("Bookmarks"));
    auto* bookmarkStyle = new Kv_MenuCustomIconStyle(22);
    bookmarkStyle->setParent(bookmarkMenu);
    bookmarkMenu->setStyle(bookmarkStyle);
    // This entry takes the same route as the toolbar button, through showPaneLater, so that the
    // pane has a visible button to hang from.
    QAction* showBookmarks = addCmdAction(bookmarkMenu, tr("Bookmarks"), -1, img + "normal_favorite.png");
    connect(showBookmarks, &QAction::triggered, this, &Kv_Control_NaviBar::onShowBookmarkWindow);
    addCmdAction(bookmarkMenu, tr("Import Bookmarks"), NaviBar_ImportBookmark);
    addCmdAction(bookmarkMenu, tr("Export Bookmarks"), NaviBar_ExportBookmark);
    actBookmarkManage = addCmdAction(bookmarkMenu, tr("Bookmarks manage"), NaviBar_BookmarkManage);
    actBookmarkManage->setVisible(false);
    actShowBookmarkBar = addCmdAction(bookmarkMenu, tr("Show bookmark bar"), -1, QString(),
                                      QKeySequence(QStringLiteral("Ctrl+Shift+B")));
    actShowBookmarkBar->setCheckable(true);
    // The setting, not the action's check mark, decides what is toggled. loadSystemSettings copies
    // the setting into the check mark with setChecked, which does not emit triggered, so the two
    // cannot set each other off.
    connect(actShowBookmarkBar, &QAction::triggered, this, [] { Config::setShowBookmark(!Config::getShowBookmark()); });
    mainMenu_->addMenu(bookmarkMenu);
    QAction* his = addCmdAction(mainMenu_, tr("History"), -1, img + "time_machine_50px.png", QKeySequence(tr("Ctrl+H")));
    his->setObjectName(QStringLiteral("actionHis"));
    connect(his, &QAction::triggered, this, &Kv_Control_NaviBar::onShowHistoryWindow);
    QAction* dl = addCmdAction(mainMenu_, tr("Downloads"), -1, img + "downloads_folder_50px.png", QKeySequence(tr("Ctrl+J")));
    dl->setObjectName(QStringLiteral("action_DownLoad"));
    connect(dl, &QAction::triggered, this, &Kv_Control_NaviBar::onShowDownloadWindow);
    mainMenu_->addSeparator();
    addCmdAction(mainMenu_, tr("Print"), NaviBar_Print, img + "print_50px.png", QKeySequence(tr("Ctrl+P")));
    // Kept in a member because setKernelType shows this entry for one engine only.
    actPrintToPdf = addCmdAction(mainMenu_, tr("Print to PDF"), NaviBar_PrintToPdf, img + "pdf_50px.png",
                                 QKeySequence(tr("Ctrl+Shift+P")));
    addCmdAction(mainMenu_, tr("Find"), NaviBar_Find, img + "search_page_50px.png", QKeySequence(tr("Ctrl+F")));
    mainMenu_->addSeparator();
    addCmdAction(mainMenu_, tr("Setting"), NaviBar_Settings, img + "settings_50px.png");
    // The Windows applet has no counterpart here: the entry exists for the kernel rules but is never shown.
    actInternetOptions = addCmdAction(mainMenu_, tr("Open Internet options"), -1);
    actInternetOptions->setVisible(false);

    cacheMenu = new QMenu(tr("Empty cache"));
    addCmdAction(cacheMenu, tr("Empty chrome cache"), NaviBar_EmptyCefCache, img + "ccleaner_50px.png");
    addCmdAction(cacheMenu, tr("Empty ie cache"), NaviBar_EmptyIECache);
    mainMenu_->addMenu(cacheMenu);

    // One menu serves two places: it drops down from the capture button and is also a submenu of
    // the main menu. eventFilter tells the two cases apart when it positions the menu.
    captureMenu = new QMenu(tr("Snip and Record Screen"));
    captureMenu->setMinimumWidth(150);
    captureMenu->installEventFilter(this);
    addCmdAction(captureMenu, tr("Capture Screen"), NaviBar_CapScreen, img + "screenshot_50px.png");
    actScreenRecord = addCmdAction(captureMenu, tr("Screen Record"), NaviBar_ScreenRecord, img + "video_record_50px.png");
    actGifRecord = addCmdAction(captureMenu, tr("Gif Record"), NaviBar_GifRecord, img + "art_track_50px.png");
    addCmdAction(captureMenu, tr("Capture settings"), NaviBar_CapSettings);
    // Only the two recording entries depend on the encoder. Screen capture and its settings stay
    // usable without it.
    if (!haveEncoder()) {
        actScreenRecord->setEnabled(false);
        actGifRecord->setEnabled(false);
    }
    mainMenu_->addMenu(captureMenu);

    moreMenu = new QMenu(tr("More Functions"));
    moreMenu->setMinimumWidth(300);
    addCmdAction(moreMenu, tr("Show Develop Tool"), NaviBar_ShowDevTool, QString(), QKeySequence(QStringLiteral("F12")));
    addCmdAction(moreMenu, tr("Lock App"), NaviBar_LockApp, img + "lock_50px.png", QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    addCmdAction(moreMenu, tr("Periheral Manager"), NaviBar_Peripheral, img + "smart_card_reader_with_usb_cable_50px.png");
    QAction* pm = addCmdAction(moreMenu, tr("Plugin Management"), -1, QStringLiteral(":/Resources/imgs/kv_plugins_64px.png"));
    // The plugin button may be hidden by the settings. showPaneLater makes it visible first, so
    // that the manager has a place to open at.
    connect(pm, &QAction::triggered, this, [this] { showPaneLater(plugins, NaviBar_Plugins_Manager); });
    addCmdAction(moreMenu, tr("Resouces Management"), NaviBar_Packwell, img + "winrar_50px.png");
    mainMenu_->addMenu(moreMenu);
    mainMenu_->addSeparator();

    helpMenu = new QMenu(tr("Help"));
    helpMenu->setMinimumWidth(180);
    helpMenu->setIcon(QIcon(img + "help_50px.png"));
    addCmdAction(helpMenu, tr("Update application"), NaviBar_Update, img + "sync_settings_50px.png");
    addCmdAction(helpMenu, tr("Feedback"), NaviBar_FeedBack, img + "feedback_50px.png");
    addCmdAction(helpMenu, tr("About Korvanta"), NaviBar_About, img + "about_50px.png");
    mainMenu_->addMenu(helpMenu);
    addCmdAction(mainMenu_, tr("E&xit"), NaviBar_Exit, QString(), QKeySequence::Quit);
}

// Sets the icons that depend on the window mode, from one table. It needs the buttons to exist and
// is called once, since the mode stays fixed after construction.
void Kv_Control_NaviBar::setIcons()
{
    const QString p = QStringLiteral(":/Resources/imgs/");
    struct Row {
        QToolButton* button;
        const char* normal;
        const char* dark;
    };
    // A missing dark image falls back to the normal one, as for addressBarHint and peripherals.
    // markSite has no normal image, so in an ordinary window this method leaves it alone and
    // setBookmarked supplies the icon.
    const Row rows[] = {
        {back, "normal_back.png", "normal_back_white.png"},
        {forward, "normal_forward.png", "normal_forward_white.png"},
        {refresh, "normal_refresh.png", "normal_refresh_white.png"},
        {stop, "close_24px.png", "window_close_deep_1x.png"},
        {home, "home_blabk_64px.png", "normal_home_white.png"},
        {siteInfo, "others/shield_50px.png", "normal_info_white.png"},
        {savePassword, "password_50px.png", "password_dark_50px.png"},
        {addressBarHint, "others/search_page_50px.png", nullptr},
        {markSite, nullptr, "star_w_100px.png"},
        {searchButton, "search_48px.png", "dark/search_64px.png"},
        {plugins, "kv_plugins_64px.png", "dark/kv_plugins_white_64px.png"},
        {peripherals, "others/smart_card_reader_with_usb_cable_50px.png", nullptr},
        {bookmarks, "others/normal_favorite.png", "dark/favorite_window_64px.png"},
        {history, "others/normal_history.png", "dark/time_machine_64px.png"},
        {downloads, "download_cloud_64px.png", "normal_download_white.png"},
        {capture, "others/normal_camera.png", "dark/camera_64px.png"},
        {notify, "normal_notify.png", "dark/notification_64px.png"},
        {menuButton, "more_options_64px.png", "normal_more_w.png"},
    };
    for (const Row& r : rows) {
        const char* name = isInprivate && r.dark ? r.dark : r.normal;
        if (name)
            r.button->setIcon(QIcon(p + QLatin1String(name)));
    }
    inprivate->setIcon(QIcon(QPixmap(p + "timg_normal.png").scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

// Reads both engines from the settings: one for the search field, with its icon and tooltips, and
// one for search terms typed into the address field. It runs before the widgets exist as well as
// after each settings change.
void Kv_Control_NaviBar::loadSearchEngines()
{
    Config::getSearchBarEngine(*searchBarEngine);
    engineIconPath = FaviconManager::instance()->getFavicon(searchBarEngine->url);
    // A path from the favicon store is used only if the file is really there. Otherwise the
    // built-in icon stands in, which also makes the next search look for the real one.
    if (engineIconPath.isEmpty() || !QFileInfo(engineIconPath).isFile())
        engineIconPath = QString::fromLatin1(kDefaultEngineIcon);
    if (engineIcon) {
        engineIcon->setPixmap(QPixmap(engineIconPath));
        engineIcon->setToolTip(Kv_UtilsHelper::PlainToolTip(searchBarEngine->searchEngine));
    }
    if (searchEdit)
        searchEdit->setToolTip(Kv_UtilsHelper::PlainToolTip(searchBarEngine->searchEngine));
    Config::getAddressBarEngine(*addressBarEngine);
}

// Brings the bar in line with the settings, at the end of construction and again on
// systemSettingsChanged.
void Kv_Control_NaviBar::loadSystemSettings()
{
    // paintEvent draws the bottom line depending on the bookmark bar setting, so a change of that
    // setting needs a repaint.
    update();
    searchFrame->setVisible(Config::getShowSearchBar());
    home->setVisible(Config::getShowHomePage());
    bookmarks->setVisible(Config::getShowBookmarkButton());
    history->setVisible(Config::getShowHistoryButton());
    downloads->setVisible(Config::getShowDownloadButton());
    capture->setVisible(Config::getShowCaptureButton());
    notify->setVisible(Config::getShowNotificationButton());
    plugins->setVisible(Config::getShowPluginManagement());
    peripherals->setVisible(Config::getShowPeripheralManagement());
    actShowBookmarkBar->setChecked(Config::getShowBookmark());
    loadSearchEngines();
}

// Turns the text in the address field into a navigation. Blank input does nothing. The scheme hook
// is asked first, then the text is recorded, and last it becomes either a URL or a search.
void Kv_Control_NaviBar::navigateInput()
{
    const QString text = addressBar->text().trimmed();
    if (text.isEmpty())
        return;
    // A hook that returns true has dealt with the text, so it is neither recorded nor navigated
    // to.
    if (schemeHook() && schemeHook()(text, false, this))
        return;
    // In-private windows record no visits, so their typing is not kept either.
    if (!isInprivate && addressBar->completerRowCount() < 1) {
        QStringList records = InputRecordManager::instance()->inputRecords();
        records.append(text);
        // The address bar gets the longer list along with the manager, so this bar can complete
        // the new text at once.
        addressBar->setRecords(records);
        InputRecordManager::instance()->setInputRecords(records);
    }
    QString url;
    // Local host names are taken as typed, before any classification, so "localhost:8080" cannot
    // end up as a search.
    if (text.startsWith(QLatin1String("localhost"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("http://localhost"), Qt::CaseInsensitive)) {
        url = text;
    } else {
        // Plain words go to the address field's own engine, which may differ from that of the
        // search field. An IP address gets a scheme put in front, and whatever else is recognised
        // passes through unchanged.
        switch (Kv_UtilsHelper::GetAddressStrType(text)) {
        case AddressStrType::SearchText:
            url = searchUrl(addressBarEngine->url, text);
            break;
        case AddressStrType::IpAddress:
            url = QStringLiteral("http://") + text;
            break;
        default:
            url = text;
            break;
        }
    }
    emitCmd(NaviBar_Navigate, url);
}

// Opens the results in a new tab. The command is the one behind the "New tab" menu entry, which
// sends it without a URL.
void Kv_Control_NaviBar::startWebSearch()
{
    emitCmd(NaviBar_NewPage, searchUrl(searchBarEngine->url, searchEdit->text().trimmed()));
    // The built-in icon means that no favicon was found earlier. The search is about to visit the
    // engine's site, so the store is asked again two seconds later. Once a file is found the path
    // no longer has this prefix, and later searches skip the step.
    if (engineIconPath.startsWith(QLatin1String(":/Resources"))) {
        // With the bar as context object, the timer is dropped if the bar is deleted first.
        QTimer::singleShot(2000, this, [this] {
            const QString icon = FaviconManager::instance()->getFavicon(searchBarEngine->url);
            if (!icon.isEmpty() && QFileInfo(icon).isFile()) {
                engineIconPath = icon;
                engineIcon->setPixmap(QPixmap(icon));
            } else {
                engineIconPath = QString::fromLatin1(kDefaultEngineIcon);
            }
        });
    }
}

void Kv_Control_NaviBar::setLoadingState(bool isLoading, bool canGoBack, bool canGoForward)
{
    refresh->setVisible(!isLoading);
    stop->setVisible(isLoading);
    back->setEnabled(canGoBack);
    forward->setEnabled(canGoForward);
}

// Shows the address of the current page. The home and private start pages appear as an empty,
// focused field ready for typing, while other pages show their URL and give up the focus.
void Kv_Control_NaviBar::setUrl(const QString& url)
{
    if (!addressBar)
        return;
    if (url.startsWith(QLatin1String("korvanta://home")) || url.startsWith(QLatin1String("korvanta://inprivate"))) {
        addressBar->setText(QString());
        addressBar->lineEdit()->setFocus();
    } else {
        // The pretty form is for reading: it decodes most percent sequences, so it is not
        // necessarily the exact string that was passed in.
        addressBar->setText(QUrl(url, QUrl::TolerantMode).toString(QUrl::PrettyDecoded));
        addressBar->lineEdit()->clearFocus();
    }
    // With the cursor at the start, a long URL shows its beginning rather than its end.
    addressBar->setCursorPosition(0);
}

void Kv_Control_NaviBar::setBookmarked(bool bookmarked)
{
    // Only the star and its tooltip change here. The button's checked state is separate and is set
    // through setMarkSiteChecked.
    markSite->setIcon(QIcon(bookmarked ? QStringLiteral(":/Resources/imgs/star_filled_96px.png")
                                       : QStringLiteral(":/Resources/imgs/star_100px.png")));
    markSite->setToolTip(bookmarked ? tr("Cancel bookmarks for this page") : tr("Bookmark this page"));
}

void Kv_Control_NaviBar::setAddressBarHintVisible(bool visible)
{
    addressBarHint->setVisible(visible);
}

void Kv_Control_NaviBar::setSiteInfoChecked(bool checked)
{
    siteInfo->setChecked(checked);
}

void Kv_Control_NaviBar::setMarkSiteChecked(bool checked)
{
    markSite->setChecked(checked);
}

void Kv_Control_NaviBar::setZoomText(const QString& text)
{
    zoomBar->setZoomText(text);
}

void Kv_Control_NaviBar::clearAddressFocus()
{
    addressBar->lineEdit()->deselect();
    addressBar->lineEdit()->clearFocus();
    searchEdit->clearFocus();
}

// Type 0 is Chromium and type 1 is IE; other values leave the bar as it is. Site information,
// printing to PDF and new private windows are offered for Chromium only.
void Kv_Control_NaviBar::setKernelType(int kernelType)
{
    if (kernelType != 0 && kernelType != 1)
        return;
    const bool chromium = kernelType == 0;
    siteInfo->setVisible(chromium);
    const QString icon = chromium ? (isInprivate ? "dark/chrome_50px.png" : "others/chrome_50px.png")
                                  : (isInprivate ? "dark/internet_explorer_50px.png" : "others/internet_explorer_50px.png");
    kernelSwitch->setIcon(QIcon(QStringLiteral(":/Resources/imgs/") + icon));
    // The tooltip names the engine that a click would switch to, while the icon shows the current
    // one.
    kernelSwitch->setToolTip(chromium ? tr("Click to switch to IE kernel") : tr("Click to switch to Chormium kernel"));
    actPrintToPdf->setVisible(chromium);
    actNewInprivate->setVisible(chromium);
    // The Windows applet's entry stays hidden in both engines (see buildMainMenu).
}

void Kv_Control_NaviBar::setSecurityLevel(int level)
{
    // The plain shield is the default for levels without an icon of their own. Level 255 stands
    // apart: it shows the application icon and no tooltip, just as after an edit of the address.
    const char* icon = "others/shield_50px.png";
    if (level == 1)
        icon = "others/security_ssl_50px.png";
    else if (level == 2)
        icon = "others/warning_shield_50px.png";
    else if (level == 255)
        icon = "app_icons/icon_64x64.png";
    siteInfo->setIcon(QIcon(QStringLiteral(":/Resources/imgs/") + QLatin1String(icon)));
    siteInfo->setToolTip(level == 255 ? QString() : tr("view website info"));
}

void Kv_Control_NaviBar::setControlsEnabled(bool enabled)
{
    // Back and forward are left out because setLoadingState controls them from the page history.
    for (QToolButton* b : {refresh, markSite, home, siteInfo, kernelSwitch})
        b->setEnabled(enabled);
}

void Kv_Control_NaviBar::setSavePasswordChecked(bool checked)
{
    savePassword->setChecked(checked);
}

void Kv_Control_NaviBar::onShowSavePasswordPopup(bool showBtn, bool showPop)
{
    savePassword->setVisible(showBtn);
    // isVisible() is false as well when the window around the button is hidden. The button then
    // has no useful position, and 0,0 is sent in its place.
    if (showBtn && showPop)
        emitCmd(NaviBar_SavePassword, savePassword->isVisible() ? bottomRightOf(savePassword) : QPoint(0, 0));
}

// Opens a pane at its toolbar button, even if the settings hide that button. It is shown first,
// and the matching setter with false puts its visibility back to the setting once the pane has
// closed.
void Kv_Control_NaviBar::showPaneLater(QToolButton* button, int cmd)
{
    button->setVisible(true);
    // A button that has just been shown gets its place only when the layout runs. The position is
    // therefore read when the timer fires; read here, it could be the old one.
    QTimer::singleShot(cmd == NaviBar_Plugins_Manager ? 50 : 27, this,
                       [this, button, cmd] { emitCmd(cmd, bottomRightOf(button)); });
}

void Kv_Control_NaviBar::onShowBookmarkWindow()
{
    showPaneLater(bookmarks, NaviBar_ShowBookmarks);
}

void Kv_Control_NaviBar::onShowHistoryWindow()
{
    showPaneLater(history, NaviBar_ShowHistories);
}

void Kv_Control_NaviBar::onShowDownloadWindow()
{
    showPaneLater(downloads, NaviBar_ShowDownloads);
}

void Kv_Control_NaviBar::onShowNotifyWindow()
{
    Kv_Popup_Notify* popup = Kv_Popup_Notify::instance();
    const QPoint p = bottomRightOf(notify);
    // The popup's width includes the room for its shadow, so the right margin is added back to
    // line up the visible edge. With the button's corner at 800, a width of 300 and a margin of
    // 10, the popup starts at 510 and ends at 810, and its card ends at 800.
    popup->move(p.x() + popup->shadowMargins().right() - popup->width(), p.y());
    popup->show();
}

void Kv_Control_NaviBar::onNotificationMessageChanged(int severity)
{
    // The image is loaded afresh each time, so that a new badge is not painted over the previous
    // one.
    QPixmap pixmap(QStringLiteral(":/Resources/imgs/normal_notify.png"));
    Kv_UtilsHelper::DrawNotifyBadge(pixmap, severity);
    notify->setIcon(QIcon(pixmap));
}

void Kv_Control_NaviBar::setBookmarkButtonChecked(bool checked)
{
    bookmarks->setChecked(checked);
    // Opening the pane may have shown a button that the settings hide, so closing it restores the
    // configured state. Checking the button leaves the visibility alone. The history and download
    // setters follow the same pattern.
    if (!checked)
        bookmarks->setVisible(Config::getShowBookmarkButton());
}

void Kv_Control_NaviBar::setHistoryButtonChecked(bool checked)
{
    history->setChecked(checked);
    if (!checked)
        history->setVisible(Config::getShowHistoryButton());
}

void Kv_Control_NaviBar::setDownloadButtonChecked(bool checked)
{
    downloads->setChecked(checked);
    if (!checked)
        downloads->setVisible(Config::getShowDownloadButton());
}

void Kv_Control_NaviBar::setPluginButtonChecked(bool on)
{
    plugins->setChecked(on);
    // The visibility follows the manager only while the setting hides the button. If the setting
    // shows it, the button stays in place whether the manager is open or not.
    auto apply = [this, on] {
        if (!Config::getShowPluginManagement())
            plugins->setVisible(on);
    };
    if (on) {
        apply();
        return;
    }
    // The manager's closing click may still be on its way: decide the visibility a moment later,
    // without re-entering the event loop here. The timer dies with the bar.
    QPointer<Kv_Control_NaviBar> self(this);
    QTimer::singleShot(50, this, [self, apply] {
        if (self)
            apply();
    });
}

QPoint Kv_Control_NaviBar::findBarAnchorPos() const
{
    // The find bar is anchored at the bookmark star, and the position is in screen coordinates, so
    // it is out of date once the window moves.
    return bottomRightOf(markSite);
}

void Kv_Control_NaviBar::setScale(double xRatio, double yRatio)
{
    // Sizes are computed from fixed base values, not from the current ones, so repeated calls do
    // not add up. Fractions are cut off: 26 at a ratio of 1.25 is 32.5 and becomes 32.
    auto sz = [&](int w, int h) { return QSize(int(w * xRatio), int(h * yRatio)); };
    addressBar->setScale(xRatio, yRatio);
    for (QObject* child : children()) {
        if (qstrcmp(child->metaObject()->className(), "QToolButton") == 0)
            static_cast<QToolButton*>(child)->setIconSize(sz(26, 26));
    }
    // The loop above covers direct children only, so the buttons inside the address field and the
    // search frame are listed by hand. A new button in either place has to be added here.
    for (QToolButton* b : {siteInfo, addressBarHint, markSite, savePassword, searchButton})
        b->setIconSize(sz(20, 20));
    for (QToolButton* b : {siteInfo, addressBarHint, savePassword, markSite, kernelSwitch})
        b->setMinimumSize(sz(26, 26));
    kernelSwitch->setIconSize(sz(22, 22));
    engineIcon->setFixedSize(sz(24, 24));
}

void Kv_Control_NaviBar::updateCompleterPos()
{
    addressBar->updateCompleterPos();
}

// Watches the menus, the notification popup and the search field. It only reacts to events and
// never swallows them, since the base class call at the end returns false.
bool Kv_Control_NaviBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mainMenu_) {
        const QPoint p = bottomRightOf(menuButton);
        // Setting the position on each event overrides the place Qt chose when opening the menu,
        // and follows the width if it changes.
        mainMenu_->move(p.x() - mainMenu_->width(), p.y());
    } else if (watched == captureMenu && QApplication::activeWindow() != mainMenu_) {
        const QPoint p = bottomRightOf(capture);
        captureMenu->move(p.x() - captureMenu->width(), p.y());
    } else if (qobject_cast<Kv_Popup_Notify*>(watched)) {
        // The popup is shared, so showing it checks the button only in the active window. Hiding
        // it clears the button in each bar, whichever one had been checked.
        if (event->type() == QEvent::Show && QApplication::activeWindow() == window())
            notify->setChecked(true);
        else if (event->type() == QEvent::Hide)
            notify->setChecked(false);
    } else if (watched == searchEdit) {
        if (event->type() == QEvent::FocusIn) {
            searchShadow->setColor(QColor(0x42, 0x85, 0xF4));
            update();
        } else if (event->type() == QEvent::FocusOut) {
            searchShadow->setColor(QColor(0, 0, 0, 50));
            update();
        }
    }
    return QFrame::eventFilter(watched, event);
}

void Kv_Control_NaviBar::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // The line along the bottom edge is drawn only while the bookmark bar is switched off.
    if (Config::getShowBookmark())
        return;
    QPainter painter(this);
    painter.setPen(QColor(isInprivate ? "#5B5B5B" : "#D2D2D2"));
    // Rows count from zero, so height() - 1 is the last one inside the widget.
    painter.drawLine(0, height() - 1, width(), height() - 1);
}
