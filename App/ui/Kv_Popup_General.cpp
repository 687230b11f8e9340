/*
 * Hosts panels in a frameless card that has no caption. The constructor prepares the frame and an
 * empty vertical layout, addPanel() stacks panels in it, and showEvent() activates the window.
 * Focus changes in the application are tested with popupShouldHide(), which decides when the card
 * hides.
 */
#include "Kv_Popup_General.h"

#include "KvUiSupport.h"
#include "PopupFocusRule.h"
#include "ui_Kv_Popup_General.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QWindow>
#include <QVBoxLayout>

Kv_Popup_General::Kv_Popup_General(QWidget* parent) : QWidget(parent), ui(new Ui::Kv_Popup_General)
{
    KvUi::initResources();
    ui->setupUi(this);
    // The frame paints its own background, since a translucent window supplies none behind it.
    ui->frameShadow->setAutoFillBackground(true);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    if (KvUi::translucencyAvailable()) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* shadow = new QGraphicsDropShadowEffect(ui->frameShadow);
        shadow->setOffset(0, 0);
        shadow->setColor(QColor(0, 0, 0, 80));
        shadow->setBlurRadius(9);
        ui->frameShadow->setGraphicsEffect(shadow);
    } else {
        ui->horizontalLayout->setContentsMargins(0, 0, 0, 0);
    }
    panelLayout_ = new QVBoxLayout(ui->frameShadow);
    panelLayout_->setContentsMargins(0, 9, 0, 4);
    panelLayout_->setSpacing(0);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &Kv_Popup_General::onFocusWindowChanged);
}

Kv_Popup_General::~Kv_Popup_General() { delete ui; }

void Kv_Popup_General::addPanel(QWidget* panel)
{
    // The layout belongs to frameShadow, so adding the panel also makes that frame its parent and
    // takes it out of wherever it was docked.
    panelLayout_->addWidget(panel);
    // Replaces the uneven margins of the empty card (0, 9, 0, 4) with 5 on each side; they stay so
    // after the panel leaves.
    panelLayout_->setContentsMargins(5, 5, 5, 5);
}

QWidget* Kv_Popup_General::panelFrame() { return ui->frameShadow; }

bool Kv_Popup_General::event(QEvent* event) { return QWidget::event(event); }

void Kv_Popup_General::mousePressEvent(QMouseEvent* event)
{
    setAttribute(Qt::WA_NoMouseReplay);
    QWidget::mousePressEvent(event);
}

void Kv_Popup_General::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    activateWindow();
}

void Kv_Popup_General::onFocusWindowChanged(QWindow* focusWindow)
{
    if (KvUi::popupShouldHide(this, focusWindow))
        hide();
}
