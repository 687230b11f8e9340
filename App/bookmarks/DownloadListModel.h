#pragma once
// The one list of downloads every window's download pane shows: pointers to the download store's
// records, newest first. It does not own them: whoever frees a record takes its row out first.
// Created on first use, deleted when the application is about to quit. GUI thread.
#include "DownLoadItemInfo.h"

#include <QAbstractListModel>
#include <QList>

class DownloadListModel : public QAbstractListModel {
public:
    enum Roles {
        DownloadItemRole = Qt::UserRole,       // the row's DownLoadItemInfo*
        DownloadSearchRole = Qt::UserRole + 1, // target path followed by the address
    };

    static DownloadListModel* instance();

    ~DownloadListModel() override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Only signals: a row's painter changed its record in place and asks for a repaint.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    void prependItem(DownLoadItemInfo* item);
    // Each of these acts on the first row whose record has the id.
    void removeItem(int id);
    void refreshItem(int id);
    // Copies the progress fields (flags, speed, percent, byte counts, icon) of item into the row's
    // record; its paths, address, times and the user's pause and go-on marks stay.
    void updateItem(DownLoadItemInfo item);
    void resetItems(QList<DownLoadItemInfo*> items);

    QList<DownLoadItemInfo*> items() const { return items_; }

private:
    DownloadListModel() = default;
    int rowOfId(int id) const;

    QList<DownLoadItemInfo*> items_;
};
