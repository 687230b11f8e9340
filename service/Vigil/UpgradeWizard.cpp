/*
 * Builds the four-page update window and spreads the data of a check over its pages.
 * UpgradeStrategy feeds it through onUpgradeData() or setInformation() and learns from
 * OnUpgradeWizardClosed that it may let the window go. The package lists hold bare pointers, so
 * the records must outlive their use here.
 */
#include "UpgradeWizard.h"

#include "BeforeWizardPage.h"
#include "ConclusionPage.h"
#include "DownloadPage.h"
#include "MainPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Qt's own texts (the wizard's buttons) in the system's language, installed once a process.
void installQtTranslation()
{
    static bool tried = false;
    if (tried)
        return;
    // Set before the attempt, so a failed load is not repeated for later wizards.
    tried = true;
    // Installing a translator does not transfer ownership; the application as parent keeps it
    // alive beyond this window.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QStringLiteral("qt_") + QLocale::system().name(), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

// The wizard's logo and watermark are this library's resources, linked in only when referred to.
static void initWizardImages() { Q_INIT_RESOURCE(vigil_images); }

UpgradeWizard::UpgradeWizard(QWidget* parent)
    : QWizard(parent), before(new BeforeWizardPage), mainP(new MainPage), downloadP(new DownloadPage),
      conclusion(new ConclusionPage)
{
    // Must precede setPixmap(), whose path lies in these resources. The helper stands outside the
    // unnamed namespace because Q_INIT_RESOURCE cannot be used inside one.
    initWizardImages();
    installQtTranslation();
    setWindowTitle(tr("Check Upgrade"));
    setPage(0, before);
    setPage(1, mainP);
    setPage(2, downloadP);
    setPage(3, conclusion);
    setStartId(0);
    setOptions(QWizard::NoBackButtonOnStartPage | QWizard::NoBackButtonOnLastPage | QWizard::NoCancelButton);
    setWizardStyle(QWizard::ModernStyle);
    setPixmap(QWizard::LogoPixmap, QPixmap(QStringLiteral(":/Resources/imgs/app_icons/icon_512x512@2x.png")));
    // CustomizeWindowHint drops the default decorations, so the title bar and the close button
    // have to be named.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    conclusion->setDownload(downloadP->download());
}

UpgradeWizard::~UpgradeWizard()
{
    qDebug() << "UpgradeWizard::~UpgradeWizard";
}

void UpgradeWizard::hideNextButton()
{
    // Tests that page 0 exists, not that it is the current one; the button is shared by all pages.
    if (page(0)) {
        if (QAbstractButton* next = button(QWizard::NextButton))
            next->hide();
    }
}

void UpgradeWizard::onUpgradeData(QList<UpgradeInfo*> list)
{
    packages = list;
    chosen = list.isEmpty() ? nullptr : list.first();
    int target = 0;
    // For 1205 and 1204, both incremental, chosen is 1205 and target 1205. A stand-alone package
    // becomes chosen and leaves target at 0; an empty list gives a null chosen.
    for (UpgradeInfo* info : qAsConst(packages)) {
        if (info->versionType == 1)
            chosen = info;
        else
            target = qMax(target, info->versionCode);
    }
    mainP->setData(packages, chosen);
    downloadP->setData(packages);
    before->setHasData(true);
    conclusion->setTargetVersion(target);
}

void UpgradeWizard::setInformation(QString text)
{
    before->setInformation(text);
}

// Overrides the default that would hide the dialog on Finish; from here the window goes away
// through closeEvent().
void UpgradeWizard::accept() {}

void UpgradeWizard::closeEvent(QCloseEvent* event)
{
    // The receiver only schedules the deletion, so the base class call below still has a live
    // object.
    emit OnUpgradeWizardClosed();
    QWizard::closeEvent(event);
}
