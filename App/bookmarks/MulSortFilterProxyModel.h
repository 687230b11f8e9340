#pragma once
// A tree search over a source model: a row stays visible when its own text fits the filter or when
// some row below it does. Children of a row that fits are still judged each by itself. GUI thread.
#include <QSortFilterProxyModel>

class MulSortFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit MulSortFilterProxyModel(QObject* parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};
