/*
 * Fills the base pop-up with a heading, a picture beside a window count, and a button for closing
 * the windows. The count is not stored: showEvent() asks the function given to setWindowCounter()
 * and rewrites the label. A click hides the pop-up and posts exitInprivate, so the receiver runs
 * later from the event loop.
 */
#include "Kv_Popup_Inprivate.h"

#include "DialogResources.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

Kv_Popup_Inprivate::Kv_Popup_Inprivate(QWidget* parent) : Kv_Popup_BaseWidget(parent)
{
    // The picture below is loaded from a resource path, so the resources are registered before it
    // is used.
    KvUi::initDialogResources();
    QWidget* content = contentWidget();
    content->setMinimumSize(302, 168);
    auto* layout = new QVBoxLayout(content);

    auto* labelTitle = new QLabel(tr("InPrivate browse"), content);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    labelTitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(labelTitle);

    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* label = new QLabel(content);
    label->setObjectName(QStringLiteral("label"));
    label->setFixedSize(64, 64);
    label->setPixmap(QPixmap(QStringLiteral(":/Resources/imgs/timg_normal.png")));
    label->setScaledContents(true);
    labelCount_ = new QLabel(content);
    labelCount_->setObjectName(QStringLiteral("labelCount"));
    labelCount_->setAlignment(Qt::AlignCenter);
    row->addWidget(label);
    row->addWidget(labelCount_);
    layout->addLayout(row);

    buttonClose_ = new QPushButton(tr("Colose all inprivate window"), content);
    buttonClose_->setObjectName(QStringLiteral("button_close"));
    buttonClose_->setMinimumHeight(36);
    layout->addWidget(buttonClose_);

    // The ids match object names in the whole pop-up, so #frameShadow reaches the base class's
    // card, and the names set above must stay in step with this sheet. The button's corners of 16
    // need 32 pixels of height, which its minimum of 36 allows.
    setStyleSheet(QStringLiteral(
        "#frameShadow{border:1px solid #C0C0C0;background-color:white;border-radius:5px;}"
        "#labelTitle{font-weight:bold;font-size:14pt;}"
        "#labelCount{color:#666666;}"
        "#button_close{border-radius:16px;background-color:#0078D4;color:white;}"
        "#button_close:hover{background-color:#006cbf;}"
        "#button_close:pressed{background-color:#6F8EE9;}"));
    setTitle(tr("Inprivate browse"));
    resize(350, 200);
    connect(buttonClose_, &QPushButton::clicked, this, &Kv_Popup_Inprivate::onCloseClicked);
}

// Until a counter is set, or after an empty one is passed, the label reports 0 windows. What the
// counter captures must live as long as the pop-up can be shown.
void Kv_Popup_Inprivate::setWindowCounter(std::function<int()> counter) { counter_ = std::move(counter); }

void Kv_Popup_Inprivate::showEvent(QShowEvent* event)
{
    Kv_Popup_BaseWidget::showEvent(event);
    const int count = counter_ ? counter_() : 0;
    labelCount_->setText(tr("%1 inprivate windows opened.").arg(count));
}

// Closing the windows may delete this pop-up with its own window: hide first, and let the windows
// close from the event loop, after the click has been handled.
void Kv_Popup_Inprivate::onCloseClicked()
{
    hide();
    // The call is queued on this object, so Qt discards it if the pop-up is destroyed before the
    // event loop gets to it.
    QMetaObject::invokeMethod(this, &Kv_Popup_Inprivate::exitInprivate, Qt::QueuedConnection);
}
