#include "MsgListItem.h"

#include "ui_MsgListItem.h"

#include <QCursor>
#include <QDebug>
#include <QFontMetrics>
#include <QTimer>

namespace {

int g_tickInterval = 5000;
const int kContentHeight = 94;

const char kStyle[] =
    "#frame_border{background-color:#ffffff;border:1px solid #AFB6BD;border-radius:10px;}"
    "#label_content{color:#4B5D6D;background:transparent;}"
    "#label_title{font-size:10pt;}"
    "#pushButton_close{border:none;image:url(:/Resources/imgs/msg_close.png);min-width:16px;min-height:16px;}"
    "#label_icon{image:url(:/Resources/imgs/msg_icon.png);}";

} // namespace

void MsgListItem::setTickIntervalForTesting(int ms) { g_tickInterval = ms; }

MsgListItem::MsgListItem(QWidget *parent) : QFrame(parent), ui(new Ui::MsgListItem), closeTimer_(new QTimer(this))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QLatin1String(kStyle));
    ui->label_content->viewport()->setAutoFillBackground(false);
    ui->label_content->document()->setDocumentMargin(0);
    closeTimer_->setInterval(g_tickInterval);

    connect(ui->toolButton_view, &QToolButton::clicked, this, [this]() {
        emit viewMessage(msg_);
        emit msgIsReaded(msg_);
        close();
    });
    connect(ui->label_content, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        emit linkActivated(url.toString());
        emit msgIsReaded(msg_);
        close();
    });
    connect(ui->pushButton_close, &QPushButton::clicked, this, &QWidget::close);
}

MsgListItem::~MsgListItem()
{
    qDebug() << "MsgListItem::~MsgListItem";
    delete ui;
}

void MsgListItem::setMessage(const NotifiMessage &msg) { msg_ = msg; }

void MsgListItem::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (!tickConnected_) {
        tickConnected_ = true;
        connect(closeTimer_, &QTimer::timeout, this, &MsgListItem::onTick);
    }
    closeTimer_->start();
    ui->label_content->setFixedHeight(kContentHeight);
    ui->label_content->setHtml(msg_.description);
    // Only whole lines show: the content is cut at the last line that fits.
    const int lineHeight = QFontMetrics(ui->label_content->font()).lineSpacing();
    if (lineHeight > 0)
        ui->label_content->setFixedHeight(kContentHeight / lineHeight * lineHeight);
    ui->label_title->setText(QFontMetrics(ui->label_title->font())
                                 .elidedText(msg_.title, Qt::ElideRight, ui->label_title->width()));
}

void MsgListItem::onTick()
{
    if (!frameGeometry().contains(QCursor::pos()))
        deleteLater();
}
