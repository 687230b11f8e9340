/*
 * Edits one bookmark's name, address and folder, for a new entry as well as an existing one.
 * setMarkInfo fills the fields and the folder tree and keeps the mode and ids that
 * onBtnSaveClicked later uses to insert or update. A save writes the store, emits the store's
 * bookmarksChanged, then modifyBkmkFinished, and closes.
 */
#include "Kv_Dialog_ModifyBkmk.h"

#include "BookmarkFolderRows.h"
#include "BookmarkManager.h"
#include "ui_Kv_Dialog_ModifyBkmk.h"

#include <QStandardItemModel>
#include <QStyle>

Kv_Dialog_ModifyBkmk::Kv_Dialog_ModifyBkmk(QWidget* parent)
    : Kv_Dialog_Base(parent), form_(new Ui::Kv_Dialog_ModifyBkmk)
{
    form_->setupUi(contentWidget());
    setTitle(tr("Modity bookmark"));
    resize(370, 388);
    folderIcon_ = style()->standardIcon(QStyle::SP_DirIcon);
    // Owned by the tree view, so the destructor does not delete it.
    model_ = new QStandardItemModel(form_->treeView);
    form_->treeView->setModel(model_);
    form_->treeView->setHeaderHidden(true);
    connect(form_->btnSave, &QPushButton::clicked, this, &Kv_Dialog_ModifyBkmk::onBtnSaveClicked);
    connect(form_->btnCancel, &QPushButton::clicked, this, &Kv_Dialog_ModifyBkmk::onBtnCancelClicked);
}

Kv_Dialog_ModifyBkmk::~Kv_Dialog_ModifyBkmk() { delete form_; }

// Has to run before the dialog is shown, since the folder tree is built here and not in the
// constructor.
void Kv_Dialog_ModifyBkmk::setMarkInfo(const bookmark::BookmarkData& info, bool isNew)
{
    isNew_ = isNew;
    bookmarkId_ = info.id.toInt();
    parentId_ = info.parentId.toInt();
    form_->lineEditName->setText(info.name);
    form_->lineEditName->setCursorPosition(0);
    form_->lineEditAddr->setText(info.url);
    form_->lineEditAddr->setCursorPosition(0);

    model_->clear();
    // The bookmark bar and the other bookmarks; the synced root is not offered.
    QStandardItem* current = nullptr;
    for (const bookmark::Record& root : BookmarkManager::instance()->rootRecord().children) {
        if (root.id != QLatin1String("1") && root.id != QLatin1String("2"))
            continue;
        QStandardItem* row = bookmark::folderRow(root, folderIcon_);
        model_->appendRow(row);
        bookmark::addFolderRows(row, root, parentId_, current, folderIcon_);
        // A root can itself be the wanted parent, so it is compared here as well as the folders
        // below it.
        if (info.parentId == root.id)
            current = row;
    }
    // Only a new bookmark falls back to the first root. For an existing one with an unknown parent
    // no folder is preselected, so it is not moved to the first root unasked.
    if (!current && isNew_)
        current = model_->item(0);
    if (current)
        form_->treeView->setCurrentIndex(current->index());
    form_->treeView->expandAll();
}

void Kv_Dialog_ModifyBkmk::onBtnSaveClicked()
{
    const QString name = form_->lineEditName->text();
    const QString url = form_->lineEditAddr->text();
    // The placeholder shows only in an empty field, which is the case here, so it serves as the
    // error message while the dialog stays open.
    if (name.isEmpty()) {
        form_->lineEditName->setPlaceholderText(tr("name can't be empty!"));
        return;
    }
    if (url.isEmpty()) {
        form_->lineEditAddr->setPlaceholderText(tr("url can't be empty!"));
        return;
    }
    const QModelIndex index = form_->treeView->currentIndex();
    if (!index.isValid()) {
        close();
        return;
    }
    // Read from the selected row and not from parentId_, because the user may have picked another
    // folder.
    const int parentFolderId = index.data(bookmark::FolderIdRole).toInt();
    BookmarkManager* store = BookmarkManager::instance();
    bookmark::Record stored;
    if (isNew_) {
        bookmark::Record record;
        // A unique id: two bookmarks added within one second must not share it.
        record.guid = BookmarkManager::createGuid();
        record.id = QStringLiteral("0");
        record.date_added = BookmarkManager::currentTimeText(false);
        record.name = name;
        record.type = QStringLiteral("url");
        record.url = url;
        stored = store->insertRecord(parentFolderId, record);
    } else {
        stored = store->updateRecordUrl(bookmarkId_, parentFolderId, name, url);
    }
    emit store->bookmarksChanged();
    // Sent while the caller's exec() is still running and after the store was written. It goes out
    // for a refused write too, so receivers have to check the record before using it.
    emit modifyBkmkFinished(parentFolderId, stored);
    close();
}

void Kv_Dialog_ModifyBkmk::onBtnCancelClicked() { close(); }
