/*
 * Introduces the update: builds its widgets in code, then fills them from the settings, the
 * running version and the package list. refresh() does the filling, once at construction with no
 * packages and again after each setData(). User input goes straight to the settings: the check box
 * stores whether to look for updates at start, and the skip button stores the chosen version and
 * closes the wizard.
 */
#include "MainPage.h"

#include "Application.h"
#include "VigilSettings.h"
#include "paths.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWizard>

MainPage::MainPage(QWidget* parent)
    : QWizardPage(parent), labelWidget(new QLabel(this)), notes(new QTextEdit(this)), check(new QCheckBox(this)),
      hiddenCheck(new QCheckBox(this)), skip(new QPushButton(this))
{
    setTitle(tr("Introduction"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    labelWidget->setObjectName(QStringLiteral("label"));
    labelWidget->setFixedHeight(30);
    notes->setObjectName(QStringLiteral("textEdit"));
    notes->setFixedHeight(100);
    notes->setReadOnly(true);
    check->setObjectName(QStringLiteral("checkBox"));
    check->setText(QObject::tr("Check for updates when Application starts"));
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    hiddenCheck->setChecked(true);
    hiddenCheck->setEnabled(false);
    // A hidden widget takes no room in a layout, so the skip button starts at the row's left edge.
    hiddenCheck->hide();
    skip->setText(QObject::tr("Skip this update"));
    skip->setFixedSize(200, 40);
    row->addWidget(hiddenCheck);
    row->addWidget(skip);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(labelWidget);
    layout->addWidget(notes);
    layout->addWidget(check);
    layout->addLayout(row);
    refresh();
    connect(check, &QCheckBox::stateChanged, this, &MainPage::onStateChanged);
    connect(skip, &QPushButton::clicked, this, &MainPage::OnSkipButtonClicked);
}

// Only the pointers are kept. The records must outlive their use here, since the skip button reads
// chosen long after this call.
void MainPage::setData(const QList<UpgradeInfo*>& list, UpgradeInfo* chosen)
{
    packages = list;
    chosenPackage = chosen;
    refresh();
}

void MainPage::refresh()
{
    const QString first = VigilSettings::instance()->firstCheck();
    // Without the blocker setChecked() would reach onStateChanged() and write to the settings what
    // was only meant to be shown; a stored "2", for instance, would become "1".
    const QSignalBlocker blocker(check);
    // An empty value, "0" and text that is no number all leave the box unchecked, because toInt()
    // returns 0 on failure.
    check->setChecked(!first.isEmpty() && first.toInt() != 0);
    const QString product = Application::GetProductCHName();
    labelWidget->setText(QStringLiteral("%1 %2 %3 (build %4)")
                             .arg(product, QObject::tr("Current Version:"), Application::GetFileVersion())
                             .arg(GetIncrementalVersion()));
    QString text;
    for (const UpgradeInfo* info : qAsConst(packages)) {
        text += QStringLiteral("%1 %2 %3\n").arg(product, info->versionName, QObject::tr("Update"));
        text += info->title + QLatin1Char('\n');
        text += info->newFeature + QStringLiteral("\n\n\n");
    }
    // Set as plain text, so markup in a title or feature list is shown literally instead of being
    // rendered.
    notes->setPlainText(text);
}

void MainPage::initializePage()
{
    // Back never returns to the waiting page.
    if (wizard() && wizard()->page(0))
        wizard()->removePage(0);
}

void MainPage::OnSkipButtonClicked()
{
    // With no chosen package the wizard closes and the stored skip version stays unchanged.
    if (chosenPackage)
        VigilSettings::instance()->setSkipVersion(QString::number(chosenPackage->versionCode));
    if (wizard())
        wizard()->close();
}

void MainPage::onStateChanged(int state)
{
    VigilSettings::instance()->setFirstCheck(state == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0"));
}
