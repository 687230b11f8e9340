/*
 * Shows queued notices one at a time in a strip with an icon, a text and up to two action buttons.
 * A new notice goes onto the queue and is displayed at once only when none is showing. Closing the
 * strip or pressing an action button moves on through showNext, which frees the shown notice and
 * takes the newest waiting one, or hides the strip when the queue is empty.
 */
#include "Kv_Control_NotifyBar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

namespace KvUi {
void initLockResources();
}

static QPixmap levelPixmap(const QStyle* style, int level)
{
    // Levels outside 1 to 3 keep this default: 2 gives the critical icon, while 0, 7 or -1 gives
    // the information icon.
    QStyle::StandardPixmap which = QStyle::SP_MessageBoxInformation;
    switch (level) {
    case 1: which = QStyle::SP_MessageBoxWarning; break;
    case 2: which = QStyle::SP_MessageBoxCritical; break;
    case 3: which = QStyle::SP_MessageBoxQuestion; break;
    default: break;
    }
    const int size = style->pixelMetric(QStyle::PM_SmallIconSize);
    return style->standardIcon(which).pixmap(size, size);
}

Kv_Control_NotifyBar::Kv_Control_NotifyBar(QWidget* parent) : QFrame(parent)
{
    KvUi::initLockResources();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addSpacerItem(new QSpacerItem(10, 10, QSizePolicy::Fixed, QSizePolicy::Minimum));
    iconLabel = new QLabel(this);
    iconLabel->setPixmap(levelPixmap(style(), 0));
    layout->addWidget(iconLabel);
    layout->addSpacerItem(new QSpacerItem(12, 10, QSizePolicy::Fixed, QSizePolicy::Minimum));
    textLabel = new QLabel(this);
    // Notices name files and quote what pages and peers sent: shown as they stand.
    textLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(textLabel);
    layout->addStretch();
    button1 = new QToolButton(this);
    button1->setText(tr("Ok"));
    // Both action buttons share this object name, so one style sheet selector reaches the pair.
    button1->setObjectName(QStringLiteral("handle_btn_"));
    button1->setMinimumSize(100, 30);
    layout->addWidget(button1);
    layout->addSpacerItem(new QSpacerItem(10, 10, QSizePolicy::Fixed, QSizePolicy::Minimum));
    button2 = new QToolButton(this);
    button2->setText(tr("Ok2"));
    button2->setObjectName(QStringLiteral("handle_btn_"));
    button2->setMinimumSize(100, 30);
    layout->addWidget(button2);
    layout->addStretch();
    closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("close_btn_"));
    closeButton->setToolTip(tr("close to hide"));
    closeButton->setIcon(QIcon(QStringLiteral(":/Resources/imgs/window_close_light_1x.png")));
    closeButton->setIconSize(QSize(20, 20));
    closeButton->setMinimumSize(24, 24);
    layout->addWidget(closeButton);

    connect(button1, &QToolButton::clicked, this, &Kv_Control_NotifyBar::onHandleButton1Clicked);
    connect(button2, &QToolButton::clicked, this, &Kv_Control_NotifyBar::onHandleButton2Clicked);
    // Closing goes straight to showNext, so the notice is dropped without running either handler.
    connect(closeButton, &QToolButton::clicked, this, &Kv_Control_NotifyBar::showNext);
}

Kv_Control_NotifyBar::~Kv_Control_NotifyBar()
{
    // The shown item was popped from the queue when it became current, so no item is deleted twice
    // here.
    for (Item* item : queue)
        delete item;
    delete current;
}

void Kv_Control_NotifyBar::addItem(const Item& item)
{
    // The bar owns this heap copy until showNext or the destructor deletes it. With A, B and C
    // added in turn, A shows at once, then C, then B.
    queue.push_back(new Item(item));
    if (!current)
        showNext();
}

void Kv_Control_NotifyBar::showNext()
{
    delete current;
    current = nullptr;
    // Cleared before the empty-queue return, so a hidden bar keeps neither an old handler nor what
    // it captured.
    handler1 = nullptr;
    handler2 = nullptr;
    if (queue.empty()) {
        hide();
        return;
    }
    current = queue.back();
    queue.pop_back();
    textLabel->setText(current->text);
    button1->setText(current->button1Text.isEmpty() ? tr("ok") : current->button1Text);
    handler1 = current->button1Handler;
    button2->setText(current->button2Text.isEmpty() ? tr("ok") : current->button2Text);
    handler2 = current->button2Handler;
    iconLabel->setPixmap(levelPixmap(style(), current->level));
    // A button is an action: it shows exactly when there is something to run.
    button1->setVisible(bool(handler1));
    button2->setVisible(bool(handler2));
    show();
}

void Kv_Control_NotifyBar::onHandleButton1Clicked()
{
    // A copy: the handler may queue another item or close the bar.
    const std::function<void()> handler = handler1;
    if (handler)
        handler();
    // Runs after the handler: the old item was still current during the call, so a notice the
    // handler queued only waited, and this call brings it up.
    showNext();
}

void Kv_Control_NotifyBar::onHandleButton2Clicked()
{
    const std::function<void()> handler = handler2;
    if (handler)
        handler();
    showNext();
}
