#pragma once
// Least body until the bookmark pane lands: the commands and calls the tab widget uses; an empty
// pane with its pin/close button. GUI thread.
#include "BookmarkData.h"

#include <QList>
#include <QVariant>
#include <QWidget>

class QToolButton;

enum BkmkWidgetCmd {
    BkmkWidgetCmd_Open = 0,
    BkmkWidgetCmd_OpenInNewPage = 1,
    BkmkWidgetCmd_OpenInNewWindow = 2,
    BkmkWidgetCmd_OpenInInprivate = 3,
    BkmkWidgetCmd_Modified = 4,
    BkmkWidgetCmd_Deleted = 5,
    BkmkWidgetCmd_OpenAllInNewWindow = 6,
    BkmkWidgetCmd_OpenAllInInprivate = 7,
    BkmkWidgetCmd_AddCurPageToFolder = 8,
    BkmkWidgetCmd_AddAllPagesToFolder = 9,
    BkmkWidgetCmd_AddCurPage = 10,
    BkmkWidgetCmd_AddAllPages = 11,
};

class Kv_Widget_Bookmark : public QWidget {
    Q_OBJECT
public:
    explicit Kv_Widget_Bookmark(QWidget* parent = nullptr);
    ~Kv_Widget_Bookmark() override;

    void setPinMode(int mode);
    int pinMode() const { return pinMode_; }
    void addPageToCurrentFolder(const bookmark::BookmarkData& data, bool isNew);
    void addPagesToCurrentFolder(const QList<bookmark::BookmarkData>& pages);
    void addPagesToNewFolder(const QList<bookmark::BookmarkData>& pages);
    void showBookmarkDialog(const bookmark::BookmarkData& data, bool isNew);

public slots:
    void onExportHtml();

signals:
    void cmdTriggered(int cmd, QVariant para);
    void pinOrCloseClicked();

private:
    QToolButton* pinButton;
    int pinMode_ = 0;
};
