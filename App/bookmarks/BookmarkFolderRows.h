#pragma once
// The folder rows the bookmark dialogs pick a parent folder from: one row per folder, holding the
// folder's id. GUI thread.
#include "BookmarkData.h"

#include <QIcon>

class QStandardItem;

namespace bookmark {

// The role under which a folder row keeps its folder's id (an int).
constexpr int FolderIdRole = Qt::UserRole + 1;

// A selectable, not editable row for folder.
QStandardItem* folderRow(const Record& folder, const QIcon& icon);

// Appends a row for every folder below folder, depth first; the row whose id is currentId lands
// in current.
void addFolderRows(QStandardItem* parentRow, const Record& folder, int currentId, QStandardItem*& current,
                   const QIcon& icon);

} // namespace bookmark
