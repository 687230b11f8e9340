/*
 * Shows the question over the parent window and reports the answer as the dialog's result:
 * accepted to close, rejected to stay. Translucency is checked once, in the constructor; if it is
 * missing, showEvent takes a picture of the parent's window and paintEvent draws it beneath the
 * child widgets.
 */
#include "Kv_Dialog_CloseComfirm.h"

#include "KvUiSupport.h"
#include "ui_Kv_Dialog_CloseComfirm.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

Kv_Dialog_CloseComfirm::Kv_Dialog_CloseComfirm(QWidget* parent) : QDialog(parent), ui(new Ui::Kv_Dialog_CloseComfirm)
{
    KvUi::initResources();
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::SubWindow);
    // Remembered so that showing and painting follow the same choice as the window attribute.
    translucent_ = KvUi::translucencyAvailable();
    if (translucent_)
        setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(ui->frameShadow);
    shadow->setBlurRadius(9);
    shadow->setOffset(1, 1);
    shadow->setColor(QColor(QStringLiteral("#CDCDCD")));
    ui->frameShadow->setGraphicsEffect(shadow);
    ui->checkBox->hide();
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

Kv_Dialog_CloseComfirm::~Kv_Dialog_CloseComfirm() { delete ui; }

void Kv_Dialog_CloseComfirm::resizeOverlay(const QSize& size)
{
    resize(size);
    // The inner frame is sized by hand together with the dialog, so that it covers the same area.
    ui->frame->resize(size);
}

void Kv_Dialog_CloseComfirm::showEvent(QShowEvent* event)
{
    // Without a compositor the window under the veil cannot show through: take its picture now,
    // before the veil covers it, and let the veil's translucent black darken that.
    if (!translucent_ && parentWidget())
        covered_ = parentWidget()->window()->grab();
    QDialog::showEvent(event);
}

void Kv_Dialog_CloseComfirm::paintEvent(QPaintEvent*)
{
    if (translucent_ || covered_.isNull())
        return;
    QPainter painter(this);
    // Scales the whole picture to the dialog, so it also fits when its pixel size differs, as on a
    // high-density screen.
    painter.drawPixmap(rect(), covered_, covered_.rect());
}
