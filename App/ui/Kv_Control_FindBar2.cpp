/*
 * Drives a separate find window: edits, Enter and the buttons become search signals, and
 * setFindResult writes and reveals the counter. The window does no searching itself and learns the
 * outcome only through that setter. Closing ends the search before it hides the window, and
 * because the same window is shown again later, each show takes the keyboard focus anew.
 */
#include "Kv_Control_FindBar2.h"

#include "KvUiSupport.h"
#include "ui_Kv_Control_FindBar2.h"

#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>

namespace {
// The card's height in logical pixels; the window system scales it on high-density screens.
const int kCardHeight = 46;
}

Kv_Control_FindBar2::Kv_Control_FindBar2(QWidget* parent) : QDialog(parent), ui(nullptr)
{
    KvUi::initResources();
    ui = new Ui::Kv_Control_FindBar2;
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    ui->frameShadow->setMinimumHeight(kCardHeight);
    // The shadow needs see-through pixels around the card. Where these are not available no shadow
    // is made, and the layout margins drop to zero as well.
    if (KvUi::translucencyAvailable()) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* shadow = new QGraphicsDropShadowEffect(ui->frameShadow);
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 2);
        shadow->setColor(QColor(119, 136, 153, 127));
        ui->frameShadow->setGraphicsEffect(shadow);
    } else {
        ui->horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    }
    connect(ui->buttonClose, &QToolButton::clicked, this, &Kv_Control_FindBar2::onBtnCloseClicked);
    connect(ui->buttonUp, &QToolButton::clicked, this, &Kv_Control_FindBar2::onBtnUpClicked);
    connect(ui->buttonDown, &QToolButton::clicked, this, &Kv_Control_FindBar2::onBtnDownClicked);
    connect(ui->lineEdit, &QLineEdit::textChanged, this, &Kv_Control_FindBar2::onLineEditTextChanged);
    connect(ui->lineEdit, &QLineEdit::textEdited, this, &Kv_Control_FindBar2::onLineEditTextEdited);
    connect(ui->lineEdit, &QLineEdit::returnPressed, this, &Kv_Control_FindBar2::onLineEditReturnPressed);
    // The counter stays hidden until setFindResult has something to show, and closing hides it
    // again.
    ui->label->hide();
    ui->buttonUp->setEnabled(!ui->lineEdit->text().isEmpty());
    ui->buttonDown->setEnabled(!ui->lineEdit->text().isEmpty());
}

Kv_Control_FindBar2::~Kv_Control_FindBar2()
{
    qInfo() << "Kv_Control_FindBar2::~Kv_Control_FindBar2";
    delete ui;
}

void Kv_Control_FindBar2::setFindResult(int total, int current)
{
    ui->label->setText(QStringLiteral("%1/%2").arg(current).arg(total));
    ui->label->show();
}

QString Kv_Control_FindBar2::resultText() const { return ui->label->text(); }
QLabel* Kv_Control_FindBar2::counter() const { return ui->label; }
QLineEdit* Kv_Control_FindBar2::lineEdit() const { return ui->lineEdit; }

void Kv_Control_FindBar2::onBtnUpClicked() { emit searchUp(ui->lineEdit->text(), true); }
void Kv_Control_FindBar2::onBtnDownClicked() { emit searchDown(ui->lineEdit->text(), true); }

void Kv_Control_FindBar2::onLineEditTextEdited(const QString& text)
{
    if (ui->lineEdit->text().isEmpty())
        ui->label->clear();
    emit search(text, true);
}

void Kv_Control_FindBar2::onLineEditTextChanged(const QString& text)
{
    ui->buttonUp->setEnabled(!text.isEmpty());
    ui->buttonDown->setEnabled(!text.isEmpty());
}

void Kv_Control_FindBar2::onLineEditReturnPressed() { emit searchDown(ui->lineEdit->text(), true); }

void Kv_Control_FindBar2::onBtnCloseClicked()
{
    ui->label->clear();
    ui->label->hide();
    // The empty search goes out while the window is still open, and searchStop follows after
    // close(), so a receiver of searchStop finds the bar already gone.
    emit search(QString(), true);
    close();
    emit searchStop();
}

void Kv_Control_FindBar2::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the bar with or without modifiers, and each key still goes on to QDialog.
    if (event->key() == Qt::Key_Escape)
        onBtnCloseClicked();
    QDialog::keyPressEvent(event);
}

void Kv_Control_FindBar2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The bar is a window of its own, so focus in the line edit brings no keystrokes until the
    // window is active.
    activateWindow();
    ui->lineEdit->setFocus();
}
