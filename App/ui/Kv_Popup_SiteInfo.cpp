/*
 * Shows a verdict on the current site and, for one site type, a button that asks for its
 * certificate. The constructor builds the labels, line and button once; setSiteType() then
 * rewrites texts, visibility and height for the type it gets. A click leaves as OnSSLClicked(), so
 * showing the certificate is up to the receiver. In addition to the base class's focus rule,
 * event() hides the pop-up when its window is deactivated.
 */
#include "Kv_Popup_SiteInfo.h"

#include "Application.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {
// The macro just marks the texts for extraction; tr() looks them up at each use, when a translator
// can be installed. Its context must stay equal to the class name, or the lookup finds nothing.
const char* const kNotSecure = QT_TRANSLATE_NOOP("Kv_Popup_SiteInfo", "Your Connection to this site is not secure");
const char* const kNotSecureDesc =
    QT_TRANSLATE_NOOP("Kv_Popup_SiteInfo", "You should not enter any sensitive information on this site (for example, "
                                           "passwords or credit cards) because it could be stolen by attackers. ");
const char* const kRed = "color:#CB4638;";
} // namespace

Kv_Popup_SiteInfo::Kv_Popup_SiteInfo(QWidget* parent) : Kv_Popup_BaseWidget(parent)
{
    QWidget* content = contentWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);

    infoFrame_ = new QFrame(content);
    infoFrame_->setObjectName(QStringLiteral("infoFrame"));
    infoFrame_->setFrameShape(QFrame::NoFrame);
    infoFrame_->setStyleSheet(QStringLiteral("text-align:left;"));
    auto* infoLayout = new QVBoxLayout(infoFrame_);
    infoLayout->setSpacing(8);
    infoLayout->setContentsMargins(16, 0, 16, 4);
    // This text and the one in descLabel_ are placeholders: setSiteType(0) replaces both before
    // the constructor ends.
    infoLabel_ = new QLabel(QStringLiteral("连接是安全的"), infoFrame_);
    infoLabel_->setObjectName(QStringLiteral("infoLabel"));
    infoLabel_->setFixedHeight(26);
    infoLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    descLabel_ = new QLabel(QStringLiteral("你发送给这个网站信息是安全的（例如信用卡和密码）不会外泄"), infoFrame_);
    descLabel_->setObjectName(QStringLiteral("descLabel"));
    descLabel_->setMinimumHeight(40);
    descLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    descLabel_->setWordWrap(true);
    infoLayout->addWidget(infoLabel_);
    infoLayout->addWidget(descLabel_);
    layout->addWidget(infoFrame_);

    line_ = new QFrame(content);
    line_->setObjectName(QStringLiteral("line"));
    line_->setFrameShape(QFrame::HLine);
    line_->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line_);

    buttonFrame_ = new QFrame(content);
    buttonFrame_->setObjectName(QStringLiteral("buttonFrame"));
    buttonFrame_->setFrameShape(QFrame::NoFrame);
    auto* buttonLayout = new QVBoxLayout(buttonFrame_);
    buttonLayout->setSpacing(2);
    buttonLayout->setContentsMargins(0, 6, 0, 6);
    sslButton_ = new QPushButton(tr("Certificate (Valid)"), buttonFrame_);
    sslButton_->setObjectName(QStringLiteral("sslButton"));
    sslButton_->setFixedHeight(40);
    sslButton_->setToolTip(tr("Show certificate"));
    sslButton_->setStatusTip(tr("Show certificate"));
    sslButton_->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;border-radius:16px;background-color:#0078D4;color:white;}"
        "QPushButton:hover{background-color:#006cbf;}"
        "QPushButton:pressed{background-color:#6F8EE9;}"));
    buttonLayout->addWidget(sslButton_);
    layout->addWidget(buttonFrame_);
    // Takes up spare height, so that the rows above stay together at the top.
    layout->addItem(new QSpacerItem(20, 47, QSizePolicy::Minimum, QSizePolicy::Expanding));

    setTitle(QString());
    // Has to come after all the widgets exist, because it sets or hides the labels, the line and
    // the button frame.
    setSiteType(0);
    // The width is fixed, so the resize calls here and in setSiteType() change just the height.
    setFixedWidth(320);
    resize(320, 185);
    connect(sslButton_, &QPushButton::clicked, this, &Kv_Popup_SiteInfo::onSSLButtonClicked);
}

// Safe to repeat in any order of types, since visibility and height are worked out afresh on each
// call. Types 0 and 2 share their texts and differ in height, 160 against 220.
void Kv_Popup_SiteInfo::setSiteType(int type)
{
    siteType_ = type;
    // An earlier file or program page may have hidden the heading, so it is brought back before
    // the type is looked at.
    infoLabel_->show();
    const QMargins margins = shadowMargins();
    // The heights below are for the card alone, and the shadow band is added at the end. With
    // margins of 9 above and below, type 1 gives 220 + 18 = 238.
    const int m = margins.top() + margins.bottom();
    bool certificate = false;
    // Stays in force for type 3 and the default case, which show a single text without heading or
    // button.
    int height = 100;
    switch (type) {
    case 0:
    case 2:
        infoLabel_->setText(tr(kNotSecure));
        infoLabel_->setStyleSheet(QString::fromLatin1(kRed));
        descLabel_->setText(tr(kNotSecureDesc));
        height = type == 0 ? 160 : 220;
        break;
    case 1:
        infoLabel_->setText(tr("Connection is secure"));
        infoLabel_->setStyleSheet(QStringLiteral("color:#2F7E3e;"));
        descLabel_->setText(tr("Your information (for example, passwords or credit card numbers) is "
                               "private when it is sent to this sit. "));
        sslButton_->setText(tr("Certificate (Valid)"));
        certificate = true;
        height = 220;
        break;
    case 3:
        infoLabel_->hide();
        descLabel_->setText(tr("You're viewing a local or shared file"));
        break;
    default:
        infoLabel_->hide();
        descLabel_->setText(tr("You're viewing a secure %1 page").arg(Application::GetProductCHName()));
        break;
    }
    // The line and the button frame appear together, and just for type 1.
    line_->setVisible(certificate);
    buttonFrame_->setVisible(certificate);
    resize(320, height + m);
}

void Kv_Popup_SiteInfo::onSSLButtonClicked()
{
    // Hidden first, so the pop-up is already gone when a receiver opens something in answer to the
    // signal.
    hide();
    emit OnSSLClicked();
}

bool Kv_Popup_SiteInfo::event(QEvent* event)
{
    // The event is still handed to the base class after hiding, so normal focus and activation
    // handling goes on.
    if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::FocusAboutToChange)
        hide();
    return Kv_Popup_BaseWidget::event(event);
}
