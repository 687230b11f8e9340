/*
 * Sets the tab preview up as a frameless, translucent tooltip window with a soft shadow below it;
 * its content comes from the generated form, which the object owns and deletes.
 */
#include "Kv_Widget_TabThumbnail.h"

#include "ui_Kv_Widget_TabThumbnail.h"

#include <QGraphicsDropShadowEffect>

Kv_Widget_TabThumbnail::Kv_Widget_TabThumbnail(QWidget* parent) : QWidget(parent), ui(new Ui::Kv_Widget_TabThumbnail)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::ToolTip);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 5);
    shadow->setColor(QColor(38, 78, 119, 127));
    shadow->setBlurRadius(10);
    setGraphicsEffect(shadow);
}

Kv_Widget_TabThumbnail::~Kv_Widget_TabThumbnail()
{
    delete ui;
}
