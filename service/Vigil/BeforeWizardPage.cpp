/*
 * Builds the wizard page that shows the last check's time while a new answer is awaited. The
 * constructor fills the title, time and check box, and the box writes each later change straight
 * to VigilSettings. The page starts with no successor: setHasData(true) names page 1 as the next
 * one and moves the wizard there, while setInformation keeps the wizard here and puts a text where
 * the time stood.
 */
#include "BeforeWizardPage.h"

#include "Application.h"
#include "VigilClock.h"
#include "VigilRoundProgress.h"
#include "VigilSettings.h"
#include "paths.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWizard>

BeforeWizardPage::BeforeWizardPage(QWidget* parent)
    : QWizardPage(parent), layout(new QVBoxLayout(this)), labelWidget(new QLabel(this)),
      progress(new VigilRoundProgress(this)), check(new QCheckBox(this))
{
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    labelWidget->setObjectName(QStringLiteral("label"));
    labelWidget->setFixedHeight(30);
    progress->setFixedSize(40, 40);
    check->setObjectName(QStringLiteral("checkBox"));
    check->setText(QObject::tr("Check for updates when Application starts"));
    layout->addWidget(labelWidget);
    layout->addWidget(progress);
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout->addWidget(check);
    // The stored choice is loaded before stateChanged is connected, so filling in the box does not
    // write the setting back.
    refresh();
    connect(check, &QCheckBox::stateChanged, this, &BeforeWizardPage::onStateChanged);
}

BeforeWizardPage::~BeforeWizardPage()
{
    qDebug() << "BeforeWizardPage::~BeforeWizardPage";
}

// Seconds since the epoch become local time: a check at 09:05 on the local date of now gives
// "Today 09:05", one on another day its full date. An empty or non-numeric value leaves the text
// after the colon blank.
QString BeforeWizardPage::lastCheckText(const QString& lastCheckTime, const QDateTime& now)
{
    QString when;
    bool ok = false;
    const qint64 secs = lastCheckTime.toLongLong(&ok);
    if (!lastCheckTime.isEmpty() && ok) {
        const QDateTime time = QDateTime::fromSecsSinceEpoch(secs).toLocalTime();
        if (time.isValid()) {
            if (time.date() == now.toLocalTime().date())
                when = QStringLiteral("%1 %2").arg(QObject::tr("Today"), time.toString(QStringLiteral("hh:mm")));
            else
                when = time.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        }
    }
    return QStringLiteral("%1: %2").arg(QObject::tr("Last Checked Time"), when);
}

void BeforeWizardPage::refresh()
{
    const QString first = VigilSettings::instance()->firstCheck();
    // Empty, "0" and text that is no number all leave the box clear.
    check->setChecked(!first.isEmpty() && first.toInt() != 0);
    setTitle(QStringLiteral("%1%2%3:%4 (build %5)")
                 .arg(QObject::tr("Your"), Application::GetFileDescription(), QObject::tr("current version"),
                      Application::GetFileVersion())
                 .arg(GetIncrementalVersion()));
    labelWidget->setText(lastCheckText(VigilSettings::instance()->lastCheckTime(), VigilClock::now()));
}

void BeforeWizardPage::onStateChanged(int state)
{
    VigilSettings::instance()->setFirstCheck(state == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0"));
}

void BeforeWizardPage::setHasData(bool hasData)
{
    // nextId() answers with this value, so it has to be set before next() asks where to go.
    nextPage = hasData ? 1 : -1;
    if (hasData && wizard())
        wizard()->next();
}

void BeforeWizardPage::setInformation(const QString& text)
{
    labelWidget->setText(text);
    progress->hide();
}

// May run again when the page is entered anew; the unique connection keeps Finish from closing the
// wizard twice.
void BeforeWizardPage::initializePage()
{
    if (QWizard* w = wizard()) {
        if (QAbstractButton* finish = w->button(QWizard::FinishButton))
            connect(finish, &QAbstractButton::clicked, w, &QWidget::close, Qt::UniqueConnection);
    }
}

void BeforeWizardPage::showEvent(QShowEvent* event)
{
    QWizardPage::showEvent(event);
    if (wizard()) {
        // The user gets no Next button here, since setHasData moves the wizard on by itself.
        if (QAbstractButton* next = wizard()->button(QWizard::NextButton))
            next->hide();
    }
}
