/*
 * Shows the store's bookmarks as a searchable tree and turns clicks and menu choices into store
 * edits or into cmdTriggered commands for a listener. loadBookmarks builds the source model from
 * the store's records, and a proxy filters it for the view, so indexes from the view are mapped to
 * the source before use. current_, a persistent index, and currentData_, a copy of a row's data,
 * carry the chosen row from the context menu to the actions. Edits of single entries go to the
 * store first, and the affected rows are then adjusted without rebuilding the tree.
 */
#include "Kv_Widget_Bookmark.h"
#include "ui_Kv_Widget_Bookmark.h"

#include "BookmarkManager.h"
#include "Config.h"
#include "FaviconManager.h"
#include "Kv_Dialog_AddBkmkFolder.h"
#include "Kv_Dialog_ModifyBkmk.h"
#include "Kv_Dialog_RenameBkmk.h"
#include "MulSortFilterProxyModel.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

using bookmark::BookmarkData;
using bookmark::Record;

// Static libraries register their resources themselves: the pane's own icons, those the three panes
// share and the shared fallback favicon.
static void registerBookmarkPaneResources()
{
    // Q_INIT_RESOURCE does not work inside a namespace, so this function stands before the
    // anonymous one.
    Q_INIT_RESOURCE(bookmarkpane);
    Q_INIT_RESOURCE(panes);
    Q_INIT_RESOURCE(Kv_UtilsHelper);
}

namespace {

const QString kUrl = QStringLiteral("url");
const QString kFolder = QStringLiteral("folder");

BookmarkData rowData(const QStandardItem* item)
{
    // A null item, or one that carries no data, gives a default BookmarkData, so callers can pass
    // the result of parent() or child() unchecked and just look at the type or id.
    return item ? item->data(Kv_Widget_Bookmark::DataRole).value<BookmarkData>() : BookmarkData();
}

int idNumber(const QString& text)
{
    // Empty or non-numeric text gives 0, which is never a usable folder: top-level rows carry 0 as
    // their parent id, and onFolderCreated rejects it.
    return text.toInt();
}

// Over the middle of the pane, inside its screen. A floating pane is a tool window, and window
// managers need not place the dialogs of one over it (openbox puts them in the screen's corner).
void centreOver(QWidget* dialog, const QWidget* pane)
{
    // Qt sets this attribute once a widget was given an explicit size. Such a size is kept; any
    // other dialog is sized to its content first, because centring needs the final size.
    if (!dialog->testAttribute(Qt::WA_Resized))
        dialog->adjustSize();
    QRect frame(QPoint(), dialog->size());
    frame.moveCenter(pane->mapToGlobal(pane->rect().center()));
    if (const QScreen* screen = pane->screen()) {
        const QRect area = screen->availableGeometry();
        // QRect's right() is left + width - 1, hence the + 1. On an area from 0 to 1919 a dialog
        // 370 wide may start at 1550 at most and then ends at 1919. The inner qMax keeps the
        // bounds in order for a dialog wider than the area, which is then aligned to the left
        // edge.
        frame.moveLeft(qBound(area.left(), frame.left(), qMax(area.left(), area.right() - frame.width() + 1)));
        frame.moveTop(qBound(area.top(), frame.top(), qMax(area.top(), area.bottom() - frame.height() + 1)));
    }
    dialog->move(frame.topLeft());
}

// A store refusal answers with the default record, which has no id.
bool isEmptyRecord(const Record& record)
{
    // The id is what tells a stored record from a refused one, so each insert or move is checked
    // with this before rows are touched.
    return record.id.isEmpty();
}

// The record the pane stores for a page; the store gives it its id.
Record pageRecord(const BookmarkData& page)
{
    Record record;
    record.guid = BookmarkManager::createGuid();
    record.id = QStringLiteral("0");
    record.date_added = BookmarkManager::currentTimeText(false);
    record.name = page.name;
    record.type = kUrl;
    record.url = page.url;
    return record;
}

// Visits an item before its children and returns the first match in tree order, or null. The
// parent itself is not tested, so the model's invisible root can be passed to search the whole
// tree.
template <typename Match>
QStandardItem* findDepthFirst(QStandardItem* parent, const Match& match)
{
    for (int row = 0; row < parent->rowCount(); ++row) {
        QStandardItem* item = parent->child(row);
        if (!item)
            continue;
        if (match(rowData(item)))
            return item;
        if (QStandardItem* found = findDepthFirst(item, match))
            return found;
    }
    return nullptr;
}

} // namespace

Kv_Widget_Bookmark::Kv_Widget_Bookmark(QWidget* parent)
    : QWidget(parent), ui(new Ui::Kv_Widget_Bookmark)
{
    // The static's initialiser runs the registration once, however many panes are created, and
    // before setupUi and the icons below need the resources.
    static const bool registered = (registerBookmarkPaneResources(), true);
    Q_UNUSED(registered)
    ui->setupUi(this);
    qRegisterMetaType<BookmarkData>("bookmark::BookmarkData");
    folderIcon_ = style()->standardIcon(QStyle::SP_DirIcon);
    defaultFavicon_ = QIcon(QStringLiteral(":/Resources/imgs/default_favicon_2x.png"));
    ui->lineEditSearch->addAction(QIcon(QStringLiteral(":/Resources/imgs/others/normal_search.png")),
                                  QLineEdit::LeadingPosition);

    model_ = new QStandardItemModel(this);
    // The view sees only the proxy. Every index taken from the view has to pass mapToSource before
    // model_ can use it, and every index given to the view mapFromSource.
    proxy_ = new MulSortFilterProxyModel(ui->treeView);
    proxy_->setFilterRole(Qt::DisplayRole);
    proxy_->setSourceModel(model_);
    ui->treeView->setModel(proxy_);
    ui->stackedWidget->setCurrentWidget(ui->pageGeneral);

    // Order matters: onSystemConfigChanged sets check marks on actions that buildMenus creates.
    buildMenus();
    onSystemConfigChanged();

    connect(Config::instance(), &Config::systemSettingsChanged, this, &Kv_Widget_Bookmark::onSystemConfigChanged);
    connect(ui->buttonAddBookmark, &QToolButton::clicked, this,
            [this] { emit cmdTriggered(BkmkWidgetCmd_AddCurPage, QVariant()); });
    connect(ui->buttonAddBkmkDir, &QToolButton::clicked, this, &Kv_Widget_Bookmark::onAddFolder);
    // The search field keeps its text when the user goes back, and textChanged does not fire for
    // unchanged text, so the filter is applied again by hand here.
    connect(ui->buttonSearch, &QToolButton::clicked, this, [this] {
        ui->stackedWidget->setCurrentWidget(ui->pageSearch);
        proxy_->setFilterFixedString(ui->lineEditSearch->text());
        ui->lineEditSearch->setFocus();
    });
    // Clears the filter but not the field, so the full tree returns and the next search starts
    // from the last text.
    connect(ui->buttonSearhBack, &QToolButton::clicked, this, [this] {
        ui->stackedWidget->setCurrentWidget(ui->pageGeneral);
        proxy_->setFilterFixedString(QString());
    });
    connect(ui->lineEditSearch, &QLineEdit::textChanged, this, &Kv_Widget_Bookmark::applyFilter);
    connect(ui->buttonPinOrClose, &QToolButton::clicked, this, &Kv_Widget_Bookmark::pinOrCloseClicked);
    connect(ui->treeView, &QWidget::customContextMenuRequested, this,
            &Kv_Widget_Bookmark::onTreeWidgetCustomContextMenu);
    connect(ui->treeView, &QAbstractItemView::clicked, this, &Kv_Widget_Bookmark::onTreeWidgetItemClicked);
    // Gives the button its icon and tooltip before a caller chooses a mode.
    setPinMode(0);
}

Kv_Widget_Bookmark::~Kv_Widget_Bookmark()
{
    delete ui;
}

// Creates the three menus once; they are reused for each row. Their actions take no row argument
// and read currentData_ or current_, which the context menu handler has set before popping one up.
void Kv_Widget_Bookmark::buildMenus()
{
    moreMenu_ = new QMenu(this);
    moreMenu_->setObjectName(QStringLiteral("menuMore"));
    moreMenu_->addAction(tr("add current to favorites"), this, &Kv_Widget_Bookmark::onAddCurPage);
    moreMenu_->addAction(tr("add all to favorites"), this, &Kv_Widget_Bookmark::onAddAllPages);
    moreMenu_->addSeparator();
    moreMenu_->addAction(tr("import favorites"), this, &Kv_Widget_Bookmark::onImportHtml);
    moreMenu_->addAction(tr("export favorites"), this, &Kv_Widget_Bookmark::onExportHtml);
    moreMenu_->addSeparator();
    // The handler flips the stored setting and does not read the check mark. onSystemConfigChanged
    // sets the mark from the setting.
    showBarAction_ = moreMenu_->addAction(tr("show bookmark bar"), this,
                                          [] { Config::setShowBookmark(!Config::getShowBookmark()); });
    showBarAction_->setCheckable(true);
    showButtonAction_ = moreMenu_->addAction(tr("show bookmark button in toolbar"), this, [] {
        Config::setShowBookmarkButton(!Config::getShowBookmarkButton());
    });
    showButtonAction_->setCheckable(true);
    ui->buttonMore->setMenu(moreMenu_);
    // eventFilter waits for this menu's Show event to align it with the button.
    moreMenu_->installEventFilter(this);

    linkMenu_ = new QMenu(this);
    linkMenu_->setObjectName(QStringLiteral("menuLink"));
    linkMenu_->addAction(tr("open in new page"), this, &Kv_Widget_Bookmark::onOpenBookMarkInNewPage);
    linkMenu_->addAction(tr("open in new window"), this, &Kv_Widget_Bookmark::onOpenBookMarkInNewWindow);
    linkMenu_->addAction(tr("open in inprivate"), this, &Kv_Widget_Bookmark::onOpenBookMarkInInprivate);
    linkMenu_->addSeparator();
    linkMenu_->addAction(tr("copy link"), this, [this] {
        // The menu shares currentData_ with the folder menu, so the type is checked before a link
        // is copied.
        if (currentData_.type == kUrl)
            QApplication::clipboard()->setText(currentData_.url, QClipboard::Clipboard);
    });
    linkMenu_->addAction(tr("modify"), this, &Kv_Widget_Bookmark::onModifyBookMark);
    linkMenu_->addAction(QIcon(QStringLiteral(":/Resources/imgs/others/normal_remove.png")), tr("delete"), this,
                         &Kv_Widget_Bookmark::onDelete);

    folderMenu_ = new QMenu(this);
    folderMenu_->setObjectName(QStringLiteral("menuFolder"));
    folderMenu_->addAction(tr("open all"), this, &Kv_Widget_Bookmark::onOpenAllBookMark);
    folderMenu_->addAction(tr("open all in new window"), this, &Kv_Widget_Bookmark::onOpenAllBookMarkNewWindow);
    folderMenu_->addAction(tr("open all in inprivate"), this, &Kv_Widget_Bookmark::onOpenAllBookMarkInprivateWindow);
    folderMenu_->addSeparator();
    // Kept as members because the context menu handler disables both for the fixed top-level
    // folders.
    renameAction_ = folderMenu_->addAction(tr("rename"), this, &Kv_Widget_Bookmark::onRenameFolder);
    folderDeleteAction_ = folderMenu_->addAction(tr("delete"), this, &Kv_Widget_Bookmark::onDelete);
    folderMenu_->addSeparator();
    folderMenu_->addAction(tr("add current to this folder"), this, &Kv_Widget_Bookmark::onAddCurPageToCurFolder);
    folderMenu_->addAction(tr("add all to this folder"), this, &Kv_Widget_Bookmark::onAddPagesToCurFolder);

    // A floating pane stays open while one of its menus has the focus.
    for (QMenu* menu : {moreMenu_, linkMenu_, folderMenu_})
        menu->setProperty("isChild", true);
}

// Mode 1 turns the button into a close button, any other value into a pin button. Only the look
// changes here; a click goes through pinOrCloseClicked in both modes.
void Kv_Widget_Bookmark::setPinMode(int mode)
{
    pinMode_ = mode;
    if (mode == 1) {
        ui->buttonPinOrClose->setIcon(QIcon(QStringLiteral(":/Resources/imgs/window_close_light_2x.png")));
        ui->buttonPinOrClose->setToolTip(tr("close bookmark"));
    } else {
        ui->buttonPinOrClose->setIcon(QIcon(QStringLiteral(":/Resources/imgs/others/normal_pin.png")));
        ui->buttonPinOrClose->setToolTip(tr("pin bookmark"));
    }
}

QString Kv_Widget_Bookmark::proposedExportPath(const QDate& date)
{
    // Month and day are padded to two digits and follow the year, so exports kept in one folder
    // sort by date.
    return Config::getDialogPath() + QStringLiteral("/") + QStringLiteral("bookmarks") + QStringLiteral("_") +
           date.toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".html");
}

// ---- Tree ----

QIcon Kv_Widget_Bookmark::bookmarkIcon(const QString& url) const
{
    // The path may be empty or name a file that no longer exists; both end in the default icon, so
    // a row is never left without one.
    const QString path = FaviconManager::instance()->getFavicon(url);
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return QIcon(path);
    return defaultFavicon_;
}

// The item's text is the name, which the proxy filters on, and DataRole holds the whole entry for
// the actions. Each type other than url gets the folder icon. The caller owns the item until it is
// put into a tree.
QStandardItem* Kv_Widget_Bookmark::newRow(const BookmarkData& data) const
{
    auto* item = new QStandardItem(data.name);
    item->setIcon(data.type == kUrl ? bookmarkIcon(data.url) : folderIcon_);
    item->setData(QVariant::fromValue(data), DataRole);
    return item;
}

// Text and DataRole repeat the name and have to change together. The icon is left alone, so a new
// row needs its favicon from newRow first.
void Kv_Widget_Bookmark::setRowData(QStandardItem* item, const Record& record, const QString& parentId) const
{
    item->setText(record.name);
    item->setData(QVariant::fromValue(bookmark::toBookmarkData(record, parentId)), DataRole);
}

// Two passes put folders before bookmarks and keep the store's order within each group: a bookmark
// a, a folder F and a bookmark b become F, a, b. onFolderCreated relies on this grouping when it
// places a new folder.
void Kv_Widget_Bookmark::appendChildren(QStandardItem* parent, const Record& record)
{
    for (const Record& child : record.children) {
        if (child.type != kUrl)
            appendRecordItem(parent, child);
    }
    for (const Record& child : record.children) {
        if (child.type == kUrl)
            appendRecordItem(parent, child);
    }
}

void Kv_Widget_Bookmark::appendRecordItem(QStandardItem* parent, const Record& record)
{
    BookmarkData data;
    const bool isUrl = record.type == kUrl;
    data.type = isUrl ? kUrl : kFolder;
    data.id = record.id;
    data.name = record.name;
    data.url = isUrl ? record.url : QString();
    // Taken from the parent's row, so the parent needs its DataRole before its children are added.
    // loadBookmarks and the recursion below both keep to that order.
    data.parentId = rowData(parent).id;
    QStandardItem* item = newRow(data);
    parent->appendRow(item);
    appendChildren(item, record);
}

// Rebuilds the whole tree from the store. Item pointers taken earlier are dead afterwards and no
// row is current, while currentData_ keeps its last value.
void Kv_Widget_Bookmark::loadBookmarks()
{
    model_->clear();
    current_ = QPersistentModelIndex();
    for (const Record& root : BookmarkManager::instance()->rootRecord().children) {
        // The root with id 3 gets no row, so findItemById finds neither it nor anything below it.
        if (root.id == QLatin1String("3"))
            continue;
        BookmarkData data;
        data.type = root.type;
        data.id = root.id;
        data.name = root.name;
        data.parentId = QStringLiteral("0");
        QStandardItem* item = new QStandardItem(root.name);
        item->setIcon(folderIcon_);
        item->setData(QVariant::fromValue(data), DataRole);
        // The branch is built while the item is still outside the model, so the view sees one
        // insertion per root and not one per bookmark.
        appendChildren(item, root);
        model_->appendRow(item);
    }
    if (model_->rowCount() > 0)
        ui->treeView->expand(proxy_->mapFromSource(model_->index(0, 0)));
}

void Kv_Widget_Bookmark::applyFilter(const QString& text)
{
    // Expanding follows the filter, so that matches inside closed folders come into sight.
    proxy_->setFilterFixedString(text);
    ui->treeView->expandAll();
}

QStandardItem* Kv_Widget_Bookmark::currentItem() const
{
    // The index turns invalid when its row is removed, taken out or cleared, so callers get null
    // and not a dangling pointer.
    return current_.isValid() ? model_->itemFromIndex(current_) : nullptr;
}

// Moves the view's selection, current_ and currentData_ together. currentData_ is a copy, so this
// has to be called after a row's data changed, not before. A null item leaves the old choice in
// place.
void Kv_Widget_Bookmark::setCurrentItem(QStandardItem* item)
{
    if (!item)
        return;
    current_ = QPersistentModelIndex(item->index());
    ui->treeView->setCurrentIndex(proxy_->mapFromSource(item->index()));
    currentData_ = rowData(item);
}

QStandardItem* Kv_Widget_Bookmark::findItemById(int id) const
{
    return findDepthFirst(model_->invisibleRootItem(),
                          [id](const BookmarkData& data) { return idNumber(data.id) == id; });
}

QStandardItem* Kv_Widget_Bookmark::findItemByUrl(const QString& url) const
{
    return findDepthFirst(model_->invisibleRootItem(), [&url](const BookmarkData& data) { return data.url == url; });
}

// Gathers the addresses in tree order, with a subfolder's links at the place of that subfolder. It
// reads the source model, so a search filter does not shorten the result.
QStringList Kv_Widget_Bookmark::collectUrls(QStandardItem* folder) const
{
    QStringList urls;
    if (!folder)
        return urls;
    for (int row = 0; row < folder->rowCount(); ++row) {
        QStandardItem* child = folder->child(row);
        const BookmarkData data = rowData(child);
        if (data.type == kUrl)
            urls << data.url;
        else if (data.type == kFolder)
            urls << collectUrls(child);
    }
    return urls;
}

// ---- Mouse ----

void Kv_Widget_Bookmark::onTreeWidgetCustomContextMenu(QPoint)
{
    // The cursor's global position serves twice: mapped to the viewport it finds the row, and
    // unmapped it places the menu.
    const QPoint global = QCursor::pos();
    const QModelIndex index = ui->treeView->indexAt(ui->treeView->viewport()->mapFromGlobal(global));
    if (!index.isValid())
        return;
    const QModelIndex source = proxy_->mapToSource(index);
    QStandardItem* item = source.isValid() ? model_->itemFromIndex(source) : nullptr;
    if (!item)
        return;
    // Both have to be set before popup(), which returns at once; the chosen action runs later and
    // reads them.
    currentData_ = rowData(item);
    current_ = QPersistentModelIndex(source);
    if (currentData_.type == kUrl) {
        linkMenu_->popup(global);
        return;
    }
    // The two fixed top-level folders can be opened and added to, but neither renamed nor deleted.
    // The actions are shared by all folders, so they are enabled again for the others.
    const bool fixed = currentData_.id == QLatin1String("1") || currentData_.id == QLatin1String("2");
    renameAction_->setEnabled(!fixed);
    folderDeleteAction_->setEnabled(!fixed);
    folderMenu_->popup(global);
}

void Kv_Widget_Bookmark::onTreeWidgetItemClicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    const QModelIndex source = proxy_->mapToSource(index);
    QStandardItem* item = source.isValid() ? model_->itemFromIndex(source) : nullptr;
    // Top-level rows have no parent and are ignored. A click on a deeper folder only makes it
    // current, while one on a bookmark also asks for its page.
    if (!item || !item->parent())
        return;
    current_ = QPersistentModelIndex(source);
    const BookmarkData data = rowData(item);
    if (data.type == kUrl)
        emit cmdTriggered(BkmkWidgetCmd_Open, data.url);
}

// ---- Open ----

void Kv_Widget_Bookmark::onOpenBookMarkInNewPage()
{
    if (currentData_.type == kUrl)
        emit cmdTriggered(BkmkWidgetCmd_OpenInNewPage, currentData_.url);
}

void Kv_Widget_Bookmark::onOpenBookMarkInNewWindow()
{
    if (currentData_.type == kUrl)
        emit cmdTriggered(BkmkWidgetCmd_OpenInNewWindow, currentData_.url);
}

void Kv_Widget_Bookmark::onOpenBookMarkInInprivate()
{
    if (currentData_.type == kUrl)
        emit cmdTriggered(BkmkWidgetCmd_OpenInInprivate, currentData_.url);
}

void Kv_Widget_Bookmark::onOpenAllBookMark()
{
    QStandardItem* item = currentItem();
    if (!item)
        return;
    // Sends one command per link, in tree order, where the two window variants below send the
    // whole list in a single command.
    for (const QString& url : collectUrls(item))
        emit cmdTriggered(BkmkWidgetCmd_OpenInNewPage, url);
}

void Kv_Widget_Bookmark::onOpenAllBookMarkNewWindow()
{
    QStandardItem* item = currentItem();
    if (!item)
        return;
    const QStringList urls = collectUrls(item);
    // The list goes out as one command, so that the receiver can open all links in one window; a
    // folder without links sends nothing.
    if (!urls.isEmpty())
        emit cmdTriggered(BkmkWidgetCmd_OpenAllInNewWindow, urls);
}

void Kv_Widget_Bookmark::onOpenAllBookMarkInprivateWindow()
{
    QStandardItem* item = currentItem();
    if (!item)
        return;
    const QStringList urls = collectUrls(item);
    // As for a normal window, an empty list sends no command, so no empty private window is asked
    // for.
    if (!urls.isEmpty())
        emit cmdTriggered(BkmkWidgetCmd_OpenAllInInprivate, urls);
}

// ---- Edit ----

void Kv_Widget_Bookmark::onAddFolder()
{
    // A chosen folder becomes the preselected parent, and for a chosen bookmark it is the folder
    // that holds it. Before anything was chosen both are empty, and the dialog falls back to the
    // bookmark bar.
    const QString folderId = currentData_.type == kFolder ? currentData_.id : currentData_.parentId;
    Kv_Dialog_AddBkmkFolder dialog(folderId, this);
    dialog.setProperty("isChild", true);
    dialog.setWindowModality(Qt::WindowModal);
    connect(&dialog, &Kv_Dialog_AddBkmkFolder::createFolderFinished, this,
            [this](int parentFolderId, bookmark::Record record) { onFolderCreated(parentFolderId, record); });
    centreOver(&dialog, this);
    // Blocks until the dialog closes. onFolderCreated has then already run, which
    // addPagesToNewFolder depends on.
    dialog.exec();
}

void Kv_Widget_Bookmark::onFolderCreated(int parentFolderId, const Record& record)
{
    // A refused insertion leaves nothing in the store, so it gets no row either.
    if (parentFolderId == 0 || isEmptyRecord(record))
        return;
    QStandardItem* parent = findItemById(parentFolderId);
    if (!parent)
        return;
    BookmarkData data;
    data.type = record.type;
    data.id = record.id;
    data.name = record.name;
    data.parentId = QString::number(parentFolderId);
    auto* item = new QStandardItem(record.name);
    item->setIcon(folderIcon_);
    item->setData(QVariant::fromValue(data), DataRole);
    // Places the folder before the first bookmark, as appendChildren orders rows: with rows F1,
    // F2, a, b it goes to row 2. Without any bookmark the index stays at the row count and the
    // folder goes last.
    int at = parent->rowCount();
    for (int row = 0; row < parent->rowCount(); ++row) {
        if (rowData(parent->child(row)).type == kUrl) {
            at = row;
            break;
        }
    }
    parent->insertRow(at, item);
    // Makes the new folder current, which is how addPagesToNewFolder learns of it.
    setCurrentItem(item);
}

void Kv_Widget_Bookmark::onRenameFolder()
{
    if (!currentItem())
        return;
    Kv_Dialog_RenameBkmk dialog(currentData_.name, idNumber(currentData_.id), this);
    dialog.setProperty("isChild", true);
    dialog.setWindowModality(Qt::WindowModal);
    // Centred on the pane from left to right, and on the cursor from top to bottom. The dialog
    // sets its size in its constructor, so the width is known before it is shown: for a pane at
    // 100 that is 400 wide, a dialog of 300 starts at 150.
    const int x = mapToGlobal(QPoint(0, 0)).x() + (width() - dialog.width()) / 2;
    const int y = QCursor::pos().y() - dialog.height() / 2;
    dialog.move(x, y);
    // The dialog has already written the store and emitted bookmarksChanged when this runs, so the
    // row is looked up again and may be gone. It is not called for an unchanged name.
    connect(&dialog, &Kv_Dialog_RenameBkmk::renameFinished, this, [this](QString name) {
        currentData_.name = name;
        if (QStandardItem* item = currentItem()) {
            item->setText(name);
            item->setData(QVariant::fromValue(currentData_), DataRole);
        }
    });
    dialog.exec();
}

void Kv_Widget_Bookmark::onDelete()
{
    QStandardItem* item = currentItem();
    if (!item)
        return;
    // Copied before the signals below, since a receiver may change currentData_ while they are
    // handled.
    const QString id = currentData_.id;
    // The store decides first: if it refuses, the row stays and no signal is sent.
    if (!BookmarkManager::instance()->removeRecord(idNumber(id)))
        return;
    emit BookmarkManager::instance()->bookmarksChanged();
    emit cmdTriggered(BkmkWidgetCmd_Deleted, id);
    // A receiver may have rebuilt the tree meanwhile; the persistent index then names no row.
    item = currentItem();
    if (item && item->parent())
        item->parent()->removeRow(item->row());
}

void Kv_Widget_Bookmark::onModifyBookMark()
{
    if (currentData_.type != kUrl)
        return;
    Kv_Dialog_ModifyBkmk dialog(this);
    dialog.setProperty("isChild", true);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setWindowTitle(tr("Modity bookmark"));
    dialog.setTitle(tr("Modity bookmark"));
    dialog.setMarkInfo(currentData_, false);
    connect(&dialog, &Kv_Dialog_ModifyBkmk::modifyBkmkFinished, this,
            [this](int parentFolderId, bookmark::Record record) {
                // The store refused the move: the row stays as the store still has it.
                if (isEmptyRecord(record))
                    return;
                QStandardItem* newParent = findItemById(parentFolderId);
                QStandardItem* item = currentItem();
                if (!newParent || !item)
                    return;
                QStandardItem* oldParent = item->parent();
                // takeRow hands the row over without deleting it, and appendRow makes the new
                // folder its owner. With an unchanged folder the row keeps its position.
                if (oldParent && oldParent != newParent)
                    newParent->appendRow(oldParent->takeRow(item->row()));
                setRowData(item, record, QString::number(parentFolderId));
                // Taking the row out made current_ invalid, so it is set again here, after
                // setRowData, to pick up the new name and address as well.
                setCurrentItem(item);
            });
    centreOver(&dialog, this);
    dialog.exec();
    // Sent after the dialog closes, on Cancel too; after a save currentData_ already holds the new
    // values.
    emit cmdTriggered(BkmkWidgetCmd_Modified, QVariant::fromValue(currentData_));
}

void Kv_Widget_Bookmark::showBookmarkDialog(const BookmarkData& page, bool isNew)
{
    BookmarkData data = page;
    QPersistentModelIndex remembered;
    // A page that is already in the tree is edited with its stored name and folder in place of the
    // caller's data. The persistent index keeps track of its row while the dialog is open.
    if (QStandardItem* found = findItemByUrl(page.url)) {
        data = rowData(found);
        remembered = QPersistentModelIndex(found->index());
    }
    const QString title = isNew ? tr("Add new bookmark") : tr("Modity bookmark");
    Kv_Dialog_ModifyBkmk dialog(this);
    dialog.setProperty("isChild", true);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setWindowTitle(title);
    dialog.setTitle(title);
    dialog.setMarkInfo(data, isNew);
    // Capturing remembered by reference works because exec() keeps this frame alive, and the
    // connection ends with the local dialog.
    connect(&dialog, &Kv_Dialog_ModifyBkmk::modifyBkmkFinished, this,
            [this, &remembered](int parentFolderId, bookmark::Record record) {
                if (isEmptyRecord(record))
                    return;
                QStandardItem* parent = findItemById(parentFolderId);
                if (!parent)
                    return;
                QStandardItem* item = remembered.isValid() ? model_->itemFromIndex(remembered) : nullptr;
                if (item) {
                    // From takeRow until appendRow below the item belongs to no tree, so there
                    // must be no early return in between.
                    if (QStandardItem* oldParent = item->parent())
                        oldParent->takeRow(item->row());
                } else {
                    // Only type and address are needed here, for newRow to pick the favicon;
                    // setRowData fills in the name and the ids.
                    BookmarkData fresh;
                    fresh.type = kUrl;
                    fresh.url = record.url;
                    item = newRow(fresh);
                }
                parent->appendRow(item);
                // Moving the row invalidated the old index, so it is renewed for the row's new
                // place.
                remembered = QPersistentModelIndex(item->index());
                setRowData(item, record, QString::number(parentFolderId));
                setCurrentItem(item);
            });
    centreOver(&dialog, this);
    dialog.exec();
    emit BookmarkManager::instance()->bookmarksChanged();
}

// Stores a new page in the current folder, or moves an existing bookmark into it. The store goes
// first and the row follows. Afterwards the page's row is the current one, no longer the folder.
void Kv_Widget_Bookmark::addPageToCurrentFolder(const BookmarkData& page, bool isNew)
{
    if (currentData_.type != kFolder)
        return;
    BookmarkManager* store = BookmarkManager::instance();
    const int folderId = idNumber(currentData_.id);
    Record kept;
    QStandardItem* row = nullptr;
    if (isNew) {
        Record record = pageRecord(page);
        kept = store->insertRecord(folderId, record);
    } else {
        row = findItemById(idNumber(page.id));
        // An unknown row, a top-level one or one already in this folder needs no move, so the
        // store is not touched and no signal is sent.
        if (!row || !row->parent() || row->parent() == currentItem())
            return;
        kept = store->updateRecordUrl(idNumber(page.id), folderId, page.name, page.url);
        // Taken out only once the store moved the record; a refusal leaves the row where it is.
        if (!isEmptyRecord(kept))
            row->parent()->takeRow(row->row());
    }
    QStandardItem* folder = currentItem();
    if (folder && !isEmptyRecord(kept)) {
        if (!row)
            row = newRow(bookmark::toBookmarkData(kept, currentData_.id));
        setRowData(row, kept, currentData_.id);
        folder->appendRow(row);
        setCurrentItem(row);
    } else if (row && !row->index().isValid()) {
        delete row;
    }
    emit store->bookmarksChanged();
}

// Adds every page as a new bookmark. The folder stays current throughout, so all pages land in it.
void Kv_Widget_Bookmark::addPagesToCurrentFolder(const QList<BookmarkData>& pages)
{
    QStandardItem* folder = currentItem();
    if (!folder)
        return;
    BookmarkManager* store = BookmarkManager::instance();
    const int folderId = idNumber(currentData_.id);
    for (const BookmarkData& page : pages) {
        Record record = pageRecord(page);
        const Record stored = store->insertRecord(folderId, record);
        // A refused page gets no row, and the loop goes on with the rest.
        if (isEmptyRecord(stored))
            continue;
        folder->appendRow(newRow(bookmark::toBookmarkData(stored, currentData_.id)));
    }
    // Sent once after the loop, so that listeners refresh once and not for each page.
    emit store->bookmarksChanged();
}

// Creates a folder through the dialog and then fills it. Success is seen only by the current row
// having changed.
void Kv_Widget_Bookmark::addPagesToNewFolder(const QList<BookmarkData>& pages)
{
    QStandardItem* before = currentItem();
    if (!pages.isEmpty())
        onAddFolder();
    QStandardItem* folder = currentItem();
    // Equal pointers mean that the dialog was cancelled or the store refused the folder, or that
    // there were no pages and the dialog was not opened. The pages are then not added anywhere.
    if (!folder || folder == before)
        return;
    addPagesToCurrentFolder(pages);
}

void Kv_Widget_Bookmark::onAddCurPageToCurFolder()
{
    // The pane does not know the open pages, so it sends the target folder along with the command.
    if (currentData_.type == kFolder)
        emit cmdTriggered(BkmkWidgetCmd_AddCurPageToFolder, QVariant::fromValue(currentData_));
}

void Kv_Widget_Bookmark::onAddPagesToCurFolder()
{
    if (currentData_.type == kFolder)
        emit cmdTriggered(BkmkWidgetCmd_AddAllPagesToFolder, QVariant::fromValue(currentData_));
}

void Kv_Widget_Bookmark::onAddCurPage()
{
    emit cmdTriggered(BkmkWidgetCmd_AddCurPage, QVariant());
}

void Kv_Widget_Bookmark::onAddAllPages()
{
    emit cmdTriggered(BkmkWidgetCmd_AddAllPages, QVariant());
}

// ---- Files ----

void Kv_Widget_Bookmark::onImportHtml()
{
    QFileDialog dialog;
    dialog.setWindowTitle(tr("Import bookmarks"));
    dialog.setDirectory(Config::getDialogPath());
    dialog.setNameFilter(tr("HTML Files(*.html)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setViewMode(QFileDialog::Detail);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty() && !files.first().isEmpty()) {
        const QString file = files.first();
        // The same remembered folder is the start for the next import and for the proposed export
        // path.
        Config::setDialogPath(QFileInfo(file).absoluteDir().absolutePath());
        // Read on the thread pool while the window goes on; placed back on this thread.
        BookmarkManager::importHtmlBookmarksInBackground(file, this, [this](bool ok, const QString&) {
            qInfo().noquote() << "Kv_Widget_Bookmark::onImportHtml"
                              << "Import Html bookmarks:" << ok;
            // An import can add entries anywhere, so the tree is rebuilt and not patched. The
            // callback captures only this, because the local dialog is gone by then.
            loadBookmarks();
            emit BookmarkManager::instance()->bookmarksChanged();
        });
        return;
    }
    loadBookmarks();
    emit BookmarkManager::instance()->bookmarksChanged();
}

void Kv_Widget_Bookmark::onExportHtml()
{
    const QString file = QFileDialog::getSaveFileName(this, tr("Export bookmarks"),
                                                      proposedExportPath(QDate::currentDate()),
                                                      tr("HTML files(*.html)"));
    // An empty name means that the user cancelled.
    if (file.isEmpty())
        return;
    if (!BookmarkManager::instance()->exportHtmlBookmarks(file))
        qInfo().noquote() << "Kv_Widget_Bookmark::onExportHtml" << "Export failed";
}

// ---- Settings and placement ----

void Kv_Widget_Bookmark::onSystemConfigChanged()
{
    // setChecked does not emit triggered, the signal the menu handlers are connected to, so
    // bringing the marks up to date does not flip the settings again.
    showBarAction_->setChecked(Config::getShowBookmark());
    showButtonAction_->setChecked(Config::getShowBookmarkButton());
}

bool Kv_Widget_Bookmark::eventFilter(QObject* watched, QEvent* event)
{
    // Aligns the menu's right edge with the button's, so that it opens to the left. With the
    // corner at x 500, a menu 200 wide starts at 301, as QRect counts its right edge as left +
    // width - 1.
    if (watched == moreMenu_ && event->type() == QEvent::Show) {
        const QPoint corner = mapToGlobal(ui->buttonMore->geometry().bottomRight());
        QRect geometry = moreMenu_->geometry();
        geometry.moveTopRight(corner);
        moreMenu_->move(geometry.topLeft());
    }
    // The event is passed on and not consumed, so the menu still handles its own showing.
    return QWidget::eventFilter(watched, event);
}

void Kv_Widget_Bookmark::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The header leaves the search, so the tree does too: a filter without its search field
    // would hide bookmarks with nothing on screen to say why.
    ui->stackedWidget->setCurrentWidget(ui->pageGeneral);
    proxy_->setFilterFixedString(QString());
    // The constructor does not connect the tree to bookmarksChanged, so changes made elsewhere
    // while the pane was hidden are picked up here.
    loadBookmarks();
}
