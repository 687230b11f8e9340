/*
 * Draws a frameless tool-tip window with a rounded, partly transparent black panel behind the
 * widgets of its form, one of which shows the key name.
 */
#include "Kv_Control_QuitFullScrnLabel.h"

#include "KvUiSupport.h"
#include "ui_Kv_Control_QuitFullScrnLabel.h"

#include <QPainter>

Kv_Control_QuitFullScrnLabel::Kv_Control_QuitFullScrnLabel(QWidget* parent)
    : QFrame(parent), ui(new Ui::Kv_Control_QuitFullScrnLabel)
{
    KvUi::initResources();
    ui->setupUi(this);
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    if (KvUi::translucencyAvailable())
        setAttribute(Qt::WA_TranslucentBackground);
}

// Frees only the form object; the widgets that setupUi made are children of this frame and go with
// it.
Kv_Control_QuitFullScrnLabel::~Kv_Control_QuitFullScrnLabel() { delete ui; }

void Kv_Control_QuitFullScrnLabel::setKeyText(const QString& text) { ui->labelKeyStr->setText(text); }

void Kv_Control_QuitFullScrnLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill(Qt::black);
    // Only the panel is see-through; child widgets paint later, on top of it.
    fill.setAlphaF(0.6);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect(), 4, 4);
    painter.restore();
}
