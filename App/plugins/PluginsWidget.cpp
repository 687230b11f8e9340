/*
 * Shows one plugin record as a list row and turns clicks into signalPluginOption, which carries a
 * copy of that record. Construction and setPluginInfo store the record first, then run updateView
 * for the labels, icon and switch. The description is left to elideDescription, since its cut
 * depends on the label's current size; it also runs after a show and a DPI change. The record's
 * isUsed decides whether a switch change is reported.
 */
#include "PluginsWidget.h"

#include "KvUiSupport.h"
#include "OnOffButton.h"
#include "ui_PluginsWidget.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QTimer>

namespace {
const char kDefaultIcon[] = ":/Resources/imgs/app_icons/icon_64x64.png";
}

PluginsWidget::PluginsWidget(const PluginInfo& info, QWidget* parent)
    : QWidget(parent)
    , form_(new Ui::PluginsWidget)
    , pluginInfo_(info)
{
    form_->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlag(Qt::FramelessWindowHint);
    onOffButton_ = new OnOffButton(this);
    form_->horizontalLayout_OnOffBtn->addWidget(onOffButton_);
    // Three labels end up sharing one object name, so reach them through form_; a findChild by
    // that name returns just one.
    form_->label_pluginName->setObjectName(QStringLiteral("importantLabel"));
    form_->label_pluginVersion->setObjectName(QStringLiteral("secondaryLabel"));
    form_->label->setObjectName(QStringLiteral("secondaryLabel"));
    form_->label_descripe->setObjectName(QStringLiteral("secondaryLabel"));
    updateView();
    // Connected last, so the state set while building sends nothing.
    connect(form_->pushButton_details, &QPushButton::clicked, this, &PluginsWidget::slotDetailsClicked);
    connect(onOffButton_, &OnOffButton::toggled, this, &PluginsWidget::slotUsedClicked);
    connect(form_->pushButton_remove, &QPushButton::clicked, this, &PluginsWidget::slotRemovePluginClicked);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                [this] { QTimer::singleShot(50, this, &PluginsWidget::elideDescription); });
}

PluginsWidget::~PluginsWidget() { delete form_; }

void PluginsWidget::setPluginInfo(const PluginInfo& info)
{
    const bool blocked = onOffButton_->blockSignals(true);
    pluginInfo_ = info;
    updateView();
    elideDescription();
    onOffButton_->blockSignals(blocked);
}

bool PluginsWidget::isUsed() const { return onOffButton_->isChecked(); }

void PluginsWidget::updateView()
{
    if (pluginInfo_.isSystemPlugin) {
        form_->pushButton_remove->hide();
        onOffButton_->hide();
    }
    form_->label_pluginName->setText(pluginInfo_.pluginName);
    form_->label_pluginVersion->setText(pluginInfo_.version);
    // If this emits toggled, slotUsedClicked drops it, because the record already holds the same
    // value.
    onOffButton_->setChecked(pluginInfo_.isUsed);
    if (!pluginInfo_.icon.isNull()) {
        form_->label_icon->setPixmap(pluginInfo_.icon);
    } else {
        KvUi::initResources();
        form_->label_icon->setPixmap(QIcon(QString::fromLatin1(kDefaultIcon)).pixmap(form_->label_icon->size()));
    }
}

void PluginsWidget::elideDescription()
{
    QLabel* label = form_->label_descripe;
    // Starts from the record's full text, not the label's, so repeated calls never cut an already
    // shortened one.
    const QString& text = pluginInfo_.descripe;
    if (text.isEmpty()) {
        label->clear();
        return;
    }
    const QFontMetrics metrics(label->font());
    const int lineHeight = metrics.lineSpacing();
    const int lines = lineHeight > 0 ? label->height() / lineHeight : 0;
    // A description that starts with a zero-width character would divide by zero; take an average
    // character instead.
    int w = metrics.horizontalAdvance(text.at(0));
    if (w <= 0)
        w = qMax(1, metrics.averageCharWidth());
    // One pixel width for all lines together, less one character a line. With w 7, a label 200
    // wide and 2 lines: (28 - 1) * 7 * 2 = 378. A label narrower than one character can give a
    // negative value, hence the clamp to 0.
    const int budget = (label->width() / w - 1) * w * lines;
    label->setText(metrics.elidedText(text, Qt::ElideRight, qMax(0, budget)));
}

void PluginsWidget::slotDetailsClicked() { emit signalPluginOption(PluginOption_Details, pluginInfo_); }

void PluginsWidget::slotRemovePluginClicked() { emit signalPluginOption(PluginOption_Remove, pluginInfo_); }

void PluginsWidget::slotUsedClicked(bool isUsed)
{
    // A state handed to the switch mid-slide arrives after the slide, when its signals are no longer
    // blocked; it already is the record's state and is no user action.
    if (isUsed == pluginInfo_.isUsed)
        return;
    // Stored before the signal, so the record sent, and later ones from the other buttons, hold
    // the new state.
    pluginInfo_.isUsed = isUsed;
    emit signalPluginOption(PluginOption_Used, pluginInfo_);
}

void PluginsWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Deferred to the event loop, so that the label is measured after the show has been handled.
    QTimer::singleShot(1, this, &PluginsWidget::elideDescription);
}
