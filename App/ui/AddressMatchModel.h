#pragma once
// The address bar drop-down's rows: the input history's matches for the typed text, in their order.
// A keystroke hands over the whole list at once; rows (text, site icon) are made only as the view
// asks for them, a screenful at a time, so that a prefix matching a year's input does not stall the
// window before it paints. GUI thread.

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QStringList>

class AddressMatchModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The row's favicon file, as text.
    static constexpr int IconPathRole = Qt::UserRole + 2;

    explicit AddressMatchModel(QObject* parent = nullptr);

    // False when matches are the rows already held: nothing is reset then.
    bool setMatches(const QStringList& matches);
    // Every match, shown or not yet.
    int matchCount() const { return matches_.size(); }
    // Makes the rows up to row (inclusive) available to the view.
    void fetchUpTo(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    QString iconPathOf(const QString& text) const;

    QStringList matches_;
    int fetched_ = 0;
    // Many matches share a site: its icon is looked up and loaded once for all of them.
    mutable QHash<QString, QString> pathBySite_;
    mutable QHash<QString, QIcon> iconByPath_;
};
