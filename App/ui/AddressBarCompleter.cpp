/*
 * Builds the drop-down window and its list, passing matches in and a chosen text out. updateData
 * gives the strings to AddressMatchModel, the view asks the model for rows and AddressListDelegate
 * paints them; a press on a row emits completeText. The bottom button gets neither text nor action
 * here and is reached through clearButton().
 */
#include "AddressBarCompleter.h"

#include "AddressListDelegate.h"
#include "KvUiSupport.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

AddressBarCompleter::AddressBarCompleter(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    // Showing the list must not take the keyboard from the address bar, where the user is still
    // typing.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without a compositing manager the shadow's transparent margin shows black: the list is then
    // drawn square, without margin or shadow.
    const bool translucent = KvUi::translucencyAvailable();
    if (translucent)
        setAttribute(Qt::WA_TranslucentBackground);

    layout = new QHBoxLayout(this);
    // The shadow can only be drawn inside this window, so the margins leave it 20 px at the sides
    // and 10 px below.
    layout->setContentsMargins(translucent ? QMargins(20, 0, 20, 10) : QMargins());
    shadowFrame = new QFrame(this);
    shadowFrame->setObjectName(QStringLiteral("CompleterShadow"));
    shadowFrame->setStyleSheet(translucent
                                   ? QStringLiteral("#CompleterShadow{background-color:white;border-radius:12px;}")
                                   : QStringLiteral("#CompleterShadow{background-color:white;border:1px solid #c8c8c8;}"));
    shadow = new QGraphicsDropShadowEffect(shadowFrame);
    shadow->setOffset(0, 5);
    shadow->setColor(QColor(0, 0, 0, 255));
    shadow->setBlurRadius(20);
    shadow->setEnabled(translucent);
    shadowFrame->setGraphicsEffect(shadow);
    layout->addWidget(shadowFrame);

    auto* inner = new QVBoxLayout(shadowFrame);
    inner->setSpacing(1);
    inner->setContentsMargins(0, 9, 0, 9);
    list = new QListView(shadowFrame);
    // setModel and setItemDelegate take no ownership, so both objects get this widget as parent.
    itemModel = new AddressMatchModel(this);
    delegate = new AddressListDelegate(this);
    list->setFrameShape(QFrame::NoFrame);
    list->setItemDelegate(delegate);
    list->setModel(itemModel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setMouseTracking(true);
    // Every row is 30 px high: the view need not ask the delegate for each of many rows.
    list->setUniformItemSizes(true);
    inner->addWidget(list);
    auto* line = new QFrame(shadowFrame);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    inner->addWidget(line);
    button = new QPushButton(shadowFrame);
    button->setFlat(true);
    button->setMinimumHeight(30);
    button->setStyleSheet(QStringLiteral("QPushButton{border:none;text-align:left;padding-left:12px;}"
                                         "QPushButton:hover{background-color:rgba(175,175,175,30%);}"));
    inner->addWidget(button);

    // Reacts to the press, not the release. The text sent is the display text, from which the
    // model has removed carriage returns and line feeds.
    connect(list, &QListView::pressed, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit completeText(index.data(Qt::DisplayRole).toString());
    });
}

QMargins AddressBarCompleter::outerMargins() const { return layout->contentsMargins(); }

void AddressBarCompleter::updateData(QStringList records)
{
    // True means the model was reset, which makes the view drop its selection and current index by
    // itself.
    if (itemModel->setMatches(records))
        return;
    // The same rows: the view starts again from the first one, unselected, as after new rows
    // (both do nothing when so already).
    list->selectionModel()->clear();
    list->scrollToTop();
}
