#pragma once
// The bookmark side pane: the store's tree (in every folder its sub-folders first, then its
// bookmarks) behind a name search, with menus that open, add, rename, modify, delete, import and
// export bookmarks and switch the two bookmark settings. It opens no page itself: page and window
// work leaves as a BkmkWidgetCmd through cmdTriggered, for the tab widget that owns the pane.
// The tree is rebuilt from the store on every show; the pane's own edits update rows in place.
// GUI thread.
#include "BookmarkData.h"

#include <QDate>
#include <QIcon>
#include <QList>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class MulSortFilterProxyModel;
class QAction;
class QMenu;
class QModelIndex;
class QStandardItem;
class QStandardItemModel;

namespace Ui {
class Kv_Widget_Bookmark;
}

enum BkmkWidgetCmd {
    BkmkWidgetCmd_Open = 0,
    BkmkWidgetCmd_OpenInNewPage = 1,
    BkmkWidgetCmd_OpenInNewWindow = 2,
    BkmkWidgetCmd_OpenInInprivate = 3,
    BkmkWidgetCmd_Modified = 4,
    BkmkWidgetCmd_Deleted = 5,
    BkmkWidgetCmd_OpenAllInNewWindow = 6,
    BkmkWidgetCmd_OpenAllInInprivate = 7,
    BkmkWidgetCmd_AddCurPageToFolder = 8,
    BkmkWidgetCmd_AddAllPagesToFolder = 9,
    BkmkWidgetCmd_AddCurPage = 10,
    BkmkWidgetCmd_AddAllPages = 11,
};

class Kv_Widget_Bookmark : public QWidget {
    Q_OBJECT
public:
    // Rows carry their bookmark::BookmarkData under this role.
    static constexpr int DataRole = Qt::UserRole + 1;

    explicit Kv_Widget_Bookmark(QWidget* parent = nullptr);
    ~Kv_Widget_Bookmark() override;

    // 1: docked, the button closes the pane; otherwise the button pins it.
    void setPinMode(int mode);
    int pinMode() const { return pinMode_; }

    // Operations for the tab widget; a page is {type "url", name = title, url, id when bookmarked}.
    void showBookmarkDialog(const bookmark::BookmarkData& page, bool isNew);
    void addPageToCurrentFolder(const bookmark::BookmarkData& page, bool isNew);
    void addPagesToCurrentFolder(const QList<bookmark::BookmarkData>& pages);
    void addPagesToNewFolder(const QList<bookmark::BookmarkData>& pages);

    // The file the export proposes: the dialog folder and "bookmarks_yyyy_MM_dd.html" for the date.
    static QString proposedExportPath(const QDate& date);

    bookmark::BookmarkData currentData() const { return currentData_; }
    // The row the menu actions work on, or none once that row is gone.
    QStandardItem* currentItem() const;
    QStandardItemModel* sourceModel() const { return model_; }
    QStandardItem* findItemById(int id) const;
    QStandardItem* findItemByUrl(const QString& url) const;

public slots:
    void onSystemConfigChanged();
    void onTreeWidgetCustomContextMenu(QPoint pos);
    void onTreeWidgetItemClicked(QModelIndex index);
    void onAddFolder();
    void onDelete();
    void onModifyBookMark();
    void setCurrentItem(QStandardItem* item);
    void onOpenBookMarkInNewPage();
    void onOpenBookMarkInNewWindow();
    void onOpenBookMarkInInprivate();
    void onOpenAllBookMark();
    void onOpenAllBookMarkNewWindow();
    void onOpenAllBookMarkInprivateWindow();
    void onRenameFolder();
    void onAddCurPageToCurFolder();
    void onAddPagesToCurFolder();
    void onAddCurPage();
    void onAddAllPages();
    void onImportHtml();
    void onExportHtml();

signals:
    void cmdTriggered(int cmd, QVariant para);
    void pinOrCloseClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenus();
    void loadBookmarks();
    void appendRecordItem(QStandardItem* parent, const bookmark::Record& record);
    void appendChildren(QStandardItem* parent, const bookmark::Record& record);
    QStandardItem* newRow(const bookmark::BookmarkData& data) const;
    void setRowData(QStandardItem* item, const bookmark::Record& record, const QString& parentId) const;
    QIcon bookmarkIcon(const QString& url) const;
    QStringList collectUrls(QStandardItem* folder) const;
    void onFolderCreated(int parentFolderId, const bookmark::Record& record);
    void applyFilter(const QString& text);

    Ui::Kv_Widget_Bookmark* ui;
    QMenu* moreMenu_ = nullptr;
    QMenu* linkMenu_ = nullptr;
    QMenu* folderMenu_ = nullptr;
    QAction* renameAction_ = nullptr;
    QAction* folderDeleteAction_ = nullptr;
    QAction* showBarAction_ = nullptr;
    QAction* showButtonAction_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    MulSortFilterProxyModel* proxy_ = nullptr;
    bookmark::BookmarkData currentData_;
    // A persistent index, so a removed row leaves no dangling current item.
    QPersistentModelIndex current_;
    QIcon folderIcon_;
    QIcon defaultFavicon_;
    int pinMode_ = 0;
};
