#pragma once
// The address bar's drop-down: a frameless tool-tip window (never activated) listing the input
// history's matches with their site icons. Has no parent; owned by the address bar. GUI thread.

#include "AddressMatchModel.h"

#include <QWidget>

class AddressListDelegate;
class QFrame;
class QGraphicsDropShadowEffect;
class QHBoxLayout;
class QListView;
class QPushButton;

class AddressBarCompleter : public QWidget {
    Q_OBJECT

public:
    // The row's favicon file, as text.
    static constexpr int IconPathRole = AddressMatchModel::IconPathRole;

    explicit AddressBarCompleter(QWidget* parent = nullptr);

    QListView* listView() const { return list; }
    AddressMatchModel* model() const { return itemModel; }
    QPushButton* clearButton() const { return button; }
    // The outer margins around the white frame (its shadow's room).
    QMargins outerMargins() const;

signals:
    void completeText(QString text);

public slots:
    void updateData(QStringList list);

private:
    QHBoxLayout* layout;
    QFrame* shadowFrame;
    QGraphicsDropShadowEffect* shadow;
    QListView* list;
    AddressMatchModel* itemModel;
    AddressListDelegate* delegate;
    QPushButton* button;
};
