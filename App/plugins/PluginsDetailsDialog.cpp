#include "PluginsDetailsDialog.h"

#include "KvUiSupport.h"
#include "ui_PluginsDetailsDialog.h"

#include <QLayout>
#include <QIcon>

namespace {
const char kDefaultIcon[] = ":/Resources/imgs/app_icons/icon_64x64.png";
}

PluginsDetailsDialog::PluginsDetailsDialog(QWidget* parent)
    : Kv_Dialog_Base(parent)
    , form_(new Ui::PluginsDetailsDialog)
{
    form_->setupUi(contentWidget());
    resize(100, 40);
    setTitle(tr("View details"));
    setIcon(QString::fromLatin1(kDefaultIcon));
}

PluginsDetailsDialog::~PluginsDetailsDialog() { delete form_; }

void PluginsDetailsDialog::setPluginInfo(const PluginInfo& info)
{
    if (!info.icon.isNull()) {
        form_->label_pluginIcon->setPixmap(info.icon);
    } else {
        KvUi::initResources();
        form_->label_pluginIcon->setPixmap(
            QIcon(QString::fromLatin1(kDefaultIcon)).pixmap(form_->label_pluginIcon->size()));
    }
    form_->label_pluginName->setText(info.pluginName);
    form_->label_pluginVersion->setText(info.version);
    form_->label_PluginID->setText(info.IID);
    form_->label_PublishTime->setText(info.publishTime);
    form_->label_updateTime->setText(info.updateTime);
    form_->label_pluginDescripe->setText(info.descripe);
    // The card shows one plugin after another. Each level of its layouts keeps the sizes it
    // worked out: they take in the new texts from the inside out, then the card takes the size
    // they need.
    if (isVisible()) {
        for (QWidget* w = contentWidget(); w && w != this; w = w->parentWidget()) {
            if (w->layout())
                w->layout()->activate();
            w->updateGeometry();
        }
        adjustSize();
    }
}

void PluginsDetailsDialog::showEvent(QShowEvent* event)
{
    adjustSize();
    Kv_Dialog_Base::showEvent(event);
}
