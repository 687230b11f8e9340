/*
 * Builds a tool bar of bookmark buttons and folder menus from the store and turns clicks into
 * cmdTriggered() signals. loadBookmarks() discards the old actions and menus and makes new ones, a
 * second after the first show and whenever the store reports a change. A right-click goes through
 * prepareContextMenu(), which keeps the item in current_; the chosen action then passes through
 * OnActions() to onActionTriggered(), which edits the store, opens a dialog or emits a command.
 * Store edits made here emit bookmarksChanged() themselves, which leads back to loadBookmarks().
 */
#include "Kv_Control_BkmkBar.h"

#include "BookmarkManager.h"
#include "BookmarkMenu.h"
#include "CCefManager.h"
#include "Config.h"
#include "FaviconManager.h"
#include "Kv_Dialog_AddBkmkFolder.h"
#include "Kv_Dialog_ImportBkmk.h"
#include "Kv_Dialog_ModifyBkmk.h"
#include "Kv_Dialog_RenameBkmk.h"
#include "Kv_Popup_Addbkmk.h"
#include "Kv_UtilsHelper.h"
#include "MainContext.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace {

// A name as the text of a menu entry or bar button: '&' stands for itself, not for a mnemonic.
QString actionText(const QString& name)
{
    // "R&D" becomes "R&&D", which Qt draws as "R&D". replace() works in place, hence the copy of
    // the name; a name without '&' is returned as it is.
    return name.contains(QLatin1Char('&')) ? QString(name).replace(QLatin1Char('&'), QLatin1String("&&")) : name;
}

// The part of an address that decides its host: scheme and authority ("http://host:port"). Empty
// for an address without an authority, whose host is looked up whole.
QStringRef hostPart(const QString& url)
{
    const int scheme = url.indexOf(QLatin1String("://"));
    // Rejects both a missing "://" (-1) and one at the very start (0), where no scheme precedes
    // it.
    if (scheme <= 0)
        return QStringRef();
    int end = scheme + 3;
    while (end < url.size()) {
        const QChar c = url.at(end);
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            break;
        ++end;
    }
    // This is a view into url, not a copy, so it may be used only while the caller's string lives.
    return url.leftRef(end);
}

// Text limits in pixels. Only the bar limit is multiplied by the device pixel ratio, in
// loadBookmarks(); the menu and tooltip limits are used as they stand.
constexpr int kMenuTextWidth = 400;
constexpr int kBarTextWidth = 178;
constexpr int kTooltipWidth = 470;

bool appModeOn()
{
    MainContext* context = MainContext::Get();
    CCefManager* manager = context ? context->GetCefManager() : nullptr;
    // Without a context or a manager the answer is false, so the bar then follows the saved
    // visibility setting as in normal mode.
    return manager && manager->appMode();
}

bookmark::BookmarkData itemOf(const bookmark::Record& record, const QString& parentId)
{
    return bookmark::toBookmarkData(record, parentId);
}

} // namespace

Kv_Control_BkmkBar::Kv_Control_BkmkBar(QWidget* parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("bookmark_bar"));
    addPopup_ = new Kv_Popup_Addbkmk(this);
    loadTimer_ = new QTimer(this);

    setFloatable(false);
    setMovable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    menuHost_ = new QWidget(this);
    menuHost_->hide();
    menuHost_->setStyleSheet(QStringLiteral("QMenu{menu-scrollable: 1;}"));

    // The bar keeps no model of its own: a change signal from the store leads to a complete
    // rebuild.
    connect(BookmarkManager::instance(), &BookmarkManager::bookmarksChanged, this, &Kv_Control_BkmkBar::loadBookmarks);
    connect(Config::instance(), &Config::systemSettingsChanged, this, &Kv_Control_BkmkBar::loadSystemSettings);

    openInNewWindow_ = new QAction(tr("Open in new window"), this);
    openInNewPage_ = new QAction(tr("Open in new tab page"), this);
    modify_ = new QAction(tr("Modify"), this);
    rename_ = new QAction(tr("Rename"), this);
    delete_ = new QAction(tr("Delete"), this);
    newFolder_ = new QAction(tr("New folder"), this);
    addBookmark_ = new QAction(tr("Add new bookmark"), this);
    showBar_ = new QAction(tr("Show bookmark bar"), this);
    // Shown in the menu only: the window's shortcut table performs the toggle.
    showBar_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+B")));
    showBar_->setShortcutContext(Qt::WidgetShortcut);
    showBar_->setCheckable(true);
    for (QAction* action :
         {openInNewWindow_, openInNewPage_, modify_, rename_, delete_, newFolder_, addBookmark_, showBar_})
        connect(action, &QAction::triggered, this, &Kv_Control_BkmkBar::OnActions);

    // Created without a parent, so the destructor deletes it. The actions belong to the bar, and
    // the menu only refers to them.
    contextMenu_ = new QMenu;
    contextMenu_->addAction(openInNewPage_);
    contextMenu_->addAction(openInNewWindow_);
    contextMenu_->addSeparator();
    contextMenu_->addAction(modify_);
    contextMenu_->addAction(rename_);
    contextMenu_->addAction(delete_);
    contextMenu_->addSeparator();
    contextMenu_->addAction(addBookmark_);
    contextMenu_->addAction(newFolder_);
    contextMenu_->addAction(showBar_);
    contextMenu_->installEventFilter(this);

    // QToolBar offers no public access to its overflow button, so it is found by Qt's internal
    // object name. If the name is not found, overflowButton_ stays null and eventFilter() skips
    // its overflow handling.
    for (QObject* child : children()) {
        if (child->objectName() == QLatin1String("qt_toolbar_ext_button") && child->inherits("QToolButton")) {
            overflowButton_ = static_cast<QToolButton*>(child);
            overflowButton_->installEventFilter(this);
            break;
        }
    }
    addPopup_->installEventFilter(this);
    connect(addPopup_, &Kv_Popup_Addbkmk::someoneChanged, this,
            [this] { emit cmdTriggered(BkmkBarCmd_Changed, QString()); });
    addPopup_->hide();

    // In app mode neither the visibility nor the check mark is touched here, and
    // loadSystemSettings() returns early for the same reason.
    if (!appModeOn()) {
        const bool show = Config::getShowBookmark();
        setVisible(show);
        showBar_->setChecked(show);
    }
}

Kv_Control_BkmkBar::~Kv_Control_BkmkBar()
{
    loadTimer_->stop();
    delete contextMenu_;
}

bool Kv_Control_BkmkBar::isBookmarked(const QString& url) const
{
    QList<int> ids;
    return BookmarkManager::instance()->findIdsByUrl(url, ids) && !ids.isEmpty();
}

void Kv_Control_BkmkBar::setIconScale(double sx, double sy)
{
    // The fraction is cut off, not rounded: a scale of 1.3 gives 20.8 and so 20 pixels.
    setIconSize(QSize(int(16 * sx), int(16 * sy)));
}

void Kv_Control_BkmkBar::updateBookmarkIcons(const QString& url, const QPixmap& pixmap)
{
    for (QAction* action : actions()) {
        // The whole address has to match, so links to other pages of the same host keep their
        // icon.
        if (action->data().value<bookmark::BookmarkData>().url == url)
            action->setIcon(QIcon(pixmap));
    }
}

void Kv_Control_BkmkBar::loadSystemSettings()
{
    if (appModeOn())
        return;
    const bool show = Config::getShowBookmark();
    setVisible(show);
    // setChecked() emits toggled() but not triggered(), so following the setting does not run
    // OnActions() and send another toggle command.
    showBar_->setChecked(show);
}

BookmarkMenu* Kv_Control_BkmkBar::newFolderMenu(QWidget* parent)
{
    auto* menu = new BookmarkMenu(parent);
    connect(menu, &BookmarkMenu::ActionTriggered, this, &Kv_Control_BkmkBar::onActionTriggered);
    connect(menu, &BookmarkMenu::menuHide, this, &Kv_Control_BkmkBar::hideOpenedMenus);
    menu->setToolTipsVisible(true);
    // One connection for all of the menu's links: a menu reports each entry it holds, and its
    // parent menus report it again.
    connect(menu, &QMenu::triggered, this, [this, menu](QAction* entry) {
        // Handles an entry only in the menu that owns it. A click in a sub-folder is also reported
        // by each menu above it, where the parent differs, so without this test one click would
        // open the link several times. Entries that carry a menu are folders and open nothing.
        if (entry->parent() != menu || entry->menu())
            return;
        const bookmark::BookmarkData item = entry->data().value<bookmark::BookmarkData>();
        if (item.type == QLatin1String("url"))
            emit cmdTriggered(BkmkBarCmd_Open, item.url);
    });
    return menu;
}

QIcon Kv_Control_BkmkBar::linkIcon(const QString& url)
{
    // Links of one site share their icon: it is looked up and scaled once per host during a
    // rebuild, and parsing every address for its host would cost more than the entries.
    const QStringRef part = hostPart(url);
    // For the lookup the key borrows the characters of url without copying them, which holds
    // because url outlives this call. An address without an authority serves as its own key.
    const QString key = part.isEmpty() ? url : QString::fromRawData(part.constData(), part.size());
    auto cached = hostIcons_.constFind(key);
    if (cached != hostIcons_.constEnd())
        return cached.value();
    // The first link of a host decides the icon for the others: later ones are answered from
    // hostIcons_ and do not ask the favicon manager.
    const QString file = FaviconManager::instance()->getFavicon(url);
    // Second cache level: different hosts can resolve to the same icon file, which is then loaded
    // and scaled once.
    auto found = iconCache_.constFind(file);
    if (found == iconCache_.constEnd()) {
        const QIcon icon(
            Kv_UtilsHelper::LoadIconPixmap(file).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        found = iconCache_.insert(file, icon);
    }
    // The key is copied: it may point into the record's address.
    hostIcons_.insert(QString(key.constData(), key.size()), found.value());
    return found.value();
}

void Kv_Control_BkmkBar::setUpLink(QAction* action, const bookmark::BookmarkData& item, int textWidth)
{
    action->setIcon(linkIcon(item.url));
    action->setData(QVariant::fromValue(item));
    setLinkTexts(action, item, textWidth);
    // The lambda keeps its own copy of the address because item is only a reference to the
    // caller's object and may be gone by the time of a click.
    const QString url = item.url;
    connect(action, &QAction::triggered, this, [this, url] { emit cmdTriggered(BkmkBarCmd_Open, url); });
}

void Kv_Control_BkmkBar::setLinkTexts(QAction* action, const bookmark::BookmarkData& item, int textWidth)
{
    // Measuring a text costs a shaping pass: the name is measured once for the entry and the
    // tooltip's first line, and elided only when it does not fit.
    const QFont font = action->font();
    const QFontMetrics metrics(font);
    const int nameWidth = metrics.horizontalAdvance(item.name);
    // Takes the width already measured for the text. At a limit of 178, a name 300 pixels wide is
    // elided on the button but stays whole in the tooltip, whose limit is 470.
    auto fitted = [&](const QString& text, int width, int limit) {
        return width <= limit ? text : Kv_UtilsHelper::GetElidedText(text, font, limit, Qt::ElideRight);
    };
    const QString address = QUrl(item.url, QUrl::TolerantMode).toDisplayString();
    // Elide first, double the '&' second: the other way round, the extra characters would count
    // towards the width and the cut could split a "&&" pair.
    action->setText(actionText(fitted(item.name, nameWidth, textWidth)));
    action->setToolTip(Kv_UtilsHelper::PlainToolTip(fitted(item.name, nameWidth, kTooltipWidth) + QLatin1Char('\n')
                                                    + fitted(address, metrics.horizontalAdvance(address), kTooltipWidth)));
}

void Kv_Control_BkmkBar::fillWhenShown(const bookmark::Record& folder, QMenu* menu)
{
    // A menu is filled when it is first shown: most of a large tree's menus are never opened,
    // and building every entry (with its measured, elided name) would dominate the rebuild.
    connect(menu, &QMenu::aboutToShow, this, [this, folder, menu] {
        // Keeps a second opening from adding the entries again. An empty folder passes this test
        // only once too, because its "Empty" entry counts as an action.
        if (menu->actions().isEmpty())
            fillFolderMenu(folder, menu);
    });
}

void Kv_Control_BkmkBar::fillFolderMenu(const bookmark::Record& folder, QMenu* menu)
{
    if (folder.children.isEmpty()) {
        menu->addAction(tr("Empty"))->setEnabled(false);
        return;
    }
    // Two passes over the children put sub-folders before links while keeping the stored order
    // within each group. Whatever is not a "url" is treated as a folder.
    for (const bookmark::Record& child : folder.children) {
        if (child.type == QLatin1String("url"))
            continue;
        BookmarkMenu* sub = newFolderMenu(menu);
        // Only this level is built now. The sub-folder's own children wait for its aboutToShow(),
        // so opening a menu costs as much as its direct entries.
        fillWhenShown(child, sub);
        // This action belongs to the sub-menu and goes when that is deleted, so it needs no
        // separate clean-up.
        QAction* entry = sub->menuAction();
        entry->setIcon(folderIcon_);
        entry->setText(actionText(child.name));
        entry->setData(QVariant::fromValue(itemOf(child, folder.id)));
        menu->addAction(entry);
    }
    // The menu reports its links' clicks (newFolderMenu).
    for (const bookmark::Record& child : folder.children) {
        if (child.type != QLatin1String("url"))
            continue;
        const bookmark::BookmarkData item = itemOf(child, folder.id);
        // The menu has to be the parent: the handler in newFolderMenu() compares the entry's
        // parent with its own menu and would ignore the click otherwise. No triggered() connection
        // is made here, as that would open the link twice.
        auto* entry = new QAction(linkIcon(child.url), QString(), menu);
        entry->setData(QVariant::fromValue(item));
        setLinkTexts(entry, item, kMenuTextWidth);
        menu->addAction(entry);
    }
}

void Kv_Control_BkmkBar::loadBookmarks()
{
    QElapsedTimer elapsed;
    elapsed.start();

    // clear() takes the actions off the bar without deleting them, so those owned by the bar are
    // released separately below.
    clear();
    // Deletion is deferred because a rebuild can start inside a signal from one of these objects:
    // a delete command sent by a folder menu reaches this method while that menu is still on the
    // call stack.
    for (QAction* action : builtActions_)
        action->deleteLater();
    builtActions_.clear();
    // Deleting the top-level folder menus also removes their sub-menus, their entries and the menu
    // actions that served as bar buttons.
    for (QObject* child : menuHost_->children())
        child->deleteLater();
    // Both caches are emptied together so that a rebuild asks for the favicons anew. Menus opened
    // later go on filling and using them until the next rebuild.
    iconCache_.clear();
    hostIcons_.clear();
    // The style loads its icon files on every call.
    folderIcon_ = style()->standardIcon(QStyle::SP_DirIcon);

    bookmark::BookmarkData otherItem;
    otherItem.type = QStringLiteral("folder");
    otherItem.id = QStringLiteral("2");
    otherItem.name = QStringLiteral("other bookmarks");
    auto* other = new QAction(folderIcon_, tr("Other bookmarks"), this);
    other->setData(QVariant::fromValue(otherItem));
    addAction(other);
    // "Other bookmarks" and the separator are added before the roots are read, so they stand first
    // on the bar whatever the order in the store.
    builtActions_ << other << addSeparator();

    // Only two top-level folders are used: "1" supplies the buttons of the bar and "2" the content
    // of "Other bookmarks". Other roots are passed over.
    const QList<bookmark::Record> roots = BookmarkManager::instance()->rootRecord().children;
    for (const bookmark::Record& root : roots) {
        if (root.type != QLatin1String("folder"))
            continue;
        if (root.id == QLatin1String("1")) {
            // Links are set aside while folders are added at once, so stored children link A,
            // folder B, link C appear as B, A, C.
            QList<bookmark::BookmarkData> links;
            for (const bookmark::Record& child : root.children) {
                const bookmark::BookmarkData item = itemOf(child, QStringLiteral("1"));
                if (child.type == QLatin1String("url")) {
                    links << item;
                    continue;
                }
                BookmarkMenu* menu = newFolderMenu(menuHost_);
                fillWhenShown(child, menu);
                QAction* button = menu->menuAction();
                button->setIcon(folderIcon_);
                button->setText(actionText(child.name));
                button->setData(QVariant::fromValue(item));
                // Not recorded in builtActions_: the action belongs to its menu, which is deleted
                // through menuHost_.
                addAction(button);
            }
            // At a device pixel ratio of 1.5 the limit is 267 pixels, at 1 it is 178.
            const int barWidth = int(devicePixelRatioF() * kBarTextWidth);
            for (const bookmark::BookmarkData& item : links) {
                auto* button = new QAction(this);
                setUpLink(button, item, barWidth);
                addAction(button);
                builtActions_ << button;
            }
        } else if (root.id == QLatin1String("2")) {
            BookmarkMenu* menu = newFolderMenu(menuHost_);
            fillWhenShown(root, menu);
            // The menu's own entry speaks for the folder when its margin is right-clicked.
            menu->menuAction()->setData(QVariant::fromValue(otherItem));
            menu->menuAction()->setText(other->text());
            // The button now has a menu, which is how prepareContextMenu() recognises a folder.
            other->setMenu(menu);
        }
    }

    // Has to follow the addAction() calls, because the tool bar creates a button for each action
    // as it is added. With InstantPopup a click on a folder opens its menu directly.
    for (QToolButton* button : findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        button->setPopupMode(QToolButton::InstantPopup);

    qInfo() << "Kv_Control_BkmkBar::loadBookmarks"
            << ":" << elapsed.elapsed() << "milliseconds";
}

void Kv_Control_BkmkBar::hideOpenedMenus()
{
    // Folder menus are children of menuHost_ and not of the bar, so both lists are walked.
    // Sub-folder menus belong to their parent menu and are not visited here.
    for (const QObjectList& owned : {children(), menuHost_->children()}) {
        for (QObject* child : owned) {
            if (!child->isWidgetType())
                continue;
            auto* widget = static_cast<QWidget*>(child);
            if (widget->windowFlags() & Qt::Popup)
                widget->hide();
        }
    }
}

void Kv_Control_BkmkBar::OnActions()
{
    // sender() is set only while a signal is being delivered. Called directly, this slot finds no
    // match and passes ActionType_None, which does nothing.
    const QObject* from = sender();
    bookmark::ActionType type = bookmark::ActionType_None;
    if (from == openInNewWindow_)
        type = bookmark::ActionType_OpenInNewWindow;
    else if (from == openInNewPage_)
        type = bookmark::ActionType_OpenInNewPage;
    else if (from == modify_)
        type = bookmark::ActionType_Modify;
    else if (from == rename_)
        type = bookmark::ActionType_Rename;
    else if (from == delete_)
        type = bookmark::ActionType_Delete;
    else if (from == newFolder_)
        type = bookmark::ActionType_NewFolder;
    else if (from == addBookmark_)
        type = bookmark::ActionType_AddBookmark;
    else if (from == showBar_)
        type = bookmark::ActionType_ShowBookmarkBar;
    onActionTriggered(type, current_);
}

// Serves the bar's own context menu and the folder menus alike. data is a copy, so it stays
// unchanged while a dialog runs its own event loop or a deletion rebuilds the bar.
void Kv_Control_BkmkBar::onActionTriggered(bookmark::ActionType type, bookmark::BookmarkData data)
{
    switch (type) {
    case bookmark::ActionType_OpenInNewWindow: emit cmdTriggered(BkmkBarCmd_OpenInNewWindow, data.url); break;
    case bookmark::ActionType_OpenInNewPage: emit cmdTriggered(BkmkBarCmd_OpenInNewPage, data.url); break;
    case bookmark::ActionType_Modify: {
        Kv_Dialog_ModifyBkmk dialog(this);
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setWindowTitle(tr("Modity bookmark"));
        dialog.setTitle(tr("Modity bookmark"));
        dialog.setMarkInfo(data, false);
        dialog.exec();
        // Sent however the dialog was closed, so receivers cannot take it as proof that something
        // was changed.
        emit cmdTriggered(BkmkBarCmd_Changed, QString());
        break;
    }
    case bookmark::ActionType_Rename: {
        Kv_Dialog_RenameBkmk dialog(data.name, data.id.toInt(), this);
        dialog.setWindowModality(Qt::WindowModal);
        const QPoint origin = mapToGlobal(pos());
        dialog.move(origin.x() + (width() - dialog.width()) / 2, origin.y());
        dialog.exec();
        break;
    }
    case bookmark::ActionType_Delete:
        // Deleted at once, as the bar always has: the store keeps the fixed folders.
        BookmarkManager::instance()->removeRecord(data.id.toInt());
        // Emitted after the removal, since the rebuild it starts reads the store straight away and
        // would otherwise show the deleted item again.
        emit BookmarkManager::instance()->bookmarksChanged();
        emit cmdTriggered(BkmkBarCmd_Changed, QString());
        break;
    case bookmark::ActionType_NewFolder: {
        // A folder takes the new one inside itself, a link next to itself. For a click on empty
        // bar space the item has no type and parentId "1", so the new folder is meant for the bar.
        const QString parentId = data.type == QLatin1String("folder") ? data.id : data.parentId;
        Kv_Dialog_AddBkmkFolder dialog(parentId, this);
        dialog.setWindowModality(Qt::WindowModal);
        dialog.exec();
        break;
    }
    case bookmark::ActionType_AddBookmark: emit cmdTriggered(BkmkBarCmd_AddCurPage, QString()); break;
    case bookmark::ActionType_ShowBookmarkBar: emit cmdTriggered(BkmkBarCmd_ToggleBar, QString()); break;
    default: break;
    }
}

void Kv_Control_BkmkBar::showBookmarkDialog(const bookmark::BookmarkData& data, bool isNew)
{
    const QString title = isNew ? tr("Add new bookmark") : tr("Modity bookmark");
    Kv_Dialog_ModifyBkmk dialog(this);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setWindowTitle(title);
    dialog.setTitle(title);
    dialog.setMarkInfo(data, isNew);
    dialog.exec();
    emit cmdTriggered(BkmkBarCmd_Changed, QString());
}

void Kv_Control_BkmkBar::showAddBookmarkPopup(const QPoint& anchor, const QString& url, const QString& title)
{
    BookmarkManager* store = BookmarkManager::instance();
    QList<int> ids;
    // Inserts only if the search fails and leaves no ids, so using the star again on a bookmarked
    // page just opens the pop-up.
    if (!store->findIdsByUrl(url, ids) && ids.isEmpty()) {
        bookmark::Record record;
        record.guid = BookmarkManager::createGuid();
        record.date_added = BookmarkManager::currentTimeText(false);
        record.name = title;
        record.type = QStringLiteral("url");
        record.url = url;
        // Folder 1 is the bar folder, so the rebuild started by the next line shows the new link
        // on the bar.
        store->insertRecord(1, record);
        emit store->bookmarksChanged();
    }
    const QMargins shadow = addPopup_->shadowMargins();
    // With an anchor at (500, 80), a width of 300 and margins of 10, the window goes to (210, 75).
    // Its outer right edge is then at 510 and its top at 75; without the shadow these are 500 and
    // 85, five pixels below the anchor.
    addPopup_->move(anchor.x() + shadow.left() - addPopup_->width(), anchor.y() + 5 - shadow.top());
    addPopup_->setInfo(title, url);
    addPopup_->show();
    emit cmdTriggered(BkmkBarCmd_Changed, QString());
}

void Kv_Control_BkmkBar::showImportDialog()
{
    Kv_Dialog_ImportBkmk dialog(this);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.exec();
}

// Has to run before the context menu opens, since OnActions() later acts on current_. A link can
// be opened, modified and deleted, a folder renamed and deleted. Adding a bookmark, adding a
// folder and toggling the bar are left enabled in each case.
void Kv_Control_BkmkBar::prepareContextMenu(QAction* under)
{
    if (under) {
        current_ = under->data().value<bookmark::BookmarkData>();
        const bool folder = under->menu() != nullptr;
        openInNewWindow_->setEnabled(!folder);
        openInNewPage_->setEnabled(!folder);
        modify_->setEnabled(!folder);
        rename_->setEnabled(folder);
        // The "Other bookmarks" folder is fixed, so deleting and renaming are both switched off,
        // the latter overriding the folder rule above.
        if (current_.id == QLatin1String("2")) {
            delete_->setEnabled(false);
            rename_->setEnabled(false);
        } else {
            delete_->setEnabled(true);
        }
    } else {
        current_ = bookmark::BookmarkData();
        // Gives "New folder" a parent although no item was hit.
        current_.parentId = QStringLiteral("1");
        for (QAction* action : {openInNewWindow_, openInNewPage_, modify_, delete_, rename_})
            action->setEnabled(false);
    }
}

void Kv_Control_BkmkBar::contextMenuEvent(QContextMenuEvent* event)
{
    prepareContextMenu(actionAt(event->pos()));
    contextMenu_->exec(event->globalPos());
}

void Kv_Control_BkmkBar::showEvent(QShowEvent* event)
{
    // Runs once, so later shows neither connect the timer again nor repeat the load. Until the
    // timer fires the bar stays empty unless the store reports a change earlier.
    if (firstShow_) {
        loadTimer_->setSingleShot(true);
        loadTimer_->setInterval(1000);
        connect(loadTimer_, &QTimer::timeout, this, &Kv_Control_BkmkBar::loadBookmarks);
        loadTimer_->start();
        firstShow_ = false;
    }
    QToolBar::showEvent(event);
}

bool Kv_Control_BkmkBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == contextMenu_) {
        // The context menu may have been opened from the overflow menu, which is closed along with
        // it.
        if (event->type() == QEvent::Hide && overflowMenu_)
            overflowMenu_->hide();
    } else if (overflowButton_ && watched == overflowButton_) {
        if (event->type() == QEvent::MouseButtonPress) {
            if (QMenu* menu = overflowButton_->menu()) {
                // The overflow menu belongs to the tool bar and is looked up on each press; a menu
                // seen for the first time is set up once. overflowMenu_ is a QPointer, so it turns
                // null if that menu is deleted.
                if (menu != overflowMenu_) {
                    overflowMenu_ = menu;
                    menu->setToolTipsVisible(true);
                    menu->installEventFilter(this);
                }
            }
        }
    } else if (overflowMenu_ && watched == overflowMenu_) {
        if (event->type() == QEvent::ContextMenu) {
            auto* request = static_cast<QContextMenuEvent*>(event);
            // Right-clicks here go to the overflow menu and do not reach contextMenuEvent(), so
            // the same two steps are repeated with the menu's own coordinates.
            prepareContextMenu(overflowMenu_->actionAt(request->pos()));
            contextMenu_->exec(request->globalPos());
        } else if (event->type() == QEvent::Show) {
            // Shifts the menu left by its own width: at x 900 and 200 wide it moves to 700, so its
            // right edge lies where its left edge was.
            overflowMenu_->move(overflowMenu_->x() - overflowMenu_->width(), overflowMenu_->y());
        }
    } else if (watched == addPopup_) {
        // Turns the pop-up's show and hide events into a signal, whichever way it was closed.
        if (event->type() == QEvent::Show)
            emit addBkmkWindowVisibleChanged(true);
        else if (event->type() == QEvent::Hide)
            emit addBkmkWindowVisibleChanged(false);
    }
    // The events handled above are only observed, not consumed, so they still reach their objects.
    return QToolBar::eventFilter(watched, event);
}
