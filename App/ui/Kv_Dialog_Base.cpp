/*
 * Sets up the frame from its generated form and lets the user drag the window, which has no system
 * title bar. A left press inside the caption starts a drag, each move shifts the window by the
 * cursor's travel since the previous event, and a release ends it. Subclasses put their widgets
 * into contentWidget.
 */
#include "Kv_Dialog_Base.h"

#include "KvUiSupport.h"
#include "ui_Kv_Dialog_Base.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>

Kv_Dialog_Base::Kv_Dialog_Base(QWidget* parent) : QDialog(parent), ui(new Ui::Kv_Dialog_Base)
{
    KvUi::initResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    if (KvUi::translucencyAvailable()) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* shadow = new QGraphicsDropShadowEffect(ui->frameShadow);
        shadow->setOffset(0, 0);
        shadow->setColor(QColor(38, 78, 119, 180));
        shadow->setBlurRadius(20);
        ui->frameShadow->setGraphicsEffect(shadow);
    } else {
        // Without a compositor the shadow band would show black: the card fills the window.
        ui->verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    }
    ui->buttonClose->setIcon(QIcon(QStringLiteral(":/Resources/imgs/window_close_light_2x.png")));
    connect(ui->buttonClose, &QToolButton::clicked, this, &QDialog::close);
    // Hidden until setIcon supplies a picture, so a dialog without an icon shows none.
    ui->label_icon->hide();
}

Kv_Dialog_Base::~Kv_Dialog_Base() { delete ui; }

QWidget* Kv_Dialog_Base::contentWidget() { return ui->widgetContent; }

void Kv_Dialog_Base::setTitle(const QString& title) { ui->labelTitle->setText(title); }

void Kv_Dialog_Base::setIcon(const QString& path)
{
    ui->label_icon->show();
    ui->label_icon->setPixmap(QPixmap(path));
}

void Kv_Dialog_Base::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // Kept in screen coordinates, because positions relative to the window would shift as the
    // window follows the cursor.
    lastPos_ = e->globalPos();
    // The caption's position is relative to the shadow frame, so it is mapped to the dialog before
    // being compared with the event's position.
    const QRect caption(ui->frameShadow->mapTo(this, ui->frameCaption->pos()), ui->frameCaption->size());
    if (caption.contains(e->pos()))
        dragging_ = true;
}

void Kv_Dialog_Base::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    // A cursor going from (500, 300) to (510, 305) moves the window by (10, 5).
    move(pos() + (e->globalPos() - lastPos_));
    lastPos_ = e->globalPos();
}

void Kv_Dialog_Base::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }
