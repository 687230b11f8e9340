/*
 * Asks for a folder name and a parent folder and stores the new folder. Each show rebuilds the
 * tree from the store's bar folder and selects the folder given to the constructor. Rows carry
 * their folder's id under FolderIdRole, which saving reads back to find the parent. After the
 * insertion the store's listeners are told first, then those of createFolderFinished(), and the
 * dialog closes.
 */
#include "Kv_Dialog_AddBkmkFolder.h"

#include "BookmarkFolderRows.h"
#include "BookmarkManager.h"
#include "ui_Kv_Dialog_AddBkmkFolder.h"

#include <QEvent>
#include <QFocusEvent>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>

Kv_Dialog_AddBkmkFolder::Kv_Dialog_AddBkmkFolder(const QString& folderId, QWidget* parent)
    : Kv_Dialog_Base(parent), form_(new Ui::Kv_Dialog_AddBkmkFolder), folderId_(folderId)
{
    form_->setupUi(contentWidget());
    setTitle(tr("add new bookmark folder"));
    folderIcon_ = style()->standardIcon(QStyle::SP_DirIcon);
    model_ = new QStandardItemModel(form_->treeView);
    form_->treeView->setModel(model_);
    form_->treeView->setHeaderHidden(true);
    form_->lineEdit->installEventFilter(this);
    // A reason other than the mouse keeps this first focus out of the special case in
    // eventFilter().
    form_->lineEdit->setFocus(Qt::OtherFocusReason);
    connect(form_->btnSave, &QPushButton::clicked, this, &Kv_Dialog_AddBkmkFolder::onBtnSaveClicked);
    connect(form_->btnCancle, &QPushButton::clicked, this, &QDialog::close);
}

// Frees only the structure of pointers; the widgets belong to the dialog's content widget.
Kv_Dialog_AddBkmkFolder::~Kv_Dialog_AddBkmkFolder() { delete form_; }

void Kv_Dialog_AddBkmkFolder::showEvent(QShowEvent* event)
{
    form_->lineEdit->setText(tr("New folder"));
    // Deletes the rows of an earlier show, so pointers to them must not be kept between shows.
    model_->clear();
    // Only the bookmark bar's folders are offered as parents.
    QStandardItem* current = nullptr;
    bool ok = false;
    const int wanted = folderId_.toInt(&ok);
    for (const bookmark::Record& root : BookmarkManager::instance()->rootRecord().children) {
        if (root.id != QLatin1String("1"))
            continue;
        QStandardItem* row = bookmark::folderRow(root, folderIcon_);
        model_->appendRow(row);
        if (folderId_ == root.id)
            current = row;
        // toInt() gives 0 for text that is not a number, so -1 is passed in that case instead.
        bookmark::addFolderRows(row, root, ok ? wanted : -1, current, folderIcon_);
    }
    // If the wanted folder is not among the bar's folders, the bar folder itself is selected.
    // Without a bar folder the tree is empty and nothing is selected.
    if (!current)
        current = model_->item(0);
    if (current)
        form_->treeView->setCurrentIndex(current->index());
    form_->treeView->expandAll();
    Kv_Dialog_Base::showEvent(event);
}

bool Kv_Dialog_AddBkmkFolder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == form_->lineEdit) {
        if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
            // The click that gave the focus would put the cursor after the selection: select later.
            QTimer::singleShot(0, form_->lineEdit, &QLineEdit::selectAll);
            // Consumes the focus event, so the line edit does not handle it; the selection follows
            // once control returns to the event loop.
            return true;
        }
        return false;
    }
    return Kv_Dialog_Base::eventFilter(watched, event);
}

void Kv_Dialog_AddBkmkFolder::onBtnSaveClicked()
{
    const QModelIndex index = form_->treeView->currentIndex();
    // Falls back to the top row when nothing is selected. An empty tree gives null, and the dialog
    // closes without storing anything.
    QStandardItem* parentRow = index.isValid() ? model_->itemFromIndex(index) : model_->item(0);
    if (!parentRow) {
        close();
        return;
    }
    const int parentFolderId = parentRow->data(bookmark::FolderIdRole).toInt();
    const QString name = form_->lineEdit->text();
    auto* row = new QStandardItem(folderIcon_, name);
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    parentRow->appendRow(row);

    bookmark::Record record;
    record.guid = BookmarkManager::createGuid();
    record.id = QStringLiteral("0");
    record.date_added = BookmarkManager::currentTimeText(false);
    record.name = name;
    record.type = QStringLiteral("folder");
    record.date_modified = BookmarkManager::currentTimeText(false);
    BookmarkManager* store = BookmarkManager::instance();
    const bookmark::Record stored = store->insertRecord(parentFolderId, record);
    // The id comes from the record returned by the store, not from the "0" passed in, so the row
    // can serve as a parent itself.
    row->setData(stored.id.toInt(), bookmark::FolderIdRole);

    emit store->bookmarksChanged();
    emit createFolderFinished(parentFolderId, stored);
    close();
}
