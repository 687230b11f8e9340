/*
 * Runs a forced upgrade in one window. onUpgradeData() works out the target version and starts the
 * first package; the downloader's signals then feed the widgets, and its finish signal leads
 * straight to setupEvent(). When an installer has started, OnKillProcess() marks the run finished
 * and closes the window. That flag decides in closeEvent() whether the forced-upgrade file
 * survives.
 */
#include "ForceUpgradeWizard.h"

#include "ForceUpgradeConfig.h"
#include "ui_ForceUpgradeWizard.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFile>

ForceUpgradeWizard::ForceUpgradeWizard(QWidget* parent) : QDialog(parent), ui(new Ui::ForceUpgradeWizard)
{
    ui->setupUi(this);
    setWindowTitle(tr("Upgrading..."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowStaysOnTopHint);
    connect(&downloader, &Download::OnDownloadProgressReturn, this, &ForceUpgradeWizard::OnDownloadProgress);
    connect(&downloader, &Download::OnDownloadFinishedReturn, this, &ForceUpgradeWizard::OnDownloadFinished);
    connect(&downloader, &Download::OnAppendInstallInfo, this, &ForceUpgradeWizard::appendInstallInfo);
    connect(&downloader, &Download::OnKillProcess, this, &ForceUpgradeWizard::OnKillProcess);
}

ForceUpgradeWizard::~ForceUpgradeWizard()
{
    qDebug() << "ForceUpgradeWizard::~ForceUpgradeWizard";
    downloader.deleteDownloadThread();
    delete ui;
}

void ForceUpgradeWizard::onUpgradeData(QList<UpgradeInfo*> list)
{
    if (list.isEmpty())
        return;
    finished = false;
    int target = 0;
    for (const UpgradeInfo* info : list) {
        // Records of versionType 1 are downloaded but do not count towards the target: codes 5 and
        // 7 beside a type 1 record with code 9 give 7. With type 1 records alone it stays 0.
        if (info->versionType != 1)
            target = qMax(target, info->versionCode);
    }
    downloader.setPackages(list);
    downloader.setTargetVersion(target);
    const QString line = downloader.startNext();
    if (!line.isEmpty()) {
        ui->label->setText(line);
        ui->textEdit->append(line);
    }
}

void ForceUpgradeWizard::OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    // An unknown total, 0 or negative, must not become the divisor; with 1 instead, the bar is
    // full from the first byte.
    const qint64 divisor = bytesTotal >= 2 ? bytesTotal : 1;
    const int percent = static_cast<int>(qMin<qint64>(bytesReceived * 100 / divisor, 100));
    if (bytesTotal >= 2)
        ui->progressLabel->setText(QStringLiteral("%1/%2(%3%)").arg(formatByteSize(bytesReceived), formatByteSize(bytesTotal)).arg(percent));
    else
        ui->progressLabel->setText(QStringLiteral("%1").arg(formatByteSize(bytesReceived)));
    ui->progressBar->setValue(percent);
}

void ForceUpgradeWizard::appendInstallInfo(const QString& text)
{
    ui->textEdit->append(text);
}

void ForceUpgradeWizard::OnDownloadFinished()
{
    // A start that fails is reported in the text box; the window then stays for the user.
    downloader.setupEvent();
}

void ForceUpgradeWizard::OnKillProcess()
{
    // The installer runs: the file stays until the next start, which finds the new build.
    finished = true;
    // close() runs closeEvent() before it returns, so finished has to be true by now or the file
    // would be removed.
    close();
}

// An empty override keeps a call of accept() from ending the dialog.
void ForceUpgradeWizard::accept() {}

void ForceUpgradeWizard::closeEvent(QCloseEvent* event)
{
    if (!finished)
        QFile::remove(forceUpgradeConfigPath());
    QDialog::closeEvent(event);
}
