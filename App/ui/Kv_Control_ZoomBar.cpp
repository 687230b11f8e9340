/*
 * Builds the row from its generated form and passes each button's click straight on as a signal of
 * this widget, so the owner does the zooming and hands the resulting text back through
 * setZoomText.
 */
#include "Kv_Control_ZoomBar.h"

#include "KvUiSupport.h"
#include "ui_Kv_Control_ZoomBar.h"

#include <QEvent>

Kv_Control_ZoomBar::Kv_Control_ZoomBar(QWidget* parent) : QWidget(parent), ui(nullptr)
{
    KvUi::initResources();
    ui = new Ui::Kv_Control_ZoomBar;
    ui->setupUi(this);
    ui->buttonZoomOut->setToolTip(tr("zoom out"));
    ui->buttonResetZoom->setToolTip(tr("reset zoom"));
    ui->buttonZoomIn->setToolTip(tr("zoom in"));
    ui->buttonFullScreen->setToolTip(tr("full screen"));
    ui->label->setMinimumHeight(30);
    // Signal connected to signal: clicked's bool argument is dropped.
    connect(ui->buttonZoomOut, &QToolButton::clicked, this, &Kv_Control_ZoomBar::onZoomOut);
    connect(ui->buttonResetZoom, &QToolButton::clicked, this, &Kv_Control_ZoomBar::onZoomReset);
    connect(ui->buttonZoomIn, &QToolButton::clicked, this, &Kv_Control_ZoomBar::onZoomIn);
    connect(ui->buttonFullScreen, &QToolButton::clicked, this, &Kv_Control_ZoomBar::onFullScreen);
}

Kv_Control_ZoomBar::~Kv_Control_ZoomBar() { delete ui; }

void Kv_Control_ZoomBar::setZoomText(const QString& text) { ui->buttonResetZoom->setText(text); }
QString Kv_Control_ZoomBar::zoomText() const { return ui->buttonResetZoom->text(); }

bool Kv_Control_ZoomBar::event(QEvent* event)
{
    // Returning true stops the event from travelling on to the parent. Clicks on the buttons don't
    // come through here, because child widgets receive their own mouse events.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
        return true;
    return QWidget::event(event);
}
