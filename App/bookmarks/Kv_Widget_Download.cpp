/*
 * Drives the downloads side pane, keeping a DownloadManager record, a list row and outgoing
 * signals in step for one download. OnBeforeDownload creates the record and its row; later
 * OnDownloadUpdating matches progress reports to it by did, merges in what the user asked for and
 * passes the result to the signal and the list. Clicks on a row arrive from the delegate and act
 * through the engine callback that the latest report left in the store. Store and list share the
 * same record pointers, so a row has to leave the model before the store frees its record.
 */
#include "Kv_Widget_Download.h"
#include "ui_Kv_Widget_Download.h"

#include "Config.h"
#include "DownloadItemListDelegate.h"
#include "DownloadListModel.h"
#include "DownloadManager.h"

#include <QAction>
#include <QBuffer>
#include <QDebug>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QUrl>

// Q_INIT_RESOURCE declares an external function and so must not be expanded inside a namespace.
// That is why this helper is a file-level static and stays out of the unnamed namespace below.
static void registerDownloadPaneResources()
{
    Q_INIT_RESOURCE(downloadpane);
    // The header icons the three panes share.
    Q_INIT_RESOURCE(panes);
    // The rows' close button shares the tab bar's close image.
    Q_INIT_RESOURCE(tabs);
}

namespace {

// The 32 x 32 shell icon of a finished file, as Base64 PNG text; empty when the theme has none.
QByteArray fileIconText(const QString& path)
{
    const QIcon icon = QFileIconProvider().icon(QFileInfo(path));
    const QPixmap pixmap = icon.pixmap(32, 32, QIcon::Normal);
    if (pixmap.isNull())
        return QByteArray();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A failed encoding gives the same empty result as a missing icon, so the caller has one case
    // to handle.
    if (!pixmap.save(&buffer, "PNG"))
        return QByteArray();
    return png.toBase64();
}

} // namespace

Kv_Widget_Download::Kv_Widget_Download(QWidget* parent)
    : QWidget(parent), ui(new Ui::Kv_Widget_Download)
{
    // The static initialiser runs once, for the first pane built. It has to come before setupUi
    // and the style sheet below, which look up their images and text in these resources.
    static const bool registered = (registerDownloadPaneResources(), true);
    Q_UNUSED(registered);
    ui->setupUi(this);
    setFixedWidth(350);
    QFile rowLook(QStringLiteral(":/Resources/styleSheets/downloadpane.qss"));
    if (rowLook.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(rowLook.readAll()));

    moreMenu_ = new QMenu(this);
    // A floating pane stays open while its menu has the focus.
    moreMenu_->setProperty("isChild", true);
    removeAllAction_ = new QAction(tr("remove all downloads"), this);
    settingsAction_ = new QAction(tr("download settings"), this);
    showButtonAction_ = new QAction(tr("show download button in tool bar"), this);
    showButtonAction_->setCheckable(true);
    moreMenu_->addAction(removeAllAction_);
    moreMenu_->addAction(settingsAction_);
    moreMenu_->addAction(showButtonAction_);
    moreMenu_->installEventFilter(this);
    ui->buttonMore->setMenu(moreMenu_);

    connect(Config::instance(), &Config::systemSettingsChanged, this, &Kv_Widget_Download::onSystemConfigChanged);

    QListView* list = ui->downloadListView;
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Relies on the fixed width set above: with a right margin of 10 the list becomes 350 - 10 =
    // 340 wide.
    list->setFixedWidth(width() - layout()->contentsMargins().right());

    auto* delegate = new DownloadItemListDelegate(list);
    // The model is a shared instance that the pane does not own, while the proxy is a child of the
    // pane and goes with it.
    model_ = DownloadListModel::instance();
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setFilterRole(DownloadListModel::DownloadSearchRole);
    proxy_->setFilterCaseSensitivity(Qt::CaseSensitive);
    // This class sets a filter but requests no sorting, so rows keep the order of the source
    // model.
    proxy_->setDynamicSortFilter(false);
    proxy_->setSourceModel(model_);
    list->setItemDelegate(delegate);
    list->setModel(proxy_);
    connect(delegate, &DownloadItemListDelegate::OnDownloadItemClose, this, &Kv_Widget_Download::onDownloadUiItemClose);
    connect(delegate, &DownloadItemListDelegate::OnDownloadItemAddressClick, this,
            &Kv_Widget_Download::onDownloadUiItemAddr);
    connect(delegate, &DownloadItemListDelegate::OnDownloadCanceled, this, &Kv_Widget_Download::OnDownloadCanceled);
    connect(delegate, &DownloadItemListDelegate::OnDownloadPauseResume, this,
            &Kv_Widget_Download::OnDownloadPauseResume);
    // The store can hold records from before this pane existed, so the list is filled from it at
    // once.
    model_->resetItems(listedRecords());

    connect(ui->buttonOpenFolder, &QToolButton::clicked, this,
            []() { QDesktopServices::openUrl(QUrl::fromLocalFile(Config::getDownloadFolder())); });
    connect(ui->buttonSearch, &QToolButton::clicked, this, [this]() {
        // The page has to change first, because applySearch does nothing unless the search page is
        // current. Text left from an earlier search takes effect again here.
        ui->stackedWidget->setCurrentWidget(ui->pageSearch);
        applySearch();
        ui->lineEditSearch->setFocus();
    });
    connect(ui->buttonSearchBack, &QToolButton::clicked, this, [this]() {
        ui->stackedWidget->setCurrentWidget(ui->page);
        // Drops the filter but leaves the text in the edit, so the main page shows all rows and
        // the next search resumes where it stopped.
        proxy_->setFilterFixedString(QString());
    });
    connect(ui->lineEditSearch, &QLineEdit::textChanged, this, [this]() { applySearch(); });
    ui->lineEditSearch->addAction(QIcon(QStringLiteral(":/Resources/imgs/others/normal_search.png")),
                                  QLineEdit::LeadingPosition);
    connect(ui->buttonPinOrClose, &QToolButton::clicked, this, &Kv_Widget_Download::pinOrCloseClicked);
    connect(removeAllAction_, &QAction::triggered, this, &Kv_Widget_Download::onRemoveAll);
    connect(settingsAction_, &QAction::triggered, this, [this]() { emit showSettings(KvE_Settings_Download); });
    connect(showButtonAction_, &QAction::triggered, this,
            []() { Config::setShowDownloadButton(!Config::getShowDownloadButton()); });
    ui->stackedWidget->setCurrentWidget(ui->page);
    onSystemConfigChanged();
    setPinMode(0);
}

Kv_Widget_Download::~Kv_Widget_Download()
{
    // Frees only the form's struct of pointers; the widgets are children of this pane and are
    // deleted by QWidget.
    delete ui;
}

QListView* Kv_Widget_Download::listView() const
{
    return ui->downloadListView;
}

// Changes only the look of the button. A click emits pinOrCloseClicked in either mode, and the
// receiver acts on it.
void Kv_Widget_Download::setPinMode(int mode)
{
    pinMode_ = mode;
    if (mode == 1) {
        ui->buttonPinOrClose->setIcon(QIcon(QStringLiteral(":/Resources/imgs/window_close_light_2x.png")));
        ui->buttonPinOrClose->setToolTip(tr("close download panel"));
    } else {
        ui->buttonPinOrClose->setIcon(QIcon(QStringLiteral(":/Resources/imgs/others/normal_pin.png")));
        ui->buttonPinOrClose->setToolTip(tr("pin download"));
    }
}

bool Kv_Widget_Download::existDownloadItemWithDid(uint did) const
{
    const DownLoadItemInfo* record = DownloadManager::instance()->findItemByDid(did);
    return record && record->isInProgress;
}

// Returns 1 when a running download already writes to this path, otherwise 0. The comparison is
// exact, so "C:/a.txt" does not match "c:/a.txt".
int Kv_Widget_Download::findFilterFilePath(const QString& path) const
{
    if (path.isEmpty())
        return 0;
    for (const DownLoadItemInfo* record : DownloadManager::instance()->items()) {
        if (record->isInProgress && record->filepath == path)
            return 1;
    }
    return 0;
}

// A known did keeps its record and is only marked valid again; an unknown one gets a new record
// copied from the announcement. The callback is not used here.
void Kv_Widget_Download::OnBeforeDownload(DownLoadItemInfo download_item, CefRefPtr<CefBeforeDownloadCallback>)
{
    DownloadManager* store = DownloadManager::instance();
    DownLoadItemInfo* record = store->findItemByDid(download_item.did);
    if (record) {
        record->isValid = true;
    } else {
        record = new DownLoadItemInfo;
        record->id = 0;
        record->did = download_item.did;
        record->url = download_item.url;
        record->filepath = download_item.filepath;
        record->time = download_item.time;
        record->rb = download_item.rb;
        record->tb = download_item.tb;
        record->ofilepath = download_item.ofilepath;
        record->isValid = download_item.isValid;
        record->isInProgress = download_item.isInProgress;
        record->isComplete = download_item.isComplete;
        record->isCanceled = download_item.isCanceled;
        record->fileName = QFileInfo(record->filepath).fileName();
        // On success the store owns the record. Refused downloads are registered too, so that
        // OnDownloadUpdating can find them by did and cancel them.
        if (!store->addOrUpdateItem(record)) {
            // Without an address the store does not take it: nothing to record or list.
            delete record;
            return;
        }
    }
    if (!download_item.isValid) {
        // Never written, never listed; its engine download is canceled at the first report.
        record->url.clear();
        // Blank address and target are what listedRecords tests, so the record also stays out of
        // later list resets, and findFilterFilePath cannot match it.
        record->filepath.clear();
        record->isValid = false;
        return;
    }
    if (record->url.isEmpty() || record->filepath.isEmpty())
        return;
    // A repeated announcement of a listed download keeps its one row.
    if (model_ && !model_->items().contains(record))
        model_->prependItem(record);
    store->addOrUpdateItemAndSave(record);
}

// Works on its own copy of the report: the record's flags are laid over it first, completion is
// handled next, and the merged copy is sent out last. Returns false for an unknown or refused
// download, true once the report was passed on.
bool Kv_Widget_Download::OnDownloadUpdating(DownLoadItemInfo download_item,
                                            CefRefPtr<CefDownloadItemCallback> callback)
{
    DownloadManager* store = DownloadManager::instance();
    DownLoadItemInfo* record = store->findItemByDid(download_item.did);
    if (!record)
        return false;
    // Reports are keyed by did, whereas callbacks and row actions use the store's id.
    download_item.id = record->id;
    // Kept for clicks that come between reports: OnDownloadCanceled and OnDownloadPauseResume
    // return without effect when the store has no callback.
    store->setCallback(record->id, callback);
    if (!record->isValid) {
        if (callback)
            callback->Cancel();
        return false;
    }
    record->isInProgress = download_item.isInProgress;
    // Must follow the copy of isInProgress above. After a cancel click the engine may still report
    // true, and this block turns it back to false on both record and report.
    if (record->isCanceled) {
        if (callback)
            callback->Cancel();
        download_item.isCanceled = true;
        // Also on the report, whose flags the list copies into the record below.
        download_item.isInProgress = false;
        record->isInProgress = false;
    }
    // The user's requests stay on the record and go out with every report until changed.
    if (record->isPaused) {
        if (callback)
            callback->Pause();
        download_item.isPaused = true;
        download_item.isResumed = false;
    }
    // OnDownloadPauseResume sets one of the two flags and clears the other. With neither set, the
    // report's own flags go through unchanged.
    if (record->isResumed) {
        if (callback)
            callback->Resume();
        download_item.isResumed = true;
        download_item.isPaused = false;
    }
    if (download_item.isComplete) {
        // Runs once per download: a later "complete" report leaves the finished file alone.
        switch (store->completeDownload(record, &download_item)) {
        case DownloadManager::Completion::Done:
            // The icon is read after completeDownload, from the record's path, and put on both
            // record and report before saving, so the saved entry includes it.
            download_item.icon = fileIconText(record->filepath);
            record->icon = download_item.icon;
            store->addOrUpdateItemAndSave(record);
            break;
        case DownloadManager::Completion::Failed:
            store->addOrUpdateItemAndSave(record);
            break;
        case DownloadManager::Completion::AlreadyDone:
            // This report has no icon of its own, so the stored one is added before the signal and
            // the list receive it. Nothing is saved again.
            download_item.icon = record->icon;
            break;
        }
    }
    // The second argument is false for a change of state and true when the entry is being closed,
    // as in onDownloadUiItemClose.
    emit updateDownloadBarDate(download_item, false);
    if (model_)
        model_->updateItem(download_item);
    return true;
}

void Kv_Widget_Download::OnDownloadCanceled(DownLoadItemInfo* item)
{
    qInfo() << "Kv_Widget_Download::OnDownloadCanceled";
    if (!item)
        return;
    DownloadManager* store = DownloadManager::instance();
    DownLoadItemInfo* record = store->findItemById(item->id);
    CefRefPtr<CefDownloadItemCallback> callback = store->getCallback(item->id);
    if (!record || !callback)
        return;
    callback->Cancel();
    // isInProgress stays as it is until the next report, where OnDownloadUpdating sees this flag
    // and clears it.
    record->isCanceled = true;
    emit updateDownloadBarDate(*record, false);
}

void Kv_Widget_Download::OnDownloadPauseResume(DownLoadItemInfo* item)
{
    qInfo() << "Kv_Widget_Download::OnDownloadPauseResume";
    if (!item)
        return;
    DownloadManager* store = DownloadManager::instance();
    DownLoadItemInfo* record = store->findItemById(item->id);
    CefRefPtr<CefDownloadItemCallback> callback = store->getCallback(item->id);
    if (!record || !callback)
        return;
    // item->isPaused is read as the state wanted, not the one to leave: true pauses, false
    // resumes. No signal goes out here; the flags reach the others with the next report.
    if (item->isPaused) {
        callback->Pause();
        record->isPaused = true;
        record->isResumed = false;
    } else {
        callback->Resume();
        record->isResumed = true;
        record->isPaused = false;
    }
}

void Kv_Widget_Download::onDownloadUiItemClose(DownLoadItemInfo* item)
{
    if (!item)
        return;
    // The id is copied and the signal sent while the item is still alive, since it may be the very
    // record freed at the end.
    const int id = item->id;
    emit updateDownloadBarDate(*item, true);
    // The row goes before the store frees its record; the file stays on disk.
    if (model_)
        model_->removeItem(id);
    DownloadManager::instance()->removeItemById(id);
}

void Kv_Widget_Download::onDownloadUiItemAddr(DownLoadItemInfo* item)
{
    qInfo() << "Kv_Widget_Download::onDownloadUiItemAddr";
    // Only passes the address on; the record and its row stay as they are.
    if (item)
        emit retryDownload(item->url);
}

void Kv_Widget_Download::onSystemConfigChanged()
{
    // setChecked does not emit triggered, so updating the mark does not flip the setting again.
    showButtonAction_->setChecked(Config::getShowDownloadButton());
}

void Kv_Widget_Download::onRemoveAll()
{
    DownloadManager* store = DownloadManager::instance();
    // Rows of the records the store is about to free leave the list first.
    QList<DownLoadItemInfo*> kept;
    for (DownLoadItemInfo* record : store->items()) {
        if (record->isInProgress && !record->filepath.isEmpty())
            kept.append(record);
    }
    if (model_)
        model_->resetItems(kept);
    store->removeFinished();
    // Lists what the store really kept. With two running and three finished downloads, the first
    // reset leaves two rows, the store drops its finished records, and this reset reads the
    // remainder.
    if (model_)
        model_->resetItems(listedRecords());
    emit removeAll();
}

QList<DownLoadItemInfo*> Kv_Widget_Download::listedRecords()
{
    // Refused downloads stay in the store without address and target until they end: never rows.
    QList<DownLoadItemInfo*> listed;
    for (DownLoadItemInfo* record : DownloadManager::instance()->items()) {
        if (!record->url.isEmpty() && !record->filepath.isEmpty())
            listed.append(record);
    }
    return listed;
}

void Kv_Widget_Download::applySearch()
{
    // Without this test, a text change while the main page shows would hide rows there. The text
    // is matched literally, so "a.b" does not find "axb", and empty text lets every row through.
    if (ui->stackedWidget->currentWidget() == ui->pageSearch)
        proxy_->setFilterFixedString(ui->lineEditSearch->text());
}

bool Kv_Widget_Download::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == moreMenu_ && event->type() == QEvent::Show) {
        // Opens under the button, right edges flush.
        const QPoint corner = ui->buttonMore->mapToGlobal(QPoint(ui->buttonMore->width(), ui->buttonMore->height()));
        // Done on Show, when the menu has its final width: a button ending at x = 800 and a menu
        // 200 wide put the left edge at 600.
        moreMenu_->move(corner.x() - moreMenu_->width(), corner.y());
    }
    return QWidget::eventFilter(watched, event);
}
