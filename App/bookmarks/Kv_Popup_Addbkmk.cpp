#include "Kv_Popup_Addbkmk.h"

#include "BookmarkManager.h"
#include "Kv_Control_BkmkBar.h"
#include "ui_Kv_Popup_Addbkmk.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QtDebug>

namespace {

// The id of the folder that holds the record id, searched below node; -1 when none does.
int parentFolderOf(const bookmark::Record& node, int id)
{
    for (const bookmark::Record& child : node.children) {
        if (child.id.toInt() == id)
            return node.id.toInt();
        if (child.type == QLatin1String("folder")) {
            const int found = parentFolderOf(child, id);
            if (found >= 0)
                return found;
        }
    }
    return -1;
}

} // namespace

Kv_Popup_Addbkmk::Kv_Popup_Addbkmk(Kv_Control_BkmkBar* parent)
    : Kv_Popup_BaseWidget(parent), form_(new Ui::Kv_Popup_Addbkmk)
{
    form_->setupUi(contentWidget());
    resize(320, 220);
    setTitle(tr("collected"));
    // The folder list drops down in a window of its own: the pop-up must not take that focus
    // change for the user turning away, or it would hide before a folder can be chosen.
    form_->comboBox->view()->window()->setProperty("isChild", true);
    setfolderNames();
    connect(BookmarkManager::instance(), &BookmarkManager::bookmarksChanged, this, &Kv_Popup_Addbkmk::setfolderNames);
    connect(form_->button_complete, &QPushButton::clicked, this, &Kv_Popup_Addbkmk::buttonCompeleteClicked);
    connect(form_->button_delete, &QPushButton::clicked, this, &Kv_Popup_Addbkmk::buttonDeleteClicked);
}

Kv_Popup_Addbkmk::~Kv_Popup_Addbkmk()
{
    qInfo().noquote() << "Kv_Popup_Addbkmk::~Kv_Popup_Addbkmk";
    delete form_;
}

void Kv_Popup_Addbkmk::setInfo(const QString& title, const QString& url)
{
    url_ = url;
    form_->lineEdit_title->setText(title);
    // A long title shows from its beginning.
    form_->lineEdit_title->setCursorPosition(0);
    selectBookmarkFolder();
}

void Kv_Popup_Addbkmk::setfolderNames()
{
    form_->comboBox->clear();
    const QMap<int, QString> names = BookmarkManager::instance()->folderNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        // The synced root is not offered.
        if (it.key() <= 0 || it.key() == 3)
            continue;
        form_->comboBox->addItem(it.value(), it.key());
    }
    selectBookmarkFolder();
}

void Kv_Popup_Addbkmk::selectBookmarkFolder()
{
    // Complete moves the bookmark into the chosen folder: start on the one that holds it, so that
    // confirming the pop-up leaves it where it is; on the first entry when that folder is not
    // offered, never on a folder left over from another page.
    QList<int> ids;
    if (url_.isEmpty() || !BookmarkManager::instance()->findIdsByUrl(url_, ids))
        return;
    const int folder = parentFolderOf(BookmarkManager::instance()->rootRecord(), ids.first());
    form_->comboBox->setCurrentIndex(qMax(0, form_->comboBox->findData(folder)));
}

void Kv_Popup_Addbkmk::buttonCompeleteClicked()
{
    const QString title = form_->lineEdit_title->text();
    if (title.isEmpty()) {
        form_->lineEdit_title->setPlaceholderText(tr("Title cant't be empty!"));
        return;
    }
    const int folderId = form_->comboBox->currentData().toInt();
    BookmarkManager* store = BookmarkManager::instance();
    QList<int> ids;
    if (store->findIdsByUrl(url_, ids)) {
        store->updateRecordUrl(ids.first(), folderId, title, url_);
        emit store->bookmarksChanged();
    }
    hide();
}

void Kv_Popup_Addbkmk::buttonDeleteClicked()
{
    BookmarkManager* store = BookmarkManager::instance();
    QList<int> ids;
    if (store->findIdsByUrl(url_, ids)) {
        store->removeRecord(ids.first());
        emit store->bookmarksChanged();
    }
    emit someoneChanged();
    hide();
}

void Kv_Popup_Addbkmk::closeEvent(QCloseEvent* event)
{
    hide();
    event->accept();
}
