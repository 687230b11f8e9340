#pragma once
// The list of saved credentials shown under a login field; choosing one fills it into the frame
// that asked, while that frame still shows the site the list was made for. The password manager
// owns the one list. Main thread.

#include "PasswordSavePopup.h"

#include <QFrame>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QRect>

class Page;
class PasswordDelegate;
class QGridLayout;
class QListView;
class QPushButton;
class QStandardItemModel;

class PasswordDropPopup : public QFrame
{
    Q_OBJECT

public:
    explicit PasswordDropPopup(QWidget *parent = nullptr);
    ~PasswordDropPopup() override;

    // Lists |list| under |anchor| (global) for the frame |frameId| of |page|; an open list only
    // moves there and keeps its size.
    void showPasswords(const QRect &anchor, QList<PasswordSavePopup::PasswordInfo> list, Page *page, qint64 frameId,
                       int anchorHeight);
    // Closes the list unless |globalPos| is on it or on the field just above it.
    void closeIfOutside(const QPoint &globalPos);

    QListView *listView() const { return m_list; }
    QStandardItemModel *model() const { return m_model; }

signals:
    void onManageClicked();

protected:
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void choose(const QModelIndex &index);
    // The frame's address now, empty when the page, its view or the frame is gone.
    QString currentFrameUrl() const;
    void placeAt(bool resize);

    QGridLayout *m_outerLayout = nullptr;
    QListView *m_list = nullptr;
    QPushButton *m_manage = nullptr;
    QStandardItemModel *m_model = nullptr;
    PasswordDelegate *m_delegate = nullptr;
    QRect m_anchor;
    QPointer<Page> m_page;
    qint64 m_frameId = 0;
    int m_anchorHeight = 0;
    // The frame's address when the list was made.
    QString m_frameUrl;
    // Where the list belongs, and how often a window manager's own placement is still undone.
    QPoint m_wantedPos;
    int m_corrections = 0;
};
