/*
 * Builds a frameless card that subclasses fill through contentWidget() and caption through
 * setTitle(). The constructor sets up the form, picks either a shadow on a translucent window or a
 * card without margins, and then subscribes to the application's focus changes. Every such change
 * is put to popupShouldHide(), and a yes hides the pop-up without deleting it.
 */
#include "Kv_Popup_BaseWidget.h"

#include "KvUiSupport.h"
#include "PopupFocusRule.h"
#include "ui_Kv_Popup_BaseWidget.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QWindow>

Kv_Popup_BaseWidget::Kv_Popup_BaseWidget(QWidget* parent) : QWidget(parent), ui(new Ui::Kv_Popup_BaseWidget)
{
    KvUi::initResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    if (KvUi::translucencyAvailable()) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* shadow = new QGraphicsDropShadowEffect(ui->frameShadow);
        shadow->setOffset(0, 0);
        shadow->setColor(QColor(38, 78, 119, 127));
        shadow->setBlurRadius(9);
        ui->frameShadow->setGraphicsEffect(shadow);
    } else {
        // Without translucency the band reserved for the shadow would show as an opaque border, so
        // the card fills the window.
        ui->verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    }
    ui->buttonClose->setIcon(QIcon(QStringLiteral(":/Resources/imgs/window_close_light_2x.png")));
    connect(ui->buttonClose, &QToolButton::clicked, this, &QWidget::close);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &Kv_Popup_BaseWidget::onFocusWindowChanged);
}

Kv_Popup_BaseWidget::~Kv_Popup_BaseWidget() { delete ui; }

QWidget* Kv_Popup_BaseWidget::contentWidget() { return ui->frameContent; }

void Kv_Popup_BaseWidget::setTitle(const QString& title) { ui->labelTitle->setText(title); }

QMargins Kv_Popup_BaseWidget::shadowMargins() const { return layout()->contentsMargins(); }

void Kv_Popup_BaseWidget::mousePressEvent(QMouseEvent* event)
{
    // Keeps a press that closes the pop-up from being replayed to the widget below; Qt clears the
    // attribute on new mouse events, so it is set again here.
    setAttribute(Qt::WA_NoMouseReplay);
    QWidget::mousePressEvent(event);
}

void Kv_Popup_BaseWidget::onFocusWindowChanged(QWindow* focusWindow)
{
    if (KvUi::popupShouldHide(this, focusWindow))
        hide();
}
