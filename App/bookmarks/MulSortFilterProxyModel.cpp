#include "MulSortFilterProxyModel.h"

MulSortFilterProxyModel::MulSortFilterProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    // The rule below alone is not re-run for a hidden row when a row that fits is added below it
    // later; the base class's recursive mode re-judges the ancestors of added and changed rows.
    setRecursiveFilteringEnabled(true);
}

bool MulSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent))
        return true;
    const QAbstractItemModel* source = sourceModel();
    const QModelIndex index = source->index(sourceRow, 0, sourceParent);
    const int rows = source->rowCount(index);
    for (int row = 0; row < rows; ++row) {
        if (filterAcceptsRow(row, index))
            return true;
    }
    return false;
}
