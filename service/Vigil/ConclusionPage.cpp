/*
 * Shows the wizard's closing text and starts the installation as soon as the page is entered.
 * initializePage connects the Download's signals and then calls its setupEvent; when that reports
 * a started installer, OnKillProcess closes the wizard and sends the application the quit event.
 */
#include "ConclusionPage.h"

#include "Download.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QThread>
#include <QVBoxLayout>
#include <QWizard>

// The wizard's images are this library's resources, linked in only when referred to.
static void initWizardImages() { Q_INIT_RESOURCE(vigil_images); }

ConclusionPage::ConclusionPage(QWidget* parent) : QWizardPage(parent), labelWidget(new QLabel(this))
{
    // Has to come before the pixmap is loaded, which is looked up among these resources.
    initWizardImages();
    setTitle(tr("Conclusion"));
    setPixmap(QWizard::WatermarkPixmap, QPixmap(QStringLiteral(":/images/watermark2.png")));
    labelWidget->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(labelWidget);
}

void ConclusionPage::initializePage()
{
    QWizard* w = wizard();
    if (w) {
        // Button texts mark their shortcut key with "&", so "&Finish" is shown as "Finish".
        const QString finish = w->buttonText(QWizard::FinishButton).remove(QLatin1Char('&'));
        labelWidget->setText(tr("Click %1 to done.").arg(finish));
        if (QAbstractButton* button = w->button(QWizard::FinishButton))
            connect(button, &QAbstractButton::clicked, w, &QWidget::close, Qt::UniqueConnection);
    }
    if (!downloader)
        return;
    // setupEvent() emits these signals while it runs, so both connections must exist before it is
    // called.
    connect(downloader, &Download::OnKillProcess, this, &ConclusionPage::OnKillProcess, Qt::UniqueConnection);
    // A start that fails is told here; the browser keeps running.
    connect(downloader, &Download::OnAppendInstallInfo, labelWidget, &QLabel::setText, Qt::UniqueConnection);
    downloader->setTargetVersion(targetVersion);
    downloader->setupEvent();
}

void ConclusionPage::OnKillProcess()
{
    if (wizard())
        wizard()->close();
    QThread::msleep(50);
    // sendEvent() delivers before it returns and takes no ownership, so the event can live on the
    // stack.
    QEvent quit(static_cast<QEvent::Type>(kQuitEventType));
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
}
