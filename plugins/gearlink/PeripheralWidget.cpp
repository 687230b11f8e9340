/*
 * Connects the management window's controls to the table model, the configuration and the download
 * progress. The install and remove buttons collect the checked devices' records from the model and
 * pass them on as signals, so the work itself happens in whoever is connected. Progress comes back
 * through the three OnDownload methods, which write to the bar and the status label. The progress
 * frame is hidden on every show, appears when a job is started and goes away again through
 * hideProgressLater.
 */
#include "PeripheralWidget.h"

#include "CheckBoxDelegate.h"
#include "ComboBoxDelegate.h"
#include "Config.h"
#include "PeripheralModel.h"
#include "PeripheralTableModel.h"
#include "ui_PeripheralWidget.h"

#include <QHeaderView>
#include <QTimer>

// The window's images are this library's resources, linked in only when referred to.
static void initPeripheralImages() { Q_INIT_RESOURCE(gearlink); }

PeripheralWidget::PeripheralWidget() : QDialog(nullptr), ui(new Ui::PeripheralWidget)
{
    // Runs first, so that resource paths already resolve when the form is set up and the icon is
    // loaded.
    initPeripheralImages();
    ui->setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowStaysOnTopHint);
    setWindowState(Qt::WindowActive);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/imgs/app_icons/icon_64x64.png")));
    m_model = new PeripheralTableModel(ui->tableView);
    ui->tableView->setModel(m_model);
    ui->processFrame->hide();

    ui->checkBox_update->setChecked(Config::getAutoUpdatePeripheral());
    // Any value other than 0 hides the box; its state is still kept in step with the
    // configuration.
    if (Config::getAppModePeripheralShowUpdate() != 0)
        ui->checkBox_update->hide();
    connect(ui->installSelectedButton, &QPushButton::clicked, this, &PeripheralWidget::OnInstallButtonClicked);
    connect(ui->removeButton, &QPushButton::clicked, this, &PeripheralWidget::OnRemoveButtonClicked);
    connect(ui->checkBox, &QCheckBox::clicked, this, &PeripheralWidget::OnCheckBoxClicked);
    // clicked comes from the user only, not from setChecked, so loadSystemSettings can update the
    // box without writing the setting back.
    connect(ui->checkBox_update, &QCheckBox::clicked, this, [](bool checked) { Config::setAutoUpdatePeripheral(checked); });
    connect(Config::instance(), &Config::systemSettingsChanged, this, &PeripheralWidget::loadSystemSettings);

    // A view does not take ownership of its delegates, so the view is passed as their parent to
    // have them deleted with it.
    ui->tableView->setItemDelegateForColumn(4, new ComboBoxDelegate(ui->tableView));
    ui->tableView->setItemDelegateForColumn(0, new CheckBoxDelegate(ui->tableView));
    QTableView* view = ui->tableView;
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setShowGrid(true);
    view->setFrameShape(QFrame::NoFrame);
    view->verticalHeader()->setVisible(true);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    view->setColumnWidth(0, 60);
    view->setColumnWidth(2, 100);
    view->setColumnWidth(3, 100);

    m_progress = new DownloadProgress;
    m_progress->setDelegate(this);
}

PeripheralWidget::~PeripheralWidget()
{
    // Goes before ui, because the delegate methods it was given this window for write to widgets
    // reached through ui.
    delete m_progress;
    delete ui;
}

// Records without a type name are left out of the table. An empty list, or one with no named type,
// leaves the table empty.
void PeripheralWidget::setPeripheralList(const QList<PeripheralModel*>& list)
{
    QList<PeripheralModel*> shown;
    for (PeripheralModel* device : list) {
        if (!device->peripheralTypeName().isEmpty())
            shown.append(device);
    }
    m_model->setPeripheralList(shown);
}

QPushButton* PeripheralWidget::installButton() const { return ui->installSelectedButton; }
QPushButton* PeripheralWidget::removeButton() const { return ui->removeButton; }
QLabel* PeripheralWidget::infoLabel() const { return ui->infoLabel; }
QProgressBar* PeripheralWidget::progressBar() const { return ui->progressBar; }

void PeripheralWidget::hideProgressLater(int ms)
{
    // Passing this as context cancels the call if the window is destroyed before the time is up.
    QTimer::singleShot(ms, this, [this] { ui->processFrame->hide(); });
}

void PeripheralWidget::showEvent(QShowEvent* event)
{
    ui->processFrame->hide();
    QDialog::showEvent(event);
}

// The list is read before the signal goes out and may be empty when nothing is checked; the signal
// is sent all the same.
void PeripheralWidget::OnInstallButtonClicked()
{
    const QList<PeripheralModel*> list = m_model->getSelectItems();
    setFixedHeight(408);
    ui->processFrame->show();
    emit installAll(list);
}

void PeripheralWidget::OnRemoveButtonClicked()
{
    const QList<PeripheralModel*> list = m_model->getSelectItems();
    setFixedHeight(408);
    ui->processFrame->show();
    // Disabled before the signal, so no installation can be started from this button during the
    // removal. Nothing in this class enables it again; outside code reaches it through
    // installButton().
    ui->installSelectedButton->setEnabled(false);
    emit uninstall(list);
}

void PeripheralWidget::OnCheckBoxClicked()
{
    m_model->setAllChecked(ui->checkBox->isChecked());
}

void PeripheralWidget::loadSystemSettings()
{
    ui->checkBox_update->setChecked(Config::getAutoUpdatePeripheral());
}

void PeripheralWidget::OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    // Qt reports an unknown size as -1. Any total below 1 becomes 1 to avoid dividing by zero. For
    // a known size, 512 of 2048 bytes gives 25.
    const qint64 total = bytesTotal <= 0 ? 1 : bytesTotal;
    ui->progressBar->setValue(static_cast<int>(bytesReceived * 100 / total));
}

void PeripheralWidget::OnDownloadFinished(const QString& filePath, bool succeeded)
{
    // After a failure the bar stays where it was.
    Q_UNUSED(filePath);
    if (succeeded)
        ui->progressBar->setValue(100);
}

void PeripheralWidget::OnDownloadStatus(const QString& status)
{
    ui->infoLabel->setText(status);
}
