#pragma once
// Adds a bookmark, or changes a bookmark's name, address and folder, with a tree of the bookmark
// bar's and the other bookmarks' folders. Writes the store itself, then reports the stored record.
// One per edit: setMarkInfo, then run modally by its caller; main thread.
#include "BookmarkData.h"
#include "Kv_Dialog_Base.h"

#include <QIcon>

namespace Ui {
class Kv_Dialog_ModifyBkmk;
}
class QStandardItem;
class QStandardItemModel;

class Kv_Dialog_ModifyBkmk : public Kv_Dialog_Base {
    Q_OBJECT
public:
    explicit Kv_Dialog_ModifyBkmk(QWidget* parent = nullptr);
    ~Kv_Dialog_ModifyBkmk() override;

    // info's id is the bookmark to change (ignored when isNew), its parentId the folder to preselect.
    void setMarkInfo(const bookmark::BookmarkData& info, bool isNew);

signals:
    void modifyBkmkFinished(int parentFolderId, bookmark::Record markInfo);

public slots:
    void onBtnSaveClicked();
    void onBtnCancelClicked();

private:
    Ui::Kv_Dialog_ModifyBkmk* form_;
    QIcon folderIcon_;
    QStandardItemModel* model_;
    bool isNew_ = false;
    int bookmarkId_ = 0;
    int parentId_ = 0;
};
