#pragma once
// The drop-down menu of one bookmark folder. The bookmark bar fills it; the menu adds only its
// right-click menu and reports the chosen bookmark action with the item it applies to, performing
// none itself. GUI thread.
#include "BookmarkData.h"

#include <QMenu>

class QAction;

class BookmarkMenu : public QMenu {
    Q_OBJECT

public:
    explicit BookmarkMenu(QWidget* parent = nullptr);
    ~BookmarkMenu() override;

    // The right-click menu (made on first use: a bar holds hundreds of folder menus) and the item
    // it was last opened on.
    QMenu* contextMenu();
    bookmark::BookmarkData currentItem() const { return current_; }

signals:
    void ActionTriggered(bookmark::ActionType type, bookmark::BookmarkData data);
    // The context menu closed while the pointer was outside this menu.
    void menuHide();

public slots:
    void OnActions();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QMenu* contextMenu_ = nullptr;
    QAction* openInNewWindow_ = nullptr;
    QAction* openInNewPage_ = nullptr;
    QAction* modify_ = nullptr;
    QAction* rename_ = nullptr;
    QAction* delete_ = nullptr;
    QAction* newFolder_ = nullptr;
    QAction* addBookmark_ = nullptr;
    bookmark::BookmarkData current_;
};
