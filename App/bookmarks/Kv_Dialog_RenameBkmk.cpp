/*
 * Offers a folder's name for editing and, when it was changed, updates the store, then emits
 * bookmarksChanged and renameFinished before closing.
 */
#include "Kv_Dialog_RenameBkmk.h"

#include "BookmarkManager.h"
#include "ui_Kv_Dialog_RenameBkmk.h"

#include <QtDebug>

Kv_Dialog_RenameBkmk::Kv_Dialog_RenameBkmk(const QString& name, int id, QWidget* parent)
    : Kv_Dialog_Base(parent), form_(new Ui::Kv_Dialog_RenameBkmk), name_(name), id_(id)
{
    form_->setupUi(contentWidget());
    setTitle(tr("Rename bookmark folder"));
    resize(300, 200);
    form_->lineEdit->setText(name);
    // Puts the keyboard into the name field, so that the user can type at once.
    form_->lineEdit->setFocus(Qt::OtherFocusReason);
    connect(form_->buttonSave, &QPushButton::clicked, this, &Kv_Dialog_RenameBkmk::onButtonSaveClicked);
    connect(form_->buttonCancel, &QPushButton::clicked, this, &QDialog::close);
}

Kv_Dialog_RenameBkmk::~Kv_Dialog_RenameBkmk()
{
    qInfo().noquote() << "Kv_Dialog_RenameBkmk::~Kv_Dialog_RenameBkmk";
    delete form_;
}

void Kv_Dialog_RenameBkmk::onButtonSaveClicked()
{
    const QString name = form_->lineEdit->text();
    // An unchanged name skips the store and both signals, so listeners do not refresh for nothing;
    // the dialog closes either way.
    if (name != name_) {
        BookmarkManager* store = BookmarkManager::instance();
        store->updateRecord(id_, name);
        emit store->bookmarksChanged();
        emit renameFinished(name);
    }
    close();
}
