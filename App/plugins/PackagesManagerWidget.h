#pragma once

// The resource-package window: asks the package keeper (the helper service's "Packwell" plugin) for
// its package list, shows one row per package with its status, and follows the keeper's
// notifications. Created once by the main window and kept until the application quits; main thread.

#include "CallbackEvent.h"
#include "PackageRecord.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QVariantList>
#include <QWidget>

class CheckBoxDelegate;
class ItemDelegate;
class TableViewHeader;
class QComboBox;
class QFrame;
class QLabel;
class QKeyEvent;
class QLineEdit;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QTimer;

namespace Ui {
class PackagesManagerWidget;
}

class PackagesManagerWidget : public QWidget {
    Q_OBJECT
public:
    explicit PackagesManagerWidget(QWidget* parent = nullptr);
    ~PackagesManagerWidget() override;

    void startRequestPackageInfo();
    void OnCallbackEvent(const CallbackEvent& event);
    void setResultInfo(const QString& text);

    QStandardItemModel* packageModel() const { return model; }
    const QList<PackageRecord>& packages() const { return packageList; }
    QTableView* tableView() const { return pm_tableview; }
    TableViewHeader* header() const { return tableHeader; }
    CheckBoxDelegate* checkDelegate() const { return checkBoxDelegate; }
    QComboBox* typeFilter() const { return pm_type_combobox; }
    QComboBox* statusFilter() const { return pm_status_combobox; }
    QLineEdit* findEdit() const { return pm_package_find; }
    QPushButton* searchButton() const { return pm_search; }
    QLabel* resultLabel() const { return pm_result_info; }
    QLabel* allLabel() const { return pm_all; }
    QLabel* installedLabel() const { return pm_installed; }
    QPushButton* updateButton() const { return pm_update_package; }
    QPushButton* unloadButton() const { return pm_unload_package; }
    bool isLoading() const;
    QLabel* invalidLabel() const { return pm_package_invalid; }
    QLabel* selectedLabel() const { return pm_selected; }
    QFrame* statusFrame() const { return pm_status_frame; }
    QProgressBar* progressBar() const { return pm_progress_bar; }
    const QStringList& batch() const { return selectedPackages; }
    int failedCount() const { return invalidCount; }
    void refreshSelectedPackages();

    // Test hook: the retry interval and the longest wait of the first load (4000 and 6000 ms).
    static void setRequestIntervalsForTest(int retryMs, int limitMs);
    // Test hook: how long a running batch may go without a result before it ends red; a negative
    // value restores the browser's time-out setting (seconds).
    static void setBatchSilenceForTest(int ms);

signals:
    void clickedModelIndex(bool select_all_);
    void resizePixmapSize(double size);

public slots:
    void RequestPackageInfo();
    void ReceiveMessageFromPackageManger(QString funcName, QVariantList response);
    void loadConfigInfoSuccess(QJsonObject all_package_obj);
    void loadConfigInfoNew(QJsonObject all_package_obj);
    void loadConfigInfoFail();
    void onLoadConfigNetError();
    void onSelectPackage(int row, bool checked);
    void OnHeadCheckBoxToggled(bool isChecked);
    void InstallButtonClicked(bool checked = false);
    void UnloadButtonClicked(bool checked = false);
    void onAutoForceUpdate(QString data);
    void installPackageSuccess(QJsonObject data);
    void installFailPackageInvalid(QString rbcode);
    void onInstallPackageNetError(QString rbcode);
    void onOccupiedWhenInstall(QString rbcode);
    void skipExistPackageUpdate(QString rbcode);
    void unloadPackageSuccess(QString rbcode);
    void unloadPackageFail(QString rbcode);
    void onOccupiedWhenUnload(QString rbcode);
    void TypeComboBoxCurrnetTextChanged(const QString& text);
    void StatusComboBoxCurrnetTextChanged(const QString& text);
    void FindEditChanged(const QString& text);
    void onClickedSearchBtn();
    void onFindPackage(const QString& text);
    void updateSelectAllState();
    void showToolTip(const QModelIndex& model_index);
    void onScreenScaleChanged(qreal dpi);
    void onWindowScaleChanged(int xdpi, int ydpi);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildForm();
    CallbackFunc replyCallback();
    // Reads a configuration into packageList and the rows; the updatenow codes go to immediateUpdate.
    void readConfig(const QJsonObject& data, QStringList* immediateUpdate);
    void updatePackageTable();
    void setStatusCells(int row, const PackageRecord& record);
    void countInstalled();
    void setResultColor(bool red);
    void enableButtons(bool enabled);
    QString progressText(int k, int n, const QString& action, const QString& rbcode) const;
    QString resultText(int k, int n, const QString& rbcode, const QString& text) const;
    // Rows whose rbcode column holds the code.
    QList<int> rowsOf(const QString& rbcode) const;
    void setRowStatus(int row, PackageStatus status);
    void setRowUpdateTimeNow(int row);
    // Moves an install (unload == false) or unload batch on after the package's result; returns true
    // when the batch ended.
    bool advanceBatch(const QString& rbcode, bool unload);
    // Whether the package is in the running install (unload == false) or unload batch; a result for
    // it also restarts the silence bound.
    bool inBatch(const QString& rbcode, bool unload);
    static int batchSilenceMs();
    void onBatchSilent();
    void showInvalidCount();
    void showWarning();
    void showTips(const QString& text);
    // Hides every row, then shows those that match the three filter inputs.
    void applyFilters(const QString& findText);

    Ui::PackagesManagerWidget* ui = nullptr;
    QStandardItemModel* model = nullptr;
    ItemDelegate* itemDelegate = nullptr;
    CheckBoxDelegate* checkBoxDelegate = nullptr;
    TableViewHeader* tableHeader = nullptr;
    QList<PackageRecord> packageList;
    QMap<QString, QString> packageNames;
    QHash<QString, int> rowOfCode; // the row of each rbcode
    QHash<QString, int> recordOfCode; // the first record of each rbcode in packageList
    QStringList selectedPackages;
    int supportNum = 0;
    QStringList warnPackages;
    QStringList unloadPackages;
    int invalidCount = 0;

    QTimer* requestTimer = nullptr;
    QElapsedTimer requestClock;
    bool loadFailureShown = false; // code 2 or 9 is on screen
    QTimer* batchTimer = nullptr; // runs while a batch waits for the keeper's next result

    QComboBox* pm_type_combobox = nullptr;
    QComboBox* pm_status_combobox = nullptr;
    QLineEdit* pm_package_find = nullptr;
    QPushButton* pm_search = nullptr;
    QTableView* pm_tableview = nullptr;
    QLabel* pm_selected = nullptr;
    QLabel* pm_package_invalid = nullptr;
    QLabel* pm_installed = nullptr;
    QLabel* pm_all = nullptr;
    QPushButton* pm_update_package = nullptr;
    QPushButton* pm_unload_package = nullptr;
    QFrame* pm_status_frame = nullptr;
    QLabel* pm_result_info = nullptr;
    QProgressBar* pm_progress_bar = nullptr;
};
