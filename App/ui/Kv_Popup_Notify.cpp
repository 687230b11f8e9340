/*
 * Keeps the list of notification rows and reports its highest level. Rows leave through
 * handleMessage(), one at a time, or through ignoreAll(); both then run updateState() and emit
 * messageChanged with the result. Code that adds rows through listWidget() has to call
 * updateState() itself to refresh the empty text and the button.
 */
#include "Kv_Popup_Notify.h"

#include "NotifyListUiItem.h"
#include "ui_Kv_Popup_Notify.h"

#include <QApplication>
#include <QPointer>

Kv_Popup_Notify* Kv_Popup_Notify::instance()
{
    // The QPointer turns null when the pop-up is deleted, so a later call makes a new one instead
    // of returning a dangling pointer.
    static QPointer<Kv_Popup_Notify> popup;
    if (!popup) {
        popup = new Kv_Popup_Notify;
        // A widget deleted after the application object, in the static teardown, crashes the exit.
        if (QCoreApplication::instance())
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, popup.data(), &QObject::deleteLater);
    }
    return popup;
}

Kv_Popup_Notify::Kv_Popup_Notify(QWidget* parent) : Kv_Popup_BaseWidget(parent), form_(new Ui::Kv_Popup_Notify)
{
    form_->setupUi(contentWidget());
    setTitle(tr("Notification messages"));
    resize(width(), height() + 50);
    connect(form_->buttonIgnoreAll, &QPushButton::clicked, this, &Kv_Popup_Notify::ignoreAll);
    connect(form_->listWidget, &QListWidget::itemChanged, this,
            [this] { form_->buttonIgnoreAll->setVisible(form_->listWidget->count() > 0); });
    form_->buttonIgnoreAll->setVisible(form_->listWidget->count() > 0);
}

Kv_Popup_Notify::~Kv_Popup_Notify() { delete form_; }

QListWidget* Kv_Popup_Notify::listWidget() const { return form_->listWidget; }

int Kv_Popup_Notify::updateState()
{
    int level = 0;
    QListWidget* list = form_->listWidget;
    for (int i = 0; i < list->count(); ++i) {
        // Rows of another class, or without a message, add nothing to the level. Levels 1, 3 and 2
        // give 3.
        const auto* row = dynamic_cast<NotifyListItem*>(list->item(i));
        if (row && row->message() && row->message()->level > level)
            level = row->message()->level;
    }
    // Rows that are all at level 0 still count as content, so the row count is tested too.
    if (level != 0 || list->count() > 0) {
        form_->labelEmpty->hide();
        form_->buttonIgnoreAll->show();
    } else {
        form_->labelEmpty->show();
        form_->buttonIgnoreAll->hide();
    }
    return level;
}

void Kv_Popup_Notify::ignoreAll()
{
    QListWidget* list = form_->listWidget;
    // takeItem() hands the row over to the caller, so it has to be deleted here.
    while (list->count() > 0)
        delete list->takeItem(0);
    emit messageChanged(updateState());
}

void Kv_Popup_Notify::handleMessage(NotifyListUiItem* uiItem)
{
    QListWidget* list = form_->listWidget;
    for (int i = 0; i < list->count(); ++i) {
        // The row is found by comparing widget pointers. If none matches, the list stays as it is
        // and the level is still reported.
        if (list->itemWidget(list->item(i)) == uiItem) {
            // The view lets the row's widget go later (it may be the sender still running its
            // signal); the row and its record go now.
            delete list->takeItem(i);
            break;
        }
    }
    emit messageChanged(updateState());
}
