// Least body until the download pane lands.
#include "Kv_Widget_Download.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

Kv_Widget_Download::Kv_Widget_Download(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(350);
    auto* layout = new QVBoxLayout(this);
    pinButton = new QToolButton(this);
    pinButton->setObjectName("pin_btn_");
    layout->addWidget(pinButton, 0, Qt::AlignRight);
    layout->addWidget(new QLabel(tr("Downloads"), this));
    layout->addStretch();
    connect(pinButton, &QToolButton::clicked, this, &Kv_Widget_Download::pinOrCloseClicked);
    setPinMode(0);
}

Kv_Widget_Download::~Kv_Widget_Download() = default;

void Kv_Widget_Download::setPinMode(int mode)
{
    pinMode_ = mode;
    pinButton->setText(mode == 1 ? "x" : "pin");
    pinButton->setToolTip(mode == 1 ? tr("close download panel") : tr("pin download"));
}

bool Kv_Widget_Download::existDownloadItemWithDid(uint) const { return false; }
int Kv_Widget_Download::findFilterFilePath(const QString&) const { return 0; }
void Kv_Widget_Download::OnBeforeDownload(DownLoadItemInfo, CefRefPtr<CefBeforeDownloadCallback>) {}
bool Kv_Widget_Download::OnDownloadUpdating(DownLoadItemInfo, CefRefPtr<CefDownloadItemCallback>) { return false; }
