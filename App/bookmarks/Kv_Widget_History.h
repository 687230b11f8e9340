#pragma once
// The history side pane of a browser window: the visits of the history store as a tree of days,
// newest first, with a title search, opening (as commands for the tab widget), copying and
// deleting visits, and clearing the history. The tab widget creates one per window, without a
// parent, and shows it in a pop-up or docked beside the pages. GUI thread.
#include <QModelIndex>
#include <QVariant>
#include <QWidget>

class AllDataDelegate;
class MulSortFilterProxyModel;
class QAction;
class QMenu;
class QStandardItem;
class QStandardItemModel;

namespace Ui {
class Kv_Widget_History;
}

enum HisWidgetCmd {
    HisWidgetCmd_Open = 0,
    HisWidgetCmd_OpenInNewPage = 1,
    HisWidgetCmd_OpenInNewWindow = 2,
    HisWidgetCmd_OpenInInprivate = 3,
};

class Kv_Widget_History : public QWidget {
    Q_OBJECT
public:
    // Roles of the item model: a day row's date, a visit's address and the time of the visit the
    // row shows (the pair names the one visit a deletion removes).
    static constexpr int AddressRole = Qt::UserRole;
    static constexpr int DateRole = Qt::UserRole + 1;
    static constexpr int VisitTimeRole = Qt::UserRole + 2;

    explicit Kv_Widget_History(QWidget* parent = nullptr);
    ~Kv_Widget_History() override;

    void setPinMode(int mode);
    int pinMode() const { return pinMode_; }

    // The heading of a day row ("today - " / "yestoday - " before today's and yesterday's).
    static QString dayHeading(const QDate& date, const QDate& today);

    // For tests and the benchmark: the item model and the filter model the tree shows.
    QStandardItemModel* itemModel() const { return model_; }
    MulSortFilterProxyModel* filterModel() const { return filter_; }
    QMenu* moreMenu() const { return moreMenu_; }
    QMenu* contextMenu() const { return contextMenu_; }

signals:
    void pinOrCloseClicked();
    void cmdTriggered(int cmd, QVariant para, QVariant extraInfo = QVariant());

public slots:
    void loadAllHistoryData();
    void onSystemConfigChanged();
    void onAllHistoryItemCloseClicked(QModelIndex index, QModelIndex parent);
    void onAllHistoryTreeItemClicked(QModelIndex index);
    void onAllHistoryTreeCustomContextMenu(QPoint pos);
    void onSearchEditTextChanged(QString arg);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onHistoryChanged();
    void setFilterText(const QString& text);
    void expandDays();
    void sendCurrentItemCommand(int cmd);
    void copyCurrentLink();
    void deleteCurrentItem();
    void clearAllHistories();

    Ui::Kv_Widget_History* ui;
    QMenu* moreMenu_;
    QAction* manageAction_;
    QAction* clearAction_;
    QAction* showButtonAction_;
    QMenu* contextMenu_;
    QAction* openInNewPageAction_;
    QAction* openInNewWindowAction_;
    QAction* openInInprivateAction_;
    QAction* copyLinkAction_;
    QAction* deleteAction_;
    QStandardItem* currentItem_ = nullptr;
    MulSortFilterProxyModel* filter_;
    QStandardItemModel* model_;
    AllDataDelegate* delegate_;
    int pinMode_ = 0;
};
