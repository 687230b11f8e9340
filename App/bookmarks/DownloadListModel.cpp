/*
 * Presents a list of record pointers to item views and announces each change to them. Adding,
 * removing and replacing rows happen between the matching begin and end calls of the base class.
 * Changes of content are made in the records themselves and then signalled with dataChanged, by id
 * through refreshItem and updateItem or by index through setData.
 */
#include "DownloadListModel.h"

#include <QColor>
#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {
std::atomic<DownloadListModel*> gInstance{nullptr};
QMutex gInstanceMutex;
} // namespace

DownloadListModel* DownloadListModel::instance()
{
    // The usual call takes no lock. The second load under the mutex keeps two threads that both
    // saw null from creating two models.
    if (DownloadListModel* model = gInstance.load())
        return model;
    QMutexLocker lock(&gInstanceMutex);
    if (DownloadListModel* model = gInstance.load())
        return model;
    auto* model = new DownloadListModel;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, model, [model]() {
            // The pointer is cleared before the delete, so no later caller gets the freed model.
            DownloadListModel* expected = model;
            gInstance.compare_exchange_strong(expected, nullptr);
            delete model;
        });
    }
    gInstance.store(model);
    return model;
}

DownloadListModel::~DownloadListModel()
{
    qInfo() << "DownloadListModel::~DownloadListModel";
}

int DownloadListModel::rowCount(const QModelIndex& parent) const
{
    // A list: rows hang only under the invisible root.
    return parent.isValid() ? 0 : items_.size();
}

QVariant DownloadListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= items_.size())
        return QVariant();
    DownLoadItemInfo* item = items_.at(index.row());
    switch (role) {
    case Qt::TextAlignmentRole: return int(Qt::AlignVCenter);
    case Qt::ForegroundRole: return QColor(QStringLiteral("#666666"));
    case DownloadItemRole: return QVariant::fromValue(item);
    // The two texts are joined without a separator; a null record gives an empty string.
    case DownloadSearchRole: return item ? item->filepath + item->url : QString();
    default: return QVariant();
    }
}

bool DownloadListModel::setData(const QModelIndex& index, const QVariant&, int role)
{
    // An index of a proxy model is refused, since dataChanged must carry this model's own index.
    if (!index.isValid() || index.model() != this || role != DownloadItemRole)
        return false;
    emit dataChanged(index, index);
    return true;
}

void DownloadListModel::prependItem(DownLoadItemInfo* item)
{
    beginInsertRows(QModelIndex(), 0, 0);
    items_.prepend(item);
    endInsertRows();
}

int DownloadListModel::rowOfId(int id) const
{
    for (int row = 0; row < items_.size(); ++row) {
        // Null entries are skipped, and -1 tells the callers to do nothing.
        if (items_.at(row) && items_.at(row)->id == id)
            return row;
    }
    return -1;
}

void DownloadListModel::removeItem(int id)
{
    const int row = rowOfId(id);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    items_.removeAt(row);
    endRemoveRows();
}

void DownloadListModel::refreshItem(int id)
{
    const int row = rowOfId(id);
    if (row < 0)
        return;
    const QModelIndex at = index(row, 0);
    // An empty role list tells views that every role may have changed.
    emit dataChanged(at, at, {});
}

void DownloadListModel::updateItem(DownLoadItemInfo item)
{
    const int row = rowOfId(item.id);
    if (row < 0)
        return;
    // Written through the stored pointer, so everyone sharing the record sees the new values and
    // the pointer stays the same.
    DownLoadItemInfo* stored = items_.at(row);
    stored->isValid = item.isValid;
    stored->isInProgress = item.isInProgress;
    stored->isComplete = item.isComplete;
    stored->isCanceled = item.isCanceled;
    stored->currentSpeed = item.currentSpeed;
    stored->percentComplete = item.percentComplete;
    stored->tb = item.tb;
    stored->rb = item.rb;
    stored->icon = item.icon;
    const QModelIndex at = index(row, 0);
    emit dataChanged(at, at, {});
}

void DownloadListModel::resetItems(QList<DownLoadItemInfo*> items)
{
    beginResetModel();
    // Only the pointers are replaced; the previous records are not freed here.
    items_ = std::move(items);
    endResetModel();
}
