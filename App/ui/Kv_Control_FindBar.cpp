/*
 * Relays what the user does in the embedded find bar as search signals and shows the counter that
 * comes back through setFindResult. The bar does no searching itself: each signal carries a search
 * text and the case setting read at that moment. Closing only hides the bar, so the typed text is
 * still there when it is shown again.
 */
#include "Kv_Control_FindBar.h"

#include "KvUiSupport.h"
#include "ui_Kv_Control_FindBar.h"

#include <QKeyEvent>

Kv_Control_FindBar::Kv_Control_FindBar(QWidget* parent) : QFrame(parent), ui(nullptr)
{
    KvUi::initResources();
    ui = new Ui::Kv_Control_FindBar;
    // setupUi connects the on_object_signal slots by their names, so renaming a widget or such a
    // slot breaks the connection without a compile error.
    ui->setupUi(this);
    ui->btnUp->setEnabled(!ui->lineEdit->text().isEmpty());
    ui->btnDown->setEnabled(!ui->lineEdit->text().isEmpty());
}

Kv_Control_FindBar::~Kv_Control_FindBar() { delete ui; }

bool Kv_Control_FindBar::matchCase() const { return ui->checkBox->isChecked(); }

void Kv_Control_FindBar::setFindResult(int total, int current)
{
    // The total comes first in the call but last on screen.
    ui->label->setText(QStringLiteral("%1/%2").arg(current).arg(total));
}

QString Kv_Control_FindBar::resultText() const { return ui->label->text(); }
QString Kv_Control_FindBar::text() const { return ui->lineEdit->text(); }

void Kv_Control_FindBar::on_btnClose_clicked()
{
    hide();
    ui->label->clear();
    // An empty search text ends the search in the page.
    emit signalSearch(QString(), matchCase());
}

void Kv_Control_FindBar::on_lineEdit_textEdited(const QString& text)
{
    if (ui->lineEdit->text().isEmpty())
        ui->label->clear();
    emit signalSearch(text, matchCase());
}

void Kv_Control_FindBar::on_btnUp_clicked() { emit signalUp(ui->lineEdit->text(), matchCase()); }
void Kv_Control_FindBar::on_btnDown_clicked() { emit signaleDown(ui->lineEdit->text(), matchCase()); }

void Kv_Control_FindBar::on_lineEdit_textChanged(const QString& text)
{
    ui->btnUp->setEnabled(!text.isEmpty());
    ui->btnDown->setEnabled(!text.isEmpty());
}

void Kv_Control_FindBar::on_lineEdit_returnPressed() { emit signaleDown(ui->lineEdit->text(), matchCase()); }

void Kv_Control_FindBar::on_checkBox_toggled(bool) { emit signalSearch(ui->lineEdit->text(), matchCase()); }

void Kv_Control_FindBar::mousePressEvent(QMouseEvent*) {}
void Kv_Control_FindBar::mouseReleaseEvent(QMouseEvent*) {}
void Kv_Control_FindBar::mouseMoveEvent(QMouseEvent*) {}

void Kv_Control_FindBar::keyPressEvent(QKeyEvent* event)
{
    // Escape counts only without modifiers. Other keys that reach the bar stop here, because the
    // event is not passed on.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        on_btnClose_clicked();
}

void Kv_Control_FindBar::showEvent(QShowEvent* event)
{
    ui->lineEdit->setFocus();
    QFrame::showEvent(event);
}
