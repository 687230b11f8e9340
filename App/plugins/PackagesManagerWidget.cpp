/*
 * Shows the keeper's packages in a table and drives loading, installing and unloading through
 * ProcessManager. Calls go out by InvokeMethod; their results come back as JSON notifications,
 * which ReceiveMessageFromPackageManger hands on by code. A result handler first corrects
 * packageList and the table row, then, if the package belongs to the batch on screen, moves the
 * progress on and ends the batch at its last entry. The rbcode ties everything together:
 * packageNames, recordOfCode and rowOfCode map it to name, record and row, and selectedPackages
 * and unloadPackages hold the batches in order.
 */
#include "PackagesManagerWidget.h"

#include "CheckBoxDelegate.h"
#include "Config.h"
#include "ItemDelegate.h"
#include "ProcessManager.h"
#include "TableViewHeader.h"
#include "ui_PackagesManagerWidget.h"
#include "Kv_UtilsHelper.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QToolTip>

namespace {
// The first value is the pause between configuration requests, the second the age at which
// repeating ends.
int g_retryMs = 4000;
int g_limitMs = 6000;
int g_batchSilenceMs = -1; // -1: the browser's time-out setting

const QString kConfigCall = QStringLiteral("plugin.Packwell.getPackagesConfigInfo");

// The order must match the header labels in buildForm and the item list in updatePackageTable.
// Col_Rbcode is hidden from the user but read back as the key of a row.
enum Column { Col_Check, Col_Name, Col_Type, Col_Status, Col_Version, Col_Create, Col_Update, Col_Rbcode };
constexpr int kStatusRole = Qt::UserRole + 2;

// The scale of a DPI: 1.5 goes to 1.75, the step the window's sizes were drawn for.
double scaleFactor(double dpi)
{
    // 120 DPI gives 1.25 and stays there, 144 gives 1.5 and becomes 1.75, 192 gives 2.0. The
    // limits lie between the steps, so a slightly uneven DPI still lands on one of them.
    const double r = dpi / 96.0;
    if (r < 1.1)
        return 1.0;
    if (r < 1.4)
        return 1.25;
    if (r < 1.6)
        return 1.75;
    return 2.0;
}

// Takes seconds since the epoch, drops any fraction and shows local time to the minute, in the
// same format setRowUpdateTimeNow uses.
QString timeText(double seconds)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds)).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

// An unknown type gives an empty text, which updatePackageTable takes as a reason to leave an
// existing type cell as it is.
QString typeText(int type)
{
    switch (type) {
    case PackageType_Device: return PackagesManagerWidget::tr("device package");
    case PackageType_Config: return PackagesManagerWidget::tr("config package");
    case PackageType_Resource: return PackagesManagerWidget::tr("resource package");
    default: return QString();
    }
}

// These texts are more than display: the status filter and UnloadButtonClicked compare cells with
// them, so a changed key here must be changed there too.
QString statusText(PackageStatus status)
{
    switch (status) {
    case PackageStatus_Updating: return PackagesManagerWidget::tr("status_updating");
    case PackageStatus_Newest: return PackagesManagerWidget::tr("status_newest");
    case PackageStatus_NeedUpdate: return PackagesManagerWidget::tr("status_needupdate");
    case PackageStatus_Unload: break;
    }
    return PackagesManagerWidget::tr("status_unload");
}

// Each key is tested first so that a missing one leaves the record's default. It matters most for
// isnewer: its default is true, while toBool() on a missing value would give false.
PackageRecord readRecord(const QJsonObject& o)
{
    PackageRecord r;
    if (o.contains(QLatin1String("type")))
        r.type = o.value(QLatin1String("type")).toInt();
    if (o.contains(QLatin1String("name")))
        r.name = o.value(QLatin1String("name")).toString();
    if (o.contains(QLatin1String("version")))
        r.version = o.value(QLatin1String("version")).toString();
    if (o.contains(QLatin1String("rbcode")))
        r.rbcode = o.value(QLatin1String("rbcode")).toString();
    if (o.contains(QLatin1String("updatetime")))
        r.updatetime = o.value(QLatin1String("updatetime")).toDouble();
    if (o.contains(QLatin1String("isinstall")))
        r.isinstall = o.value(QLatin1String("isinstall")).toBool();
    if (o.contains(QLatin1String("isnewer")))
        r.isnewer = o.value(QLatin1String("isnewer")).toBool();
    if (o.contains(QLatin1String("updatenow")))
        r.updatenow = o.value(QLatin1String("updatenow")).toBool();
    if (o.contains(QLatin1String("createtime")))
        r.createtime = o.value(QLatin1String("createtime")).toDouble();
    if (o.contains(QLatin1String("flag")))
        r.flag = o.value(QLatin1String("flag")).toBool();
    return r;
}
} // namespace

// The retry pause is read when startRequestPackageInfo starts the timer, the limit at each tick,
// so the pause has to be set before loading starts.
void PackagesManagerWidget::setRequestIntervalsForTest(int retryMs, int limitMs)
{
    g_retryMs = retryMs;
    g_limitMs = limitMs;
}

// A negative value goes back to the configured time-out; see batchSilenceMs.
void PackagesManagerWidget::setBatchSilenceForTest(int ms)
{
    g_batchSilenceMs = ms;
}

PackagesManagerWidget::PackagesManagerWidget(QWidget* parent) : QWidget(parent)
{
    // Made before the form and the connections because enableButtons, which most handlers reach,
    // uses it without a null test.
    batchTimer = new QTimer(this);
    batchTimer->setSingleShot(true);
    connect(batchTimer, &QTimer::timeout, this, &PackagesManagerWidget::onBatchSilent);
    // Fills the widget, header and delegate pointers that the connections below use, so it has to
    // run before them.
    buildForm();
    connect(pm_update_package, &QPushButton::clicked, this, &PackagesManagerWidget::InstallButtonClicked);
    connect(pm_unload_package, &QPushButton::clicked, this, &PackagesManagerWidget::UnloadButtonClicked);
    connect(ProcessManager::instance(), &ProcessManager::OnProcessManagerMessageNotify, this,
            &PackagesManagerWidget::ReceiveMessageFromPackageManger);
    connect(pm_type_combobox, &QComboBox::currentTextChanged, this,
            &PackagesManagerWidget::TypeComboBoxCurrnetTextChanged);
    connect(pm_status_combobox, &QComboBox::currentTextChanged, this,
            &PackagesManagerWidget::StatusComboBoxCurrnetTextChanged);
    // textEdited reports typing by the user only; a setText from code would not run the filter.
    connect(pm_package_find, &QLineEdit::textEdited, this, &PackagesManagerWidget::FindEditChanged);
    connect(pm_search, &QPushButton::clicked, this, &PackagesManagerWidget::onClickedSearchBtn);
    connect(pm_tableview, &QTableView::entered, this, &PackagesManagerWidget::showToolTip);
    // The header and the rows inform each other: a click on the header box goes out to the visible
    // rows here, and clickedModelIndex carries the rows' combined state back to the box.
    connect(tableHeader, &TableViewHeader::OnHeadCheckBoxToggled, this, &PackagesManagerWidget::OnHeadCheckBoxToggled);
    connect(this, &PackagesManagerWidget::clickedModelIndex, tableHeader, &TableViewHeader::onUpdateAllSelectBtn);
    connect(checkBoxDelegate, &CheckBoxDelegate::selectPackage, this, &PackagesManagerWidget::onSelectPackage);
    // One signal feeds both the header and the delegate, so their check images keep the same size
    // after a scale change.
    connect(this, &PackagesManagerWidget::resizePixmapSize, tableHeader, &TableViewHeader::setPixmapSize);
    connect(this, &PackagesManagerWidget::resizePixmapSize, checkBoxDelegate, &CheckBoxDelegate::setPixmapSize);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &PackagesManagerWidget::onScreenScaleChanged);
}

PackagesManagerWidget::~PackagesManagerWidget()
{
    qInfo() << "PackagesManagerWidget::~PackagesManagerWidget";
    // The table goes first: it must not paint or ask its delegates anything once they are gone.
    delete ui->pm_tableview;
    delete ui;
    // The model and both delegates were created without a parent, and a view takes no ownership of
    // what setModel and setItemDelegate receive, so they are deleted by hand.
    delete model;
    delete itemDelegate;
    delete checkBoxDelegate;
}

void PackagesManagerWidget::buildForm()
{
    // The resources are registered first, so that images can be found while the form and the
    // header are being built.
    CheckBoxDelegate::initPackageImages();
    ui = new Ui::PackagesManagerWidget;
    ui->setupUi(this);
    pm_type_combobox = ui->pm_type_combobox;
    pm_status_combobox = ui->pm_status_combobox;
    pm_package_find = ui->pm_package_find;
    pm_search = ui->pm_search;
    pm_tableview = ui->pm_tableview;
    pm_selected = ui->pm_selected;
    pm_package_invalid = ui->pm_package_invalid;
    pm_installed = ui->pm_installed;
    pm_all = ui->pm_all;
    pm_update_package = ui->pm_update_package;
    pm_unload_package = ui->pm_unload_package;
    pm_status_frame = ui->pm_status_frame;
    pm_result_info = ui->pm_result_info;
    pm_progress_bar = ui->pm_progress_bar;

    pm_search->setText(tr("search package"));
    pm_selected->setText(tr("selected packages:") + QString::number(0));
    pm_package_invalid->setText(tr("package invalid:") + QString::number(0));
    pm_installed->setText(tr("package installed:"));
    pm_all->setText(tr("package all:"));

    model = new QStandardItemModel(0, 8);
    model->setHorizontalHeaderLabels({QString(), tr("head name"), tr("head type"), tr("head status"),
                                      tr("head version"), tr("head create time"), tr("head update time"),
                                      QString()});
    // The form's header settings belong to the header the table is given here.
    tableHeader = new TableViewHeader(Qt::Horizontal, pm_tableview);
    tableHeader->setObjectName(QStringLiteral("hHeader"));
    tableHeader->setCascadingSectionResizes(true);
    tableHeader->setMinimumSectionSize(3);
    tableHeader->setStretchLastSection(true);
    tableHeader->setHighlightSections(false);
    pm_tableview->setHorizontalHeader(tableHeader);
    pm_tableview->verticalHeader()->setObjectName(QStringLiteral("vHeader"));
    pm_tableview->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    pm_tableview->setModel(model);
    itemDelegate = new ItemDelegate;
    pm_tableview->setItemDelegate(itemDelegate);
    checkBoxDelegate = new CheckBoxDelegate;
    // A column's delegate takes precedence over the table-wide one, so the check column is drawn
    // by this one and the other columns by itemDelegate.
    pm_tableview->setItemDelegateForColumn(Col_Check, checkBoxDelegate);
    // Widths of the seven visible columns. The update time is the last visible one, so the
    // header's stretch setting gives it the space that is left.
    const int widths[] = {50, 315, 100, 80, 70, 170, 170};
    for (int c = 0; c < 7; ++c)
        pm_tableview->setColumnWidth(c, widths[c]);
    // A resize mode for a single section needs that section to exist, so this has to come after
    // the model and the header are set.
    tableHeader->setSectionResizeMode(Col_Check, QHeaderView::Fixed);
    pm_tableview->hideColumn(Col_Rbcode);
}

// Closing by itself only hides a widget; unless it is also deleted, the connections stay and
// results are still recorded.
void PackagesManagerWidget::closeEvent(QCloseEvent* event)
{
    event->accept();
}

// The timer is null until the first request. It is stopped by a configuration, by the failure
// callback or by the time limit, but not by a load failure the keeper reports, so loading still
// counts as running then.
bool PackagesManagerWidget::isLoading() const
{
    return requestTimer && requestTimer->isActive();
}

void PackagesManagerWidget::setResultColor(bool red)
{
    pm_result_info->setStyleSheet(red ? QStringLiteral("QLabel{color:red;}") : QStringLiteral("QLabel{color:black;}"));
}

// Sets the text and widens the label to fit it, with 5 pixels to spare; setting the text directly
// leaves the width of the previous message.
void PackagesManagerWidget::setResultInfo(const QString& text)
{
    pm_result_info->setText(text);
    pm_result_info->resize(QFontMetrics(pm_result_info->font()).horizontalAdvance(text) + 5,
                           pm_result_info->height());
}

// Starting a running timer restarts it, so a second call with false grants the full silence period
// again.
void PackagesManagerWidget::enableButtons(bool enabled)
{
    pm_update_package->setEnabled(enabled);
    pm_unload_package->setEnabled(enabled);
    // The buttons are off exactly while a batch runs: that is when a silent keeper is watched for.
    if (enabled)
        batchTimer->stop();
    else
        batchTimer->start(batchSilenceMs());
}

int PackagesManagerWidget::batchSilenceMs()
{
    // The configured time-out is multiplied by 1000 for the timer, so a setting of 30 gives 30000
    // ms. A test value of 0 is accepted and ends the wait at the next pass of the event loop.
    return g_batchSilenceMs >= 0 ? g_batchSilenceMs : Config::getTimeout() * 1000;
}

// Only the buttons and the message change. The batch lists stay, so a late result is still
// recognised by inBatch and can move the progress on, but it does not start the watch again.
void PackagesManagerWidget::onBatchSilent()
{
    // Without this the buttons would stay off for good when the keeper stops reporting.
    qWarning() << "PackagesManagerWidget::onBatchSilent" << "no result for" << batchSilenceMs() << "ms";
    setResultColor(true);
    setResultInfo(tr("apphelper server can't serceive data from app client!"));
    enableButtons(true);
}

CallbackFunc PackagesManagerWidget::replyCallback()
{
    // The window goes at quit, possibly before the service answers.
    QPointer<PackagesManagerWidget> self(this);
    // The QPointer is captured by value and becomes null when the window is destroyed, so a late
    // answer is dropped instead of reaching a deleted object.
    return [self](const CallbackEvent& event) {
        if (self)
            self->OnCallbackEvent(event);
    };
}

// Sends the first configuration request and arms the repeats. Only this request carries the
// callback that reports a plugin that could not be loaded; the configuration itself arrives as a
// notification.
void PackagesManagerWidget::startRequestPackageInfo()
{
    pm_status_frame->show();
    setResultColor(false);
    pm_result_info->setText(tr("loading data..."));
    pm_progress_bar->hide();
    // Created and connected once: a second connection would send two requests at each tick.
    if (!requestTimer) {
        requestTimer = new QTimer(this);
        connect(requestTimer, &QTimer::timeout, this, &PackagesManagerWidget::RequestPackageInfo);
    }
    requestTimer->start(g_retryMs);
    // The limit counts from this call, not from the latest repeat.
    requestClock.start();
    ProcessManager::instance()->InvokeMethod(kConfigCall, QVariantList(),
                                             replyCallback());
}

void PackagesManagerWidget::RequestPackageInfo()
{
    // The limit is checked only at a tick: with a 4000 ms pause and a 6000 ms limit, the tick at
    // about 4 s asks again and the one at about 8 s gives up.
    if (requestClock.elapsed() > g_limitMs) {
        requestTimer->stop();
        // A load failure the keeper reported says more than the time-out: it stays on screen.
        if (!loadFailureShown) {
            setResultColor(true);
            pm_result_info->setText(tr("apphelper server can't serceive data from app client!"));
        }
        enableButtons(true);
    }
    ProcessManager::instance()->InvokeMethod(kConfigCall, QVariantList(), nullptr);
}

// Serves the load, install and unload calls alike. Two codes count as failure; for others it
// returns, because the outcome of the work is told by notifications. On failure no result can be
// expected, so the buttons come back on, which also stops the silence watch, and the repeats end.
void PackagesManagerWidget::OnCallbackEvent(const CallbackEvent& event)
{
    qInfo() << "PackagesManagerWidget::OnCallbackEvent" << event.code;
    if (event.code != -99 && event.code != -1)
        return;
    qInfo() << "PackagesManagerWidget::OnCallbackEvent" << "load packagemangerplugin fail!";
    setResultColor(true);
    setResultInfo(tr("load packwell fail!"));
    enableButtons(true);
    if (requestTimer)
        requestTimer->stop();
}

void PackagesManagerWidget::ReceiveMessageFromPackageManger(QString funcName, QVariantList response)
{
    Q_UNUSED(funcName);
    QJsonObject message;
    if (!response.isEmpty()) {
        QByteArray text = response.constFirst().toByteArray();
        // The bytes may carry a terminator and further content after the JSON. The parser rejects
        // a document followed by other data, so the text is cut at the first zero byte.
        const int zero = text.indexOf('\0');
        if (zero >= 0)
            text.truncate(zero);
        const QJsonDocument document = QJsonDocument::fromJson(text);
        if (document.isNull()) {
            qInfo() << "PackagesManagerWidget::ReceiveMessageFromPackageManger" << "jsonDocument为空，数据解析有误";
            return;
        }
        message = document.object();
    }
    // An empty response leaves the object empty, and so does a document whose top level is an
    // array; both end here.
    if (!message.contains(QLatin1String("code")))
        return;
    const int code = message.value(QLatin1String("code")).toInt();
    // A missing key would read as an empty string or object, so its presence is kept apart from
    // its value.
    const bool hasData = message.contains(QLatin1String("data"));
    const QJsonValue data = message.value(QLatin1String("data"));
    switch (code) {
    case PackageManagerCode_LoadConfigInfoSuccess:
    case PackageManagerCode_LoadConfigInfoNew:
        if (!hasData)
            return;
        if (code == PackageManagerCode_LoadConfigInfoSuccess)
            loadConfigInfoSuccess(data.toObject());
        else
            loadConfigInfoNew(data.toObject());
        // Either kind of configuration ends the repeats. The two load failures below leave the
        // timer running, so a later attempt can still succeed before the limit.
        if (requestTimer)
            requestTimer->stop();
        break;
    case PackageManagerCode_LoadConfigInfoFail:
        loadConfigInfoFail();
        break;
    case PackageManagerCode_LoadConfigNetError:
        onLoadConfigNetError();
        break;
    case PackageManagerCode_ShowWarnMessage:
        if (!hasData)
            return;
        qInfo() << "PackagesManagerWidget::onShowWarnMessage";
        // The warning is only collected here; showWarning asks about it when an install batch
        // ends, so no dialog interrupts a running batch.
        warnPackages.append(packageNames.value(data.toString()));
        break;
    case PackageManagerCode_InstallPackageSuccess:
        // This result carries an object with the rbcode inside, unlike the group below, whose data
        // is a plain string.
        if (hasData)
            installPackageSuccess(data.toObject());
        break;
    case PackageManagerCode_InstallFailPackageInvalid:
    case PackageManagerCode_UnloadPackageSuccess:
    case PackageManagerCode_UnloadPackageFail:
    case PackageManagerCode_InstallPackageNetError:
    case PackageManagerCode_OccupiedWhenInstall:
    case PackageManagerCode_OccupiedWhenUnload:
    case PackageManagerCode_AutoForceUpdate:
    case PackageManagerCode_SkipExistPackageUpdate: {
        if (!hasData)
            return;
        const QString rbcode = data.toString();
        switch (code) {
        case PackageManagerCode_InstallFailPackageInvalid: installFailPackageInvalid(rbcode); break;
        case PackageManagerCode_UnloadPackageSuccess: unloadPackageSuccess(rbcode); break;
        case PackageManagerCode_UnloadPackageFail: unloadPackageFail(rbcode); break;
        case PackageManagerCode_InstallPackageNetError: onInstallPackageNetError(rbcode); break;
        case PackageManagerCode_OccupiedWhenInstall: onOccupiedWhenInstall(rbcode); break;
        case PackageManagerCode_OccupiedWhenUnload: onOccupiedWhenUnload(rbcode); break;
        case PackageManagerCode_AutoForceUpdate: onAutoForceUpdate(rbcode); break;
        // Only the skip code can get here, since the outer case list admits no other. A code added
        // to that list needs its own case, or it would be treated as a skip.
        default: skipExistPackageUpdate(rbcode); break;
        }
        break;
    }
    default:
        break;
    }
}

// Merges a reply into packageList and collects in immediateUpdate the codes the keeper is already
// updating. Packages the reply leaves out stay in the list and in the table.
void PackagesManagerWidget::readConfig(const QJsonObject& data, QStringList* immediateUpdate)
{
    const QJsonArray files = data.value(QLatin1String("files")).toArray();
    for (const QJsonValue& value : files) {
        const PackageRecord record = readRecord(value.toObject());
        // Kept free of duplicates because the list's length and positions become the batch's total
        // and progress numbers.
        if (record.updatenow && !immediateUpdate->contains(record.rbcode))
            immediateUpdate->append(record.rbcode);
        // packageNames holds the codes that already have a row and is filled later, by
        // updatePackageTable. A code repeated in its first reply is therefore appended twice,
        // while recordOfCode keeps the first: A, A, B gives three records and the indexes 0 and 2.
        // This is why the result handlers go through the whole list instead of stopping at a
        // match.
        if (!packageNames.contains(record.rbcode)) {
            if (!recordOfCode.contains(record.rbcode))
                recordOfCode.insert(record.rbcode, packageList.size());
            packageList.append(record);
        } else {
            // A code with a row has its first record indexed: a reload stays linear in the list.
            packageList[recordOfCode.value(record.rbcode)] = record;
        }
    }
    updatePackageTable();
    countInstalled();
    // Also stops the silence watch. A caller that finds packages being updated has to switch the
    // buttons off again after this returns.
    enableButtons(true);
}

// Counts afresh from the records instead of adding or subtracting one, so a repeated notification
// for the same package cannot shift the number.
void PackagesManagerWidget::countInstalled()
{
    int installed = 0;
    for (const PackageRecord& record : qAsConst(packageList))
        installed += record.isinstall ? 1 : 0;
    pm_installed->setText(tr("package installed:") + QString::number(installed));
}

// Takes the status from the record's flags, whereas setRowStatus is told the status. The row must
// already have its items, so a new row gets its status only after appendRow.
void PackagesManagerWidget::setStatusCells(int row, const PackageRecord& record)
{
    const PackageStatus status = record.status();
    QStandardItem* item = model->item(row, Col_Status);
    item->setText(statusText(status));
    item->setData(static_cast<int>(status), kStatusRole);
    item->setForeground(QBrush(packageStatusColor(status)));
}

// Brings the table in line with packageList: a known code has its cells rewritten, a new one gets
// a row at the end. Check states and update times of existing rows are left alone, so a reload
// keeps the user's ticks and the times set by result handlers.
void PackagesManagerWidget::updatePackageTable()
{
    for (const PackageRecord& record : qAsConst(packageList)) {
        if (packageNames.contains(record.rbcode)) {
            // One row a code, and rows are never removed: the index finds it without a scan.
            for (int row : rowsOf(record.rbcode)) {
                model->item(row, Col_Name)->setText(record.name);
                const QString type = typeText(record.type);
                if (!type.isEmpty())
                    model->item(row, Col_Type)->setText(type);
                setStatusCells(row, record);
                model->item(row, Col_Version)->setText(record.version);
                model->item(row, Col_Create)->setText(timeText(record.createtime));
            }
            continue;
        }
        // Recorded before the row is built, so a second record with this code later in the loop
        // updates the row instead of adding another.
        packageNames.insert(record.rbcode, record.name);
        QList<QStandardItem*> items;
        auto* check = new QStandardItem;
        check->setData(false, Qt::UserRole);
        items << check;
        // The order follows Column from Col_Name on. The empty text holds the place of the status
        // cell, which setStatusCells fills once the row is in the model.
        for (const QString& text : {record.name, typeText(record.type), QString(), record.version,
                                    timeText(record.createtime), timeText(record.updatetime), record.rbcode}) {
            auto* item = new QStandardItem(text);
            item->setTextAlignment(Qt::AlignCenter);
            items << item;
        }
        items[Col_Name]->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        items[Col_Rbcode]->setTextAlignment(Qt::AlignLeft);
        for (QStandardItem* item : qAsConst(items))
            item->setEditable(false);
        model->appendRow(items);
        // The position is known only after the append. It stays valid because rows are added at
        // the end and not removed.
        rowOfCode.insert(record.rbcode, model->rowCount() - 1);
        setStatusCells(model->rowCount() - 1, record);
        pm_tableview->hideColumn(Col_Rbcode);
        // A new row starts unchecked, so the header box can no longer claim that everything is
        // checked.
        emit clickedModelIndex(false);
    }
}

// k counts from 1, and action brings its own spaces: k = 2 and n = 5 give "2/5", the action, then
// the package name. A code that is not in packageNames gives an empty name.
QString PackagesManagerWidget::progressText(int k, int n, const QString& action, const QString& rbcode) const
{
    return QString::number(k) + QLatin1Char('/') + QString::number(n) + action + packageNames.value(rbcode);
}

void PackagesManagerWidget::loadConfigInfoSuccess(QJsonObject all_package_obj)
{
    qInfo() << "PackagesManagerWidget::loadConfigInfoSuccess";
    if (all_package_obj.contains(QLatin1String("supportnum"))) {
        supportNum = all_package_obj.value(QLatin1String("supportnum")).toInt();
        pm_all->setText(tr("sum of packages:") + QString::number(supportNum));
    }
    // readConfig only appends, so the list is emptied first; afterwards it holds just the packages
    // the keeper is updating now.
    selectedPackages.clear();
    readConfig(all_package_obj, &selectedPackages);
    setResultColor(false);
    pm_result_info->setText(tr("load data success!"));
    loadFailureShown = false;
    if (!selectedPackages.isEmpty()) {
        // readConfig has switched the buttons on. The keeper is already working on these packages,
        // so they go off again and the silence watch starts.
        enableButtons(false);
        setResultInfo(progressText(1, selectedPackages.size(), tr("   downloading  "), selectedPackages.first()));
    }
}

void PackagesManagerWidget::loadConfigInfoNew(QJsonObject all_package_obj)
{
    if (all_package_obj.contains(QLatin1String("supportnum"))) {
        supportNum = all_package_obj.value(QLatin1String("supportnum")).toInt();
        pm_all->setText(tr("sum of packages:") + QString::number(supportNum));
    }
    // Collected apart from selectedPackages, so that the user's selection survives a configuration
    // in which nothing is being updated.
    QStringList immediate;
    readConfig(all_package_obj, &immediate);
    if (immediate.isEmpty())
        return;
    selectedPackages = immediate;
    enableButtons(false);
    pm_status_frame->show();
    pm_progress_bar->show();
    pm_progress_bar->setValue(0);
    setResultColor(false);
    setResultInfo(progressText(1, selectedPackages.size(), tr("   downloading  "), selectedPackages.first()));
}

void PackagesManagerWidget::loadConfigInfoFail()
{
    qInfo() << "PackagesManagerWidget::loadConfigInfoFail";
    setResultColor(true);
    pm_result_info->setText(tr("load data failed!"));
    // Keeps this message on screen when the repeats run out; the next successful load clears the
    // flag.
    loadFailureShown = true;
    enableButtons(true);
}

void PackagesManagerWidget::onLoadConfigNetError()
{
    qInfo() << "PackagesManagerWidget::onLoadConfigNetError";
    setResultColor(true);
    setResultInfo(QStringLiteral("load config fail by network error!"));
    loadFailureShown = true;
    enableButtons(true);
    // The failure text stays readable: the status area is not hidden under it.
}

// Keeps selectedPackages in step with one check box and reports to the header whether all visible
// rows are now checked. The delegate has already written the new state to the model, so the count
// below includes this row.
void PackagesManagerWidget::onSelectPackage(int row, bool checked)
{
    const QString rbcode = model->item(row, Col_Rbcode)->text();
    // Added at most once and at the end: the order of ticking becomes the order of the install
    // batch.
    if (checked && !selectedPackages.contains(rbcode))
        selectedPackages.append(rbcode);
    else if (!checked)
        selectedPackages.removeOne(rbcode);
    pm_selected->setText(tr("selected packages:") + QString::number(selectedPackages.size()));
    if (!checked) {
        // One unchecked row is enough to clear the header box, so no counting is needed.
        emit clickedModelIndex(false);
        return;
    }
    // Only rows the filters let through count: with 5 rows, 2 of them hidden, the third visible
    // tick gives 3 of 3 and sets the header box.
    int visible = 0;
    int visibleChecked = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        if (pm_tableview->isRowHidden(r))
            continue;
        ++visible;
        visibleChecked += model->item(r, Col_Check)->data(Qt::UserRole).toBool() ? 1 : 0;
    }
    if (visible == visibleChecked)
        emit clickedModelIndex(true);
}

void PackagesManagerWidget::OnHeadCheckBoxToggled(bool isChecked)
{
    // Rows the filters hide keep their state.
    for (int r = 0; r < model->rowCount(); ++r) {
        if (pm_tableview->isRowHidden(r))
            continue;
        // Writing the model directly does not emit the delegate's selectPackage, so the selection
        // list has to be updated here as well.
        model->item(r, Col_Check)->setData(isChecked, Qt::UserRole);
        const QString rbcode = model->item(r, Col_Rbcode)->text();
        if (!isChecked)
            selectedPackages.removeOne(rbcode);
        else if (!selectedPackages.contains(rbcode))
            selectedPackages.append(rbcode);
    }
    pm_selected->setText(tr("selected packages:") + QString::number(selectedPackages.size()));
}

// Rebuilds the selection from the check boxes, hidden rows included, in table order. It is needed
// after an install batch, because the batch took over selectedPackages and may have held fewer or
// other packages than the ticked ones.
void PackagesManagerWidget::refreshSelectedPackages()
{
    selectedPackages.clear();
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString rbcode = model->item(r, Col_Rbcode)->text();
        if (model->item(r, Col_Check)->data(Qt::UserRole).toBool() && !selectedPackages.contains(rbcode))
            selectedPackages.append(rbcode);
    }
}

// Blocks the caller until the box is closed, but exec runs its own event loop, so notifications
// can be handled meanwhile. Callers therefore finish their state changes before calling it.
void PackagesManagerWidget::showTips(const QString& text)
{
    QMessageBox box(QMessageBox::Information, tr("tips"), text, QMessageBox::NoButton, this);
    box.addButton(tr("OK"), QMessageBox::AcceptRole);
    box.exec();
}

void PackagesManagerWidget::showInvalidCount()
{
    pm_package_invalid->setText(tr("package invalid:") + QString::number(invalidCount));
}

void PackagesManagerWidget::InstallButtonClicked(bool checked)
{
    Q_UNUSED(checked);
    if (selectedPackages.isEmpty()) {
        showTips(tr("select the package before it will be updated or installed"));
        return;
    }
    qInfo() << "PackagesManagerWidget::InstallButtonClicked" << selectedPackages.size() << selectedPackages;
    // Entries are removed from this copy because the loop below walks selectedPackages itself.
    QStringList batchList = selectedPackages;
    for (const QString& rbcode : qAsConst(selectedPackages)) {
        for (PackageRecord& record : packageList) {
            if (record.rbcode != rbcode)
                continue;
            // An installed package without a pending update leaves the batch; the others are
            // marked as updating so that their record agrees with the row.
            if (record.isinstall && record.isnewer)
                batchList.removeAll(rbcode);
            else
                record.updatenow = true;
        }
    }
    // The handlers look up positions in selectedPackages, so it must equal the list that is sent:
    // with A, B and C ticked and B up to date, the batch is A, C and progress starts at 1/2. If
    // nothing is left, the selection goes back to the ticked rows.
    if (!batchList.isEmpty())
        selectedPackages = batchList;
    else
        refreshSelectedPackages();
    qInfo() << "PackagesManagerWidget::InstallButtonClicked" << batchList.size() << batchList;
    // The failure count belongs to one batch, so it starts again here and in UnloadButtonClicked.
    invalidCount = 0;
    showInvalidCount();
    for (const QString& rbcode : qAsConst(batchList)) {
        for (int row : rowsOf(rbcode))
            setRowStatus(row, PackageStatus_Updating);
    }
    setResultColor(false);
    if (batchList.isEmpty()) {
        setResultInfo(tr("the packege selected don't need update!"));
        return;
    }
    setResultInfo(progressText(1, batchList.size(), tr("    downloading  "), batchList.first()));
    // Done before the call, so that an answer handled early can switch the buttons on again
    // without this line undoing it.
    enableButtons(false);
    pm_status_frame->show();
    pm_progress_bar->show();
    pm_progress_bar->setValue(0);
    ProcessManager::instance()->InvokeMethod(QStringLiteral("plugin.Packwell.installSelectedPackages"),
                                             QVariant(batchList).toList(),
                                             replyCallback());
}

void PackagesManagerWidget::UnloadButtonClicked(bool checked)
{
    Q_UNUSED(checked);
    unloadPackages.clear();
    // Separates two cases that both leave the batch empty: nothing ticked asks the user to select,
    // while ticked but not installed packages only get a message.
    bool anyChecked = false;
    for (int r = 0; r < model->rowCount(); ++r) {
        if (!model->item(r, Col_Check)->data(Qt::UserRole).toBool())
            continue;
        anyChecked = true;
        // The cell text was made by statusText from the same translation key, so the comparison
        // holds in any language. Rows that are ticked but hidden by a filter are included too.
        if (model->item(r, Col_Status)->text() != tr("status_unload"))
            unloadPackages.append(model->item(r, Col_Rbcode)->text());
    }
    if (!anyChecked) {
        showTips(tr("select the package before it will be unloaded!"));
        return;
    }
    invalidCount = 0;
    showInvalidCount();
    setResultColor(false);
    if (unloadPackages.isEmpty()) {
        pm_result_info->setText(tr("the selected packages is unload,don't need to install!"));
        return;
    }
    setResultInfo(progressText(1, unloadPackages.size(), tr("    unloading...  "), unloadPackages.first()));
    enableButtons(false);
    pm_status_frame->show();
    pm_progress_bar->show();
    pm_progress_bar->setValue(0);
    ProcessManager::instance()->InvokeMethod(QStringLiteral("plugin.Packwell.unloadSelectedPackages"),
                                             QVariant(unloadPackages).toList(),
                                             replyCallback());
}

// Takes over an update the keeper started by itself: its codes become the batch, so the usual
// install results move the progress without any call from here.
void PackagesManagerWidget::onAutoForceUpdate(QString data)
{
    // "A&B&C" gives three codes. Splitting an empty text still gives one empty entry, so
    // parts.first() below has something to return.
    const QStringList parts = data.split(QLatin1Char('&'));
    qInfo() << "PackagesManagerWidget::onAutoForceUpdate" << parts;
    selectedPackages = parts;
    setResultColor(false);
    setResultInfo(progressText(1, parts.size(), tr("    downloading  "), parts.first()));
    enableButtons(false);
    pm_status_frame->show();
    pm_progress_bar->setValue(0);
    pm_progress_bar->show();
}

QList<int> PackagesManagerWidget::rowsOf(const QString& rbcode) const
{
    // A row is made once for a code, when it first arrives, and never removed.
    QList<int> rows;
    // 0 is a real row, so a missing code is marked by -1 and gives an empty list, which makes the
    // callers' loops do nothing.
    const int row = rowOfCode.value(rbcode, -1);
    if (row >= 0)
        rows << row;
    return rows;
}

// Changes the cell only, so a handler has to set the record's flags to match, or the next reload
// would show a different status.
void PackagesManagerWidget::setRowStatus(int row, PackageStatus status)
{
    QStandardItem* item = model->item(row, Col_Status);
    item->setText(statusText(status));
    item->setData(static_cast<int>(status), kStatusRole);
    item->setForeground(QBrush(packageStatusColor(status)));
}

void PackagesManagerWidget::setRowUpdateTimeNow(int row)
{
    model->item(row, Col_Update)->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm")));
}

// Places the name before the message, where progressText puts it last: "2/5", two spaces, the
// name, then the text.
QString PackagesManagerWidget::resultText(int k, int n, const QString& rbcode, const QString& text) const
{
    return QString::number(k) + QLatin1Char('/') + QString::number(n) + QStringLiteral("  ")
        + packageNames.value(rbcode) + text;
}

// Decides whether a result may touch the progress display. Handlers call it after correcting the
// record and the row, since those must be right for any package. It is more than a query: a hit
// restarts the silence watch, but only if the watch is running, so a late result cannot start it
// again after the buttons came back.
bool PackagesManagerWidget::inBatch(const QString& rbcode, bool unload)
{
    const QStringList& list = unload ? unloadPackages : selectedPackages;
    if (!list.contains(rbcode)) {
        // Another package's news (a batch the keeper runs alongside, a late answer): its row is
        // up to date, the batch on screen neither moves nor ends.
        qInfo() << "PackagesManagerWidget: a result outside the batch for" << rbcode;
        return false;
    }
    // The keeper is still at work: the silence bound starts again.
    if (batchTimer->isActive())
        batchTimer->start(batchSilenceMs());
    return true;
}

// Moves the bar to this package's share and either announces the next one or returns true at the
// last. The end is found by position, not by counting results, so it relies on results arriving in
// list order. inBatch must have accepted the code first; one that is not listed would give k = 0.
bool PackagesManagerWidget::advanceBatch(const QString& rbcode, bool unload)
{
    const QStringList& list = unload ? unloadPackages : selectedPackages;
    const int k = list.indexOf(rbcode) + 1;
    const int n = list.size();
    // The second of four packages gives 2 * 100.0 / 4 = 50.
    if (n > 0)
        pm_progress_bar->setValue(static_cast<int>(k * 100.0 / n));
    if (k == n)
        return true;
    setResultColor(false);
    // k counts from 1, so list.at(k) is already the next package: after the second of four, the
    // text says 3/4 and names the entry at index 2. It replaces the result the handler has just
    // shown.
    setResultInfo(progressText(k + 1, n, unload ? tr("   unloading  ") : tr("   downloading  "), list.at(k)));
    return false;
}

void PackagesManagerWidget::showWarning()
{
    if (warnPackages.isEmpty())
        return;
    // Cleared before the dialog opens, because its event loop may deliver further results and the
    // same warning would then be shown twice.
    warnPackages.clear();
    showTips(tr("package files will be install into the bin directory,that is dangerous! are you sure?"));
}

void PackagesManagerWidget::installPackageSuccess(QJsonObject data)
{
    const QString rbcode = data.value(QLatin1String("rbcode")).toString();
    // The flags are set to what a reload would report, so status() gives Newest, the same status
    // the row gets below.
    for (PackageRecord& record : packageList) {
        if (record.rbcode == rbcode) {
            record.isinstall = true;
            record.isnewer = true;
            record.updatenow = false;
        }
    }
    const QList<int> rows = rowsOf(rbcode);
    if (!rows.isEmpty()) {
        setRowStatus(rows.first(), PackageStatus_Newest);
        setRowUpdateTimeNow(rows.first());
    }
    countInstalled();
    if (!inBatch(rbcode, false))
        return;
    const QStringList& list = selectedPackages;
    const int k = list.indexOf(rbcode) + 1;
    setResultColor(false);
    setResultInfo(progressText(k, list.size(), tr("   download success  "), rbcode));
    // The selection is refreshed only after advanceBatch, which still needs the batch's own order.
    // The warning comes last because its dialog blocks.
    if (advanceBatch(rbcode, false)) {
        enableButtons(true);
        pm_status_frame->hide();
        refreshSelectedPackages();
        showWarning();
    }
}

void PackagesManagerWidget::installFailPackageInvalid(QString rbcode)
{
    qInfo() << "PackagesManagerWidget::installFailPackageInvalid" << "downloading: " << selectedPackages.size()
            << " rbcode: " << rbcode;
    // All three flags go false, so the package counts as not installed and the next install press
    // includes it again.
    for (PackageRecord& record : packageList) {
        if (record.rbcode == rbcode)
            record.isinstall = record.isnewer = record.updatenow = false;
    }
    for (int row : rowsOf(rbcode)) {
        setRowStatus(row, PackageStatus_Unload);
        setRowUpdateTimeNow(row);
    }
    countInstalled();
    if (!inBatch(rbcode, false))
        return;
    // Counted only for packages of this batch, because the number on screen was reset when the
    // batch began.
    ++invalidCount;
    showInvalidCount();
    const int k = selectedPackages.indexOf(rbcode) + 1;
    setResultColor(true);
    setResultInfo(resultText(k, selectedPackages.size(), rbcode, tr("  is invalid,install failed!")));
    // Unlike after a success, only the bar is hidden and the status frame stays, so the failure
    // can still be read.
    if (advanceBatch(rbcode, false)) {
        enableButtons(true);
        pm_progress_bar->hide();
        refreshSelectedPackages();
        showWarning();
    }
}

void PackagesManagerWidget::onInstallPackageNetError(QString rbcode)
{
    qInfo() << "PackagesManagerWidget::onInstallPackageNetError" << rbcode;
    // The failed download leaves an installed version in place, so isinstall is kept and decides
    // the row: NeedUpdate if it was installed, otherwise Unload.
    bool installed = false;
    for (PackageRecord& record : packageList) {
        if (record.rbcode == rbcode) {
            record.isnewer = record.updatenow = false;
            installed = record.isinstall;
        }
    }
    for (int row : rowsOf(rbcode))
        setRowStatus(row, installed ? PackageStatus_NeedUpdate : PackageStatus_Unload);
    countInstalled();
    if (!inBatch(rbcode, false))
        return;
    // The failure count on screen follows every failure.
    ++invalidCount;
    showInvalidCount();
    const int k = selectedPackages.indexOf(rbcode) + 1;
    setResultColor(true);
    setResultInfo(resultText(k, selectedPackages.size(), rbcode, tr("  storepath of the package is error!")));
    if (advanceBatch(rbcode, false)) {
        enableButtons(true);
        pm_progress_bar->hide();
        showWarning();
    }
}

void PackagesManagerWidget::onOccupiedWhenInstall(QString rbcode)
{
    qInfo() << "PackagesManagerWidget::onOccupiedWhenInstall" << rbcode;
    // Recorded as installed but outdated: the row shows NeedUpdate, and a new install press keeps
    // the package in its batch.
    for (PackageRecord& record : packageList) {
        if (record.rbcode == rbcode) {
            record.isinstall = true;
            record.isnewer = record.updatenow = false;
        }
    }
    for (int row : rowsOf(rbcode)) {
        setRowStatus(row, PackageStatus_NeedUpdate);
        setRowUpdateTimeNow(row);
    }
    countInstalled();
    if (!inBatch(rbcode, false))
        return;
    const int k = selectedPackages.indexOf(rbcode) + 1;
    setResultColor(true);
    setResultInfo(resultText(k, selectedPackages.size(), rbcode, tr("  is occupied when it is installing!")));
    if (advanceBatch(rbcode, false)) {
        enableButtons(true);
        refreshSelectedPackages();
        showWarning();
    }
}

void PackagesManagerWidget::skipExistPackageUpdate(QString rbcode)
{
    // Taken before the batch check for the sake of the log line, where a package outside the batch
    // shows index -1. Below the check it is at least 1.
    const int k = selectedPackages.indexOf(rbcode) + 1;
    qInfo() << "PackagesManagerWidget::skipExistPackageUpdate" << "index: " << k - 1 << " package: " << rbcode;
    for (PackageRecord& record : packageList) {
        if (record.rbcode == rbcode) {
            record.isinstall = record.isnewer = true;
            record.updatenow = false;
        }
    }
    // The update time is left as it was, since the package was skipped rather than installed.
    for (int row : rowsOf(rbcode))
        setRowStatus(row, PackageStatus_Newest);
    if (!inBatch(rbcode, false))
        return;
    setResultColor(false);
    setResultInfo(progressText(k, selectedPackages.size(), tr("   download success  "), rbcode));
    if (advanceBatch(rbcode, false)) {
        enableButtons(true);
        pm_progress_bar->hide();
        refreshSelectedPackages();
        showWarning();
    }
}

void PackagesManagerWidget::unloadPackageSuccess(QString rbcode)
{
    bool wasInstalled = false;
    for (PackageRecord& record : packageList) {
        if (record.rbcode == rbcode) {
            // Read before the next line clears the flag; afterwards there would be no telling
            // whether the package had been installed. The row's time changes only if it had.
            wasInstalled = wasInstalled || record.isinstall;
            record.isinstall = record.isnewer = record.updatenow = false;
            record.updatetime = static_cast<double>(QDateTime::currentSecsSinceEpoch());
        }
    }
    for (int row : rowsOf(rbcode)) {
        setRowStatus(row, PackageStatus_Unload);
        if (wasInstalled)
            setRowUpdateTimeNow(row);
    }
    countInstalled();
    if (!inBatch(rbcode, true))
        return;
    const int k = unloadPackages.indexOf(rbcode) + 1;
    setResultColor(false);
    setResultInfo(progressText(k, unloadPackages.size(), tr("   unload success  "), rbcode));
    // The selection is not rebuilt here: an unload batch has its own list and leaves
    // selectedPackages as it was.
    if (advanceBatch(rbcode, true)) {
        enableButtons(true);
        pm_status_frame->hide();
    }
}

void PackagesManagerWidget::unloadPackageFail(QString rbcode)
{
    const int k = unloadPackages.indexOf(rbcode) + 1;
    qInfo() << "PackagesManagerWidget::unloadPackageFail" << "index: " << k - 1 << " size: " << unloadPackages.size();
    // Only updatenow is cleared; isinstall and isnewer still describe the package, so the row
    // returns to the status it had before, such as Newest for an installed, current one.
    PackageStatus status = PackageStatus_Unload;
    for (PackageRecord& record : packageList) {
        if (record.rbcode == rbcode) {
            record.updatenow = false;
            status = record.status();
        }
    }
    for (int row : rowsOf(rbcode)) {
        setRowStatus(row, status);
        setRowUpdateTimeNow(row);
    }
    countInstalled();
    if (!inBatch(rbcode, true))
        return;
    setResultColor(true);
    setResultInfo(resultText(k, unloadPackages.size(), rbcode, tr("  file of package is ocuppied,unload failed!")));
    if (advanceBatch(rbcode, true))
        enableButtons(true); // the red result stays on screen
}

void PackagesManagerWidget::onOccupiedWhenUnload(QString rbcode)
{
    // Starts from Newest and changes to NeedUpdate if the record is installed with an update
    // pending. The update time stays, as nothing was removed.
    PackageStatus status = PackageStatus_Newest;
    for (PackageRecord& record : packageList) {
        if (record.rbcode == rbcode) {
            record.updatenow = false;
            if (record.isinstall && !record.isnewer)
                status = PackageStatus_NeedUpdate;
        }
    }
    for (int row : rowsOf(rbcode))
        setRowStatus(row, status);
    countInstalled();
    if (!inBatch(rbcode, true))
        return;
    const int k = unloadPackages.indexOf(rbcode) + 1;
    setResultColor(true);
    setResultInfo(QString::number(k) + QLatin1Char('/') + QString::number(unloadPackages.size()) + QLatin1Char(' ')
                  + packageNames.value(rbcode) + tr(" file is occupied! when it is unloading."));
    if (advanceBatch(rbcode, true))
        enableButtons(true); // the red result stays on screen
}

void PackagesManagerWidget::applyFilters(const QString& findText)
{
    // The boxes list the types and statuses in code order after "All", so an item is compared with
    // the very text a cell of that code shows: the two match in every language, translated or not.
    const int type = pm_type_combobox->currentIndex();
    const int status = pm_status_combobox->currentIndex();
    // Index 2 of the type box, for example, gives the text of PackageType_Config. Index 0 switches
    // the condition off.
    const QString typeWanted = type > 0 ? typeText(type) : QString();
    const QString statusWanted = status > 0 ? statusText(static_cast<PackageStatus>(status)) : QString();
    // Hiding every row first lets the second loop show a row only after it has passed all three
    // conditions.
    for (int row = 0; row < model->rowCount(); ++row)
        pm_tableview->setRowHidden(row, true);
    for (int row = 0; row < model->rowCount(); ++row) {
        if (type > 0 && model->item(row, Col_Type)->text() != typeWanted)
            continue;
        if (status > 0 && model->item(row, Col_Status)->text() != statusWanted)
            continue;
        // An empty search text is contained in any name, so it filters nothing; otherwise upper
        // and lower case must match.
        if (!model->item(row, Col_Name)->text().contains(findText))
            continue;
        pm_tableview->setRowHidden(row, false);
    }
    // The header box speaks for the visible rows, and those have just changed.
    updateSelectAllState();
}

void PackagesManagerWidget::TypeComboBoxCurrnetTextChanged(const QString&)
{
    applyFilters(pm_package_find->text());
}

void PackagesManagerWidget::StatusComboBoxCurrnetTextChanged(const QString&)
{
    applyFilters(pm_package_find->text());
}

void PackagesManagerWidget::FindEditChanged(const QString&)
{
    onFindPackage(pm_package_find->text());
}

void PackagesManagerWidget::onClickedSearchBtn()
{
    onFindPackage(pm_package_find->text());
}

void PackagesManagerWidget::onFindPackage(const QString& text)
{
    qInfo() << "PackagesManagerWidget::onFindPackage" << text;
    applyFilters(text);
}

void PackagesManagerWidget::updateSelectAllState()
{
    int visible = 0;
    int checked = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (pm_tableview->isRowHidden(row))
            continue;
        ++visible;
        checked += model->item(row, Col_Check)->data(Qt::UserRole).toBool() ? 1 : 0;
    }
    // The first condition keeps the box clear when the filters leave no row, where 0 == 0 would
    // otherwise tick it.
    emit clickedModelIndex(visible > 0 && checked == visible);
}

// Runs when the mouse enters a cell, which a view reports only while mouse tracking is on. Only
// the name column gets a tip, so a name cut off by the column width can be read in full.
void PackagesManagerWidget::showToolTip(const QModelIndex& model_index)
{
    if (!model_index.isValid()) {
        qInfo() << "Invalid index";
        return;
    }
    if (model_index.column() == Col_Name)
        QToolTip::showText(QCursor::pos(), Kv_UtilsHelper::PlainToolTip(model_index.data(Qt::DisplayRole).toString()));
}

void PackagesManagerWidget::keyPressEvent(QKeyEvent* event)
{
    qInfo() << "PackagesManagerWidget::keyPressEvent";
    if (event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Narrows what is shown by the name alone; rows hidden by the other filters stay hidden.
    const QString findText = pm_package_find->text();
    // Rows are only hidden here, not shown again; bringing them back takes applyFilters, which
    // starts from the whole table.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (!pm_tableview->isRowHidden(row) && !model->item(row, Col_Name)->text().contains(findText))
            pm_tableview->setRowHidden(row, true);
    }
}

void PackagesManagerWidget::onScreenScaleChanged(qreal dpi)
{
    // At 144 DPI the factor is 1.75: the check images get 37.8, the header and rows 50 pixels of
    // height (50.75 truncated), the row header a width of 52, and the two boxes 183 and 157.
    const double f = scaleFactor(dpi);
    emit resizePixmapSize(f * 24 * 0.9);
    tableHeader->setMinimumHeight(static_cast<int>(f * 29));
    QHeaderView* rows = pm_tableview->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(static_cast<int>(f * 29));
    rows->setFixedWidth(static_cast<int>(f * 30));
    pm_type_combobox->setFixedWidth(static_cast<int>(f * 105));
    pm_status_combobox->setFixedWidth(static_cast<int>(f * 90));
}

// Sets only the least width of the two boxes, where onScreenScaleChanged fixes it. The horizontal
// DPI alone counts: 120 gives the factor 1.25 and widths of 131 and 112.
void PackagesManagerWidget::onWindowScaleChanged(int xdpi, int)
{
    const double f = scaleFactor(xdpi);
    pm_type_combobox->setMinimumWidth(static_cast<int>(105 * f));
    pm_status_combobox->setMinimumWidth(static_cast<int>(90 * f));
}
