#pragma once
// The bookmark bar of one browser window: the store's bar folder as buttons (folders first, each
// with its drop-down BookmarkMenu, then links), an "Other bookmarks" menu, the right-click menu of
// its items, the star button's add-bookmark pop-up and the bookmark dialogs. It never navigates:
// it sends numbered commands to the window's tab widget. GUI thread.
#include "BookmarkData.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QToolBar>

class BookmarkMenu;
class Kv_Popup_Addbkmk;
class QMenu;
class QTimer;
class QToolButton;

enum BkmkBarCmd {
    BkmkBarCmd_Open = 0,
    BkmkBarCmd_OpenInNewPage = 1,
    BkmkBarCmd_OpenInNewWindow = 2,
    BkmkBarCmd_Changed = 3,
    BkmkBarCmd_ToggleBar = 4,
    BkmkBarCmd_AddCurPage = 5,
};

class Kv_Control_BkmkBar : public QToolBar {
    Q_OBJECT

public:
    explicit Kv_Control_BkmkBar(QWidget* parent = nullptr);
    ~Kv_Control_BkmkBar() override;

    bool isBookmarked(const QString& url) const;
    void setIconScale(double sx, double sy);
    // Sets the icon of the bar's own link buttons (not those in folder menus) for this address.
    void updateBookmarkIcons(const QString& url, const QPixmap& pixmap);
    // The star button: bookmarks the page in the bar folder unless it is bookmarked already, then
    // shows the pop-up with its right edge at the anchor.
    void showAddBookmarkPopup(const QPoint& anchor, const QString& url, const QString& title);
    void showBookmarkDialog(const bookmark::BookmarkData& data, bool isNew);
    void showImportDialog();

    // The right-click menu, the item it was last opened on and the add-bookmark pop-up.
    QMenu* contextMenu() const { return contextMenu_; }
    bookmark::BookmarkData currentItem() const { return current_; }
    Kv_Popup_Addbkmk* addBookmarkPopup() const { return addPopup_; }

    // Fills menu with the folder's entries: its sub-folders (each a BookmarkMenu, filled when it is
    // first shown) first, then its links; a folder without children gets one disabled "Empty" entry.
    void fillFolderMenu(const bookmark::Record& folder, QMenu* menu);

signals:
    void cmdTriggered(int cmd, QString url);
    void addBkmkWindowVisibleChanged(bool visible);

public slots:
    void loadSystemSettings();
    void loadBookmarks();
    void hideOpenedMenus();
    void OnActions();
    void onActionTriggered(bookmark::ActionType type, bookmark::BookmarkData data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Sets the current item and the context menu's enabled entries for what lies under the pointer.
    void prepareContextMenu(QAction* under);
    BookmarkMenu* newFolderMenu(QWidget* parent);
    // A bar link's icon, item, command and texts (below).
    void setUpLink(QAction* action, const bookmark::BookmarkData& item, int textWidth);
    // The name elided to textWidth pixels, and the tooltip: name and address, each elided.
    void setLinkTexts(QAction* action, const bookmark::BookmarkData& item, int textWidth);
    // Fills menu with the folder's entries when it is first shown.
    void fillWhenShown(const bookmark::Record& folder, QMenu* menu);
    QIcon linkIcon(const QString& url);

    QMenu* contextMenu_;
    QAction* openInNewWindow_;
    QAction* openInNewPage_;
    QAction* modify_;
    QAction* rename_;
    QAction* delete_;
    QAction* newFolder_;
    QAction* addBookmark_;
    QAction* showBar_;
    bookmark::BookmarkData current_;
    Kv_Popup_Addbkmk* addPopup_;
    // The parent of the bar's folder menus, never shown: it gives them their style sheet's rule
    // once, where each menu would otherwise build a style of its own.
    QWidget* menuHost_;
    QToolButton* overflowButton_ = nullptr;
    QPointer<QMenu> overflowMenu_;
    bool firstShow_ = true;
    QTimer* loadTimer_;
    // The actions of the last rebuild that belong to the bar itself (links, "Other bookmarks",
    // separators); folder entries belong to their menus.
    QList<QAction*> builtActions_;
    // Icons by favicon file and by scheme and authority since the last rebuild: many links share a host.
    QHash<QString, QIcon> iconCache_;
    QHash<QString, QIcon> hostIcons_;
    QIcon folderIcon_;
};
