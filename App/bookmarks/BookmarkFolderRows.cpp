/*
 * Turns a tree of bookmark records into nested item rows for its folders, leaving links out.
 */
#include "BookmarkFolderRows.h"

#include <QStandardItem>

namespace bookmark {

QStandardItem* folderRow(const Record& folder, const QIcon& icon)
{
    auto* row = new QStandardItem(icon, folder.name);
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // An id that is not a number is stored as 0.
    row->setData(folder.id.toInt(), FolderIdRole);
    return row;
}

void addFolderRows(QStandardItem* parentRow, const Record& folder, int currentId, QStandardItem*& current,
                   const QIcon& icon)
{
    for (const Record& child : folder.children) {
        if (child.type != QLatin1String("folder"))
            continue;
        QStandardItem* row = folderRow(child, icon);
        parentRow->appendRow(row);
        // current is untouched when nothing matches, so the caller must initialise it.
        if (child.id.toInt() == currentId)
            current = row;
        addFolderRows(row, child, currentId, current, icon);
    }
}

} // namespace bookmark
