#pragma once
// The devices of the management window, one row a device: select, type, installed date, update
// mark and the brands (the device's catalogue records).
//
// Threads: the plugin's (GUI) thread. The devices belong to the registry; the window hands in a
// new list whenever the registry replaces its own.

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

class PeripheralModel;

class PeripheralTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PeripheralTableModel(QObject* parent = nullptr);

    void setPeripheralList(const QList<PeripheralModel*>& list);
    QList<PeripheralModel*> peripheralList() const { return m_list; }
    QList<PeripheralModel*> getSelectItems() const;
    void setAllChecked(bool checked);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QStringList m_headers;
    QList<PeripheralModel*> m_list;
};
