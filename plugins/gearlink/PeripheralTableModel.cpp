/*
 * Presents a borrowed list of device records as a five-column table and keeps the check marks in
 * the records themselves, not in the model. Column 0 carries the check state and column 4 the
 * brands under Qt::UserRole, while columns 1 to 3 are plain display text. The rows are group
 * records: getSelectItems hands on the children of the checked ones. The model never deletes a
 * record, so its pointers must stay valid until setPeripheralList replaces them.
 */
#include "PeripheralTableModel.h"

#include "PeripheralModel.h"

#include <QColor>
#include <QDebug>
#include <QHash>

PeripheralTableModel::PeripheralTableModel(QObject* parent)
    : QAbstractTableModel(parent),
      m_headers({QStringLiteral("选择"), QStringLiteral("外设种类"), QStringLiteral("安装时间"),
                 QStringLiteral("需要更新"), QStringLiteral("品牌名称")})
{
}

// The swap sits between the reset calls so that views drop their indexes to the old rows before
// asking for data again.
void PeripheralTableModel::setPeripheralList(const QList<PeripheralModel*>& list)
{
    beginResetModel();
    m_list = list;
    endResetModel();
}

// Returns the child records of the checked rows, not the rows. Two checked rows with 2 and 3
// children give 5 entries; a checked row without children adds nothing.
QList<PeripheralModel*> PeripheralTableModel::getSelectItems() const
{
    QList<PeripheralModel*> result;
    for (PeripheralModel* device : m_list) {
        if (!device->isChecked())
            continue;
        qInfo() << "PeripheralTableModel::getSelectItems" << device->peripheralTypeName() << device->peripheralTypeId()
                << device->peripheralId();
        result.append(device->peripheralChildList());
    }
    qInfo() << "PeripheralTableModel::getSelectItems" << result.size();
    return result;
}

// The flag changes in every row at once, so a reset takes the place of a dataChanged per cell. As
// with any reset, views lose their selection.
void PeripheralTableModel::setAllChecked(bool checked)
{
    beginResetModel();
    for (PeripheralModel* device : qAsConst(m_list))
        device->setChecked(checked);
    endResetModel();
}

int PeripheralTableModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent must give 0.
    return parent.isValid() ? 0 : m_list.size();
}

int PeripheralTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_headers.size();
}

QVariant PeripheralTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_list.size())
        return QVariant();
    const PeripheralModel* device = m_list.at(index.row());
    switch (role) {
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        return QColor(QStringLiteral("#666666"));
    case Qt::DisplayRole:
        switch (index.column()) {
        case 1: return device->peripheralTypeName();
        case 2: return device->peripheralInstalledTime();
        case 3:
            // The field is text, and only the exact string "true" counts as an update; "True" or
            // "1" shows an empty cell.
            return device->peripheralIsNeedUpdate() == QLatin1String("true") ? QStringLiteral("有更新") : QString();
        default: return QString();
        }
    case Qt::UserRole:
        if (index.column() == 0)
            return device->isChecked();
        if (index.column() == 4) {
            // Maps brand name to record id. Children with the same name collapse into one entry
            // holding the last one's id, and a hash gives no fixed order.
            QVariantHash brands;
            for (const PeripheralModel* child : device->peripheralChildList())
                brands.insert(child->peripheralName(), child->peripheralId());
            return brands;
        }
        return QVariant();
    default:
        return QVariant();
    }
}

bool PeripheralTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_list.size())
        return false;
    // Both roles set the flag, but data() returns it only under Qt::UserRole.
    if (index.column() == 0 && (role == Qt::UserRole || role == Qt::CheckStateRole)) {
        m_list.at(index.row())->setChecked(value.toBool());
        emit dataChanged(index, index);
        return true;
    }
    // The value is not stored; the signal only makes views read the cell again.
    if (index.column() == 4 && role == Qt::DisplayRole) {
        emit dataChanged(index, index);
        return true;
    }
    return false;
}

QVariant PeripheralTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers fall to the base class, which numbers the rows from 1.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headers.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_headers.at(section);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return QVariant();
}

Qt::ItemFlags PeripheralTableModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? QAbstractTableModel::flags(index) : Qt::NoItemFlags;
}
