#pragma once
// The card a plugin row's "View details" shows beside the plugin list: icon, name, version,
// interface id, publish and update times and the full description. Main thread.

#include "Kv_Dialog_Base.h"
#include "PluginInfo.h"

namespace Ui {
class PluginsDetailsDialog;
}

class PluginsDetailsDialog : public Kv_Dialog_Base {
    Q_OBJECT
public:
    explicit PluginsDetailsDialog(QWidget* parent = nullptr);
    ~PluginsDetailsDialog() override;

    void setPluginInfo(const PluginInfo& info);

protected:
    void showEvent(QShowEvent* event) override;

private:
    Ui::PluginsDetailsDialog* form_;
};
