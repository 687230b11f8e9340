#pragma once
// Paints the rows of the download pane and turns clicks on them into changes of the row's record
// and into the pane's signals. A row's parts (icon, name, address, progress, status, text buttons,
// close button) are drawn through hidden template buttons, so the style sheet decides their look.
// Records come from DownloadListModel's DownloadItemRole and are shared: clicks change their pause,
// go-on, cancel and validity marks in place. GUI thread.
#include "DownLoadItemInfo.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QStyledItemDelegate>

class QMenu;
class QProgressBar;
class QPushButton;

// The parts of one row, worked out afresh for each paint and event. A part the row does not have
// keeps an empty rectangle: it is neither drawn nor hit.
struct DownloadItemLayout {
    QStyleOptionButton frame;
    QStyleOptionButton remove;
    QStyleOptionButton name;
    QStyleOptionButton address;
    QStyleOptionButton open;
    QStyleOptionButton retry;
    QStyleOptionButton pauseResume;
    QStyleOptionButton cancel;
    QStyleOptionProgressBar progress;
    QRect icon;
    QRect status;
    QString statusText; // empty: the row has no status line
};

class DownloadItemListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DownloadItemListDelegate(QObject* parent = nullptr);
    ~DownloadItemListDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    static QString statusText(const DownLoadItemInfo& item);
    static void computeLayout(DownloadItemLayout& layout, const QStyleOptionViewItem& option,
                              const DownLoadItemInfo& item);

    QMenu* contextMenu() const { return contextMenu_; }

signals:
    void OnDownloadItemClose(DownLoadItemInfo* item);
    void OnDownloadItemAddressClick(DownLoadItemInfo* item);
    void OnDownloadCanceled(DownLoadItemInfo* item);
    void OnDownloadPauseResume(DownLoadItemInfo* item);

private:
    void drawButton(QPainter* painter, QStyleOptionButton option, QPushButton* look) const;

    QPoint lastMousePos;
    QPoint lastToolTipPos;
    QPointer<QWidget> view;
    bool ownsTemplates = false;
    QPushButton* frameButton = nullptr;
    QPushButton* nameButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* linkButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* openButton = nullptr;
    QPushButton* otherButton = nullptr;
    QMenu* contextMenu_ = nullptr;
    DownLoadItemInfo* menuItem = nullptr;
};
