/*
 * Shows a Download at work on a wizard page. Entering the page starts the first package, and from
 * then on the downloader's signals drive everything: progress goes to the label and bar,
 * information lines go to the text box, and the end of the last package turns on the flag
 * isComplete() reports. The packages have to be set before the page is entered.
 */
#include "DownloadPage.h"

#include "ui_DownloadPage.h"

#include <QWizard>

DownloadPage::DownloadPage(QWidget* parent) : QWizardPage(parent), ui(new Ui::DownloadPage)
{
    ui->setupUi(this);
    connect(&downloader, &Download::OnDownloadProgressReturn, this, &DownloadPage::OnDownloadProgress);
    connect(&downloader, &Download::OnDownloadFinishedReturn, this, &DownloadPage::OnDownloadFinished);
    connect(&downloader, &Download::OnAppendInstallInfo, this, &DownloadPage::appendInstallInfo);
}

DownloadPage::~DownloadPage()
{
    // Runs before ui is deleted because the connected slots write to its widgets; downloader
    // itself is a member and is destroyed only after this body.
    downloader.deleteDownloadThread();
    delete ui;
}

QLabel* DownloadPage::label() const { return ui->label; }
QLabel* DownloadPage::progressLabel() const { return ui->progressLabel; }
QProgressBar* DownloadPage::progressBar() const { return ui->progressBar; }
QTextEdit* DownloadPage::textEdit() const { return ui->textEdit; }

void DownloadPage::setData(const QList<UpgradeInfo*>& list)
{
    downloader.setPackages(list);
}

void DownloadPage::initializePage()
{
    // Back can then no longer lead to page 1 once downloading has begun.
    if (wizard() && wizard()->page(1))
        wizard()->removePage(1);
    const QString line = downloader.startNext();
    if (!line.isEmpty()) {
        ui->label->setText(line);
        ui->textEdit->append(line);
    }
}

void DownloadPage::OnDownloadFinished()
{
    // Set before the signal, since QWizard calls isComplete() again in response.
    complete = true;
    emit completeChanged();
}

void DownloadPage::OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    int percent = 0;
    if (bytesTotal > 0) {
        // With 1536 of 4096 bytes this gives 153600 / 4096 = 37; the cap holds the bar at 100 if
        // more arrives than was announced.
        percent = static_cast<int>(qMin<qint64>(bytesReceived * 100 / bytesTotal, 100));
        if (bytesTotal >= 2)
            ui->progressLabel->setText(QStringLiteral("%1/%2(%3%)")
                                           .arg(formatByteSize(bytesReceived), formatByteSize(bytesTotal))
                                           .arg(percent));
        else
            ui->progressLabel->setText(QStringLiteral("%1").arg(formatByteSize(bytesReceived)));
    } else {
        // Without a known total the bar is empty at 0 bytes and full from the first byte on.
        percent = static_cast<int>(qMin<qint64>(bytesReceived * 100, 100));
        ui->progressLabel->setText(QStringLiteral("%1").arg(formatByteSize(bytesReceived)));
    }
    ui->progressBar->setValue(percent);
}

void DownloadPage::OnDownloadStatus(const QString& text)
{
    appendInstallInfo(text);
}

void DownloadPage::appendInstallInfo(const QString& text)
{
    ui->textEdit->append(text);
}
