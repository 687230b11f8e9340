#pragma once
// Least body until the download pane lands: the signals and calls the tab widget and the main
// window use; no list, no records. GUI thread.
#include "DownLoadItemInfo.h"
#include "TabWidgetCmd.h"

#include <QWidget>

class QToolButton;

class Kv_Widget_Download : public QWidget {
    Q_OBJECT
public:
    explicit Kv_Widget_Download(QWidget* parent = nullptr);
    ~Kv_Widget_Download() override;

    void setPinMode(int mode);
    int pinMode() const { return pinMode_; }
    bool existDownloadItemWithDid(uint did) const;
    int findFilterFilePath(const QString& path) const;
    void OnBeforeDownload(DownLoadItemInfo download_item, CefRefPtr<CefBeforeDownloadCallback> callback);
    bool OnDownloadUpdating(DownLoadItemInfo download_item, CefRefPtr<CefDownloadItemCallback> callback);

signals:
    void pinOrCloseClicked();
    void retryDownload(QString url);
    void updateDownloadBarDate(DownLoadItemInfo download_item, bool isRemove = false);
    void showSettings(KvE_Settings page = KvE_Settings(0));
    void removeAll();

private:
    QToolButton* pinButton;
    int pinMode_ = 0;
};
