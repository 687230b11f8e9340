/*
 * Edits a list of origins as plain text and keeps it through Config. loadOrigins fills the box and
 * wires the button; onSaveClicked splits the text, stores it and offers a restart if the list
 * changed. The restart runs through restartHook, one static function shared by every instance.
 */
#include "InsecureOriginsTreatedAsSecure.h"
#include "ui_InsecureOriginsTreatedAsSecure.h"

#include "Config.h"
#include "ZNApplication.h"

#include <QDebug>
#include <QMessageBox>
#include <QPushButton>

std::function<void()> InsecureOriginsTreatedAsSecure::restartHook = [] {
    if (ZNApplication *app = ZNApplication::instance())
        app->restartApplication();
    else
        qWarning() << "InsecureOriginsTreatedAsSecure: no application object to restart";
};

InsecureOriginsTreatedAsSecure::InsecureOriginsTreatedAsSecure(QWidget *parent)
    : QWidget(parent), ui(new Ui::InsecureOriginsTreatedAsSecure)
{
    ui->setupUi(this);
    loadOrigins();
}

InsecureOriginsTreatedAsSecure::~InsecureOriginsTreatedAsSecure()
{
    delete ui;
}

void InsecureOriginsTreatedAsSecure::loadOrigins()
{
    ui->labelDescripe->setWordWrap(true);
    ui->labelDescripe->adjustSize();
    ui->textEdit->setMinimumHeight(120);
    ui->textEdit->clear();
    const QStringList origins = Config::getTreatInsecureOriginAsSecureList();
    if (!origins.isEmpty())
        ui->textEdit->setPlainText(origins.join(QLatin1Char('\n')));
    // loadOrigins can be called again; without the unique connection one click would then save
    // more than once.
    connect(ui->pushButton, &QPushButton::clicked, this, &InsecureOriginsTreatedAsSecure::onSaveClicked,
            Qt::UniqueConnection);
}

QStringList InsecureOriginsTreatedAsSecure::originsOfText(const QString &text)
{
    // "a\n\nb" gives a and b; an empty text gives an empty list.
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void InsecureOriginsTreatedAsSecure::onSaveClicked()
{
    // An emptied box is a wish to clear the list: it stores the empty list like any other.
    const QStringList origins = originsOfText(ui->textEdit->toPlainText());
    // Must be read before the new list is stored, or the comparison would find no change. Order
    // counts: two swapped lines are a change.
    const QStringList old = Config::getTreatInsecureOriginAsSecureList();
    Config::setTreatInsecureOriginAsSecureList(origins);
    if (origins == old)
        return;

    QMessageBox box(QMessageBox::Information, tr("Restart"),
                    tr("The setting takes effect only after the browser is restarted. Restart the browser immediately?"),
                    QMessageBox::NoButton, this);
    QPushButton *ok = box.addButton(tr("OK"), QMessageBox::AcceptRole);
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.exec();
    // Calling an empty std::function throws, so an unset hook is skipped.
    if (box.clickedButton() == ok && restartHook)
        restartHook();
}
