/*
 * Shows one message in a frameless, application-modal window. The constructor builds the look and
 * the connections, and setMessage then fills in the content. Activating a link emits linkActivated
 * with the address and closes the window.
 */
#include "MsgDetailFrm.h"

#include "ui_MsgDetailFrm.h"

#include <QDateTime>
#include <QDebug>
#include <QGraphicsDropShadowEffect>

namespace {

// The selectors use object names from the form; renaming a widget there silently drops its rule.
const char kStyle[] =
    "#frame_border{background-color:#ffffff;}"
    "#textBrowser_content{color:#23303B;font-size:12pt;border:none;}"
    "#label_dialog_title{font-size:15pt;}"
    "#label_title{font-size:17pt;}"
    "#pushButton_close{border:none;image:url(:/Resources/imgs/msg_close.png);}"
    "#label_time_icon{image:url(:/Resources/imgs/msg_time.png);}";

} // namespace

MsgDetailFrm::MsgDetailFrm(QWidget *parent) : QFrame(parent), ui(new Ui::MsgDetailFrm)
{
    ui->setupUi(this);
    setWindowTitle(tr("Message for Details"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setWindowModality(Qt::ApplicationModal);
    // Lets the shadow around frame_border blend with whatever lies behind the window.
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing deletes the object, so it must be created with new and not used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QLatin1String(kStyle));
    auto *shadow = new QGraphicsDropShadowEffect(ui->frame_border);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(38, 78, 119, 127));
    shadow->setBlurRadius(20);
    ui->frame_border->setGraphicsEffect(shadow);

    connect(ui->pushButton_close, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->toolButton_close, &QToolButton::clicked, this, &QWidget::close);
    connect(ui->textBrowser_content, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        // The view stays on the notice: a link is reported, never followed here.
        const QString html = ui->textBrowser_content->toHtml();
        // Setting the text inside this slot tells QTextBrowser that the document changed, which
        // makes it skip its own navigation.
        ui->textBrowser_content->setHtml(html);
        emit linkActivated(url.toString());
        close();
    });
}

MsgDetailFrm::~MsgDetailFrm()
{
    qDebug() << "MsgDetailFrm::~MsgDetailFrm";
    delete ui;
}

// Copies the values into the widgets and keeps no reference to msg. create_time is in epoch
// seconds and is shown in local time.
void MsgDetailFrm::setMessage(const NotifiMessage &msg)
{
    ui->label_title->setText(msg.title);
    ui->label_time->setText(QDateTime::fromSecsSinceEpoch(msg.create_time).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    ui->textBrowser_content->setHtml(msg.description);
}
