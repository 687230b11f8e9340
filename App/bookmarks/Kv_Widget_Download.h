#pragma once
// The download pane of a browser window: lists the process's downloads (the one shared
// DownloadListModel, searched through a filter of its own), and turns the engine's download
// notifications of the window's pages into records of the download store, steering each engine
// download through its callback. It keeps no download state of its own. GUI thread.
#include "DownLoadItemInfo.h"
#include "TabWidgetCmd.h"

#include <QPointer>
#include <QWidget>

class DownloadListModel;
class QAction;
class QMenu;
class QSortFilterProxyModel;
class QListView;

namespace Ui {
class Kv_Widget_Download;
}

class Kv_Widget_Download : public QWidget {
    Q_OBJECT
public:
    explicit Kv_Widget_Download(QWidget* parent = nullptr);
    ~Kv_Widget_Download() override;

    // 1: the button closes the pane; anything else: it pins the pane.
    void setPinMode(int mode);
    int pinMode() const { return pinMode_; }
    // A record with that engine id exists and is in progress.
    bool existDownloadItemWithDid(uint did) const;
    // 1 when a running download already writes to exactly that target, else 0.
    int findFilterFilePath(const QString& path) const;
    // The window has put the chosen target into filepath, the proposed one into ofilepath and the
    // suggested name into fileName, and answers the engine's callback itself.
    void OnBeforeDownload(DownLoadItemInfo download_item, CefRefPtr<CefBeforeDownloadCallback> callback);
    // One progress notification; true when the download is recorded and valid.
    bool OnDownloadUpdating(DownLoadItemInfo download_item, CefRefPtr<CefDownloadItemCallback> callback);

    QListView* listView() const;
    QSortFilterProxyModel* proxyModel() const { return proxy_; }
    QMenu* moreMenu() const { return moreMenu_; }

signals:
    void pinOrCloseClicked();
    void retryDownload(QString url);
    void updateDownloadBarDate(DownLoadItemInfo download_item, bool isRemove = false);
    void showSettings(KvE_Settings page = KvE_Settings(0));
    void removeAll();

public slots:
    void onDownloadUiItemClose(DownLoadItemInfo* item);
    void onDownloadUiItemAddr(DownLoadItemInfo* item);
    void OnDownloadCanceled(DownLoadItemInfo* item);
    void OnDownloadPauseResume(DownLoadItemInfo* item);
    void onSystemConfigChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onRemoveAll();
    void applySearch();
    static QList<DownLoadItemInfo*> listedRecords();

    Ui::Kv_Widget_Download* ui;
    QMenu* moreMenu_;
    QAction* removeAllAction_;
    QAction* settingsAction_;
    QAction* showButtonAction_;
    QPointer<DownloadListModel> model_;
    QSortFilterProxyModel* proxy_;
    int pinMode_ = 0;
};
