#pragma once
// Least body until the bookmark bar lands: the commands and calls the tab widget uses; no entries,
// nothing bookmarked. GUI thread.
#include "BookmarkData.h"

#include <QList>
#include <QPixmap>
#include <QWidget>

enum BkmkBarCmd {
    BkmkBarCmd_Open = 0,
    BkmkBarCmd_OpenInNewPage = 1,
    BkmkBarCmd_OpenInNewWindow = 2,
    BkmkBarCmd_Changed = 3,
    BkmkBarCmd_ToggleBar = 4,
    BkmkBarCmd_AddCurPage = 5,
};

class Kv_Control_BkmkBar : public QWidget {
    Q_OBJECT
public:
    explicit Kv_Control_BkmkBar(QWidget* parent = nullptr);
    ~Kv_Control_BkmkBar() override;

    bool isBookmarked(const QString& url) const;
    void setIconScale(double xRatio, double yRatio);
    void updateBookmarkIcons(const QString& url, const QPixmap& pixmap);
    void showAddBookmarkPopup(const QPoint& anchor, const QString& url, const QString& title);
    void showBookmarkDialog(const bookmark::BookmarkData& data, bool isNew);
    void showImportDialog();

signals:
    void cmdTriggered(int cmd, QString url);
    void addBkmkWindowVisibleChanged(bool visible);
};
