#pragma once
// Creates a bookmark folder under a folder of the bookmark bar chosen in a tree, with a name that
// starts as "New folder". Writes the store itself, then reports the new record. One per edit, run
// modally by its caller; main thread.
#include "BookmarkData.h"
#include "Kv_Dialog_Base.h"

#include <QIcon>
#include <QString>

namespace Ui {
class Kv_Dialog_AddBkmkFolder;
}
class QStandardItem;
class QStandardItemModel;

class Kv_Dialog_AddBkmkFolder : public Kv_Dialog_Base {
    Q_OBJECT
public:
    // folderId names the folder to preselect as the parent; empty or unknown: the bookmark bar.
    explicit Kv_Dialog_AddBkmkFolder(const QString& folderId, QWidget* parent = nullptr);
    ~Kv_Dialog_AddBkmkFolder() override;

signals:
    void createFolderFinished(int parentFolderId, bookmark::Record record);

public slots:
    void onBtnSaveClicked();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Ui::Kv_Dialog_AddBkmkFolder* form_;
    QIcon folderIcon_;
    QString folderId_;
    QStandardItemModel* model_;
};
