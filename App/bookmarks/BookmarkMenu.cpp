/*
 * Shows bookmarks in a menu that has a right-click menu of its own. A right-click puts the
 * bookmark data it hit into current_, enables the commands that fit it and opens the context menu;
 * a chosen command goes out as ActionTriggered with its type and that data. The store is only
 * asked whether a folder can be removed; carrying out a command is left to the receiver of the
 * signal.
 */
#include "BookmarkMenu.h"

#include "BookmarkManager.h"

#include <QContextMenuEvent>
#include <QCursor>

namespace {

// A folder that the store holds and would remove: not one of the fixed root folders.
bool removableFolder(const bookmark::BookmarkData& item)
{
    bool ok = false;
    const int id = item.id.toInt(&ok);
    // Id "3" is refused here as a fixed root, while "4" goes on to the lookup; text that is no
    // number is refused too.
    if (!ok || id <= 3 || item.type != QLatin1String("folder"))
        return false;
    // The item is just the data carried by a menu action, so the store must confirm that the id
    // still names a folder.
    bookmark::Record found;
    return BookmarkManager::instance()->findRecord(id, found) && found.type == QLatin1String("folder");
}

} // namespace

BookmarkMenu::BookmarkMenu(QWidget* parent) : QMenu(parent)
{
    // A long folder scrolls instead of growing past the screen.
    setStyleSheet(QStringLiteral("QMenu{menu-scrollable: 1;}"));
}

// Built on the first right-click. The actions are made before contextMenu_ is set, so a non-null
// contextMenu_ means that all the action pointers are valid.
QMenu* BookmarkMenu::contextMenu()
{
    if (contextMenu_)
        return contextMenu_;
    openInNewWindow_ = new QAction(tr("Open in new window"), this);
    openInNewPage_ = new QAction(tr("Open in new tab page"), this);
    modify_ = new QAction(tr("Modify"), this);
    rename_ = new QAction(tr("Rename"), this);
    delete_ = new QAction(tr("Delete"), this);
    newFolder_ = new QAction(tr("New folder"), this);
    addBookmark_ = new QAction(tr("Add new bookmark"), this);
    for (QAction* action : {openInNewWindow_, openInNewPage_, modify_, rename_, delete_, newFolder_, addBookmark_})
        connect(action, &QAction::triggered, this, &BookmarkMenu::OnActions);

    // Has no parent, so the destructor must delete it; the actions belong to this menu and are not
    // deleted with it.
    contextMenu_ = new QMenu;
    contextMenu_->installEventFilter(this);
    contextMenu_->addAction(openInNewPage_);
    contextMenu_->addAction(openInNewWindow_);
    contextMenu_->addSeparator();
    contextMenu_->addAction(modify_);
    contextMenu_->addAction(rename_);
    contextMenu_->addAction(delete_);
    contextMenu_->addSeparator();
    contextMenu_->addAction(addBookmark_);
    contextMenu_->addAction(newFolder_);
    return contextMenu_;
}

BookmarkMenu::~BookmarkMenu()
{
    delete contextMenu_;
}

void BookmarkMenu::OnActions()
{
    // Null when the slot is called directly rather than by a signal; ActionType_None is then
    // emitted.
    const QObject* from = sender();
    bookmark::ActionType type = bookmark::ActionType_None;
    if (!from || !contextMenu_)
        type = bookmark::ActionType_None;
    else if (from == openInNewWindow_)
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
    emit ActionTriggered(type, current_);
}

// Emits menuHide when the context menu closes with the pointer outside this menu. The event is
// still passed on.
bool BookmarkMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (contextMenu_ && watched == contextMenu_ && event->type() == QEvent::Hide && !geometry().contains(QCursor::pos()))
        emit menuHide();
    return QMenu::eventFilter(watched, event);
}

void BookmarkMenu::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = contextMenu();
    QAction* under = actionAt(event->pos());
    if (!under) {
        // The menu's own margin: the folder itself.
        current_ = menuAction()->data().value<bookmark::BookmarkData>();
        // The actions keep their state between right-clicks, so each of these five must be set
        // again here.
        openInNewWindow_->setEnabled(false);
        openInNewPage_->setEnabled(false);
        modify_->setEnabled(false);
        rename_->setEnabled(true);
        // Only a folder the store would really remove may be deleted from here.
        delete_->setEnabled(removableFolder(current_));
    } else if (!under->isSeparator()) {
        const QVariant data = under->data();
        current_ = data.value<bookmark::BookmarkData>();
        // An action without data is no bookmark, which leaves just the two adding commands
        // enabled.
        const bool entry = !data.isNull();
        // A sub-folder has no address to open.
        const bool openable = entry && !under->menu();
        openInNewWindow_->setEnabled(openable);
        openInNewPage_->setEnabled(openable);
        modify_->setEnabled(entry);
        delete_->setEnabled(entry);
        rename_->setEnabled(false);
    }
    // Blocks until the menu closes, and OnActions reads current_ meanwhile, so the target must be
    // set before this.
    menu->exec(event->globalPos());
}
