#pragma once
// One row of the plugin manager's list: a plugin's icon, name, version, shortened description, its
// on/off switch and the buttons for details and removal. Keeps its own copy of the plugin's record
// and reports each user action with it. Main thread.

#include "PluginInfo.h"

#include <QWidget>

namespace Ui {
class PluginsWidget;
}
class OnOffButton;

class PluginsWidget : public QWidget {
    Q_OBJECT
public:
    explicit PluginsWidget(const PluginInfo& info, QWidget* parent = nullptr);
    ~PluginsWidget() override;

    // Replaces the record and shows it; the switch's change reaches nobody.
    void setPluginInfo(const PluginInfo& info);
    const PluginInfo& pluginInfo() const { return pluginInfo_; }
    const QString& fileName() const { return pluginInfo_.fileName; }
    const QString& version() const { return pluginInfo_.version; }
    bool isUsed() const;
    OnOffButton* onOffButton() const { return onOffButton_; }

    void updateView();
    void elideDescription();

signals:
    void signalPluginOption(PluginOption option, PluginInfo pluginInfo);

public slots:
    void slotDetailsClicked();
    void slotRemovePluginClicked();
    void slotUsedClicked(bool isUsed);

protected:
    void showEvent(QShowEvent* event) override;

private:
    Ui::PluginsWidget* form_;
    PluginInfo pluginInfo_;
    OnOffButton* onOffButton_;
};
