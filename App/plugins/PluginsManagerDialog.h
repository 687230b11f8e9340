#pragma once
// The browser's window for the helper service's plugins: one row a plugin, switched on and off,
// removed, shown in detail, and new or replacement plugin files installed. It never loads a plugin:
// it reads the files' metadata and the service's registry, and every change goes to the service
// through ProcessManager. A frameless tool pop-up that hides when another window takes the focus.
// Main thread.

#include "CallbackEvent.h"
#include "PluginInfo.h"
#include "PluginReaders.h"

#include <QMap>
#include <QVariantList>
#include <QWidget>

#include <functional>

namespace Ui {
class PluginsManagerDialog;
}
class InfoFrame;
class PluginsDetailsDialog;
class PluginsWidget;
class QPluginLoader;
class QWindow;

class PluginsManagerDialog : public QWidget {
    Q_OBJECT
public:
    explicit PluginsManagerDialog(QWidget* parent = nullptr);
    ~PluginsManagerDialog() override;

    static QString appDataFolder() { return PluginReaders::appDataFolder(); }
    void readUsedStates(QMap<QString, bool>& map) const { PluginReaders::readUsedStates(registryPath, map); }
    static void readMetaData(QPluginLoader* loader, PluginInfo& info) { PluginReaders::readMetaData(loader, info); }
    static QByteArray pluginKeyDigest(const QByteArray& iid, const QByteArray& className)
    {
        return PluginReaders::pluginKeyDigest(iid, className);
    }

    void OnCallbackEvent(const CallbackEvent& event, const PluginOption& option);
    void onPluginListReceived(const QVariantList& paths);
    void addPendingRows();
    bool addOrUpdateRow(const PluginInfo& info);
    void removePlugin(const PluginInfo& info);
    void updateStatusInfo();

    PluginListStatus listStatus() const { return shownStatus_; }
    const QMap<QString, PluginsWidget*>& pluginRows() const { return rows; }
    InfoFrame* statusInfoFrame() const { return statusFrame; }
    // The card a row's "View details" shows beside the list (null before the first).
    PluginsDetailsDialog* detailsCard() const { return details_; }

    // Test hooks: the time the list may take (30000 ms), and a chooser standing in for the file dialog.
    static void setListTimeoutForTest(int ms);
    static void setFileChooserForTest(std::function<QString(QWidget* parent)> chooser);

public slots:
    void slotLoadPluginClicked();
    void slotPluginOption(PluginOption option, PluginInfo pluginInfo);
    void qAppFocusWindowChanged(QWindow* w);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int message(const QString& text, bool question, const QString& title = QString());
    // Shows |info| in the details card, beside the window at the height of |row|, leaving the
    // list visible and usable; a later row's details replace it.
    void showDetails(const PluginInfo& info, const QWidget* row);

    Ui::PluginsManagerDialog* form;
    QMap<QString, PluginsWidget*> rows;
    bool scrollToEnd = false;
    bool listReceived = false;
    QList<PluginInfo> pendingPlugins;
    QString registryPath;
    InfoFrame* statusFrame;
    bool timedOut = false;
    bool addingRows = false;
    // Kept per dialog: a second window's dialog must show its own status.
    PluginListStatus shownStatus_ = PluginListStatus_None;
    PluginsDetailsDialog* details_ = nullptr;
    QString detailsIid_;
};
