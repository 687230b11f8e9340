#pragma once

#include "CallbackEvent.h"
#include "PluginInterface.h"

#include <QMap>
#include <QObject>
#include <QVariantList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class IPCTransmit;
class PluginLoader;

namespace plugin {

// The service's router to its plugins and the host side of the plugin interface: initialises every
// loaded plugin, routes each call by its name to the plugin (or service operation) that owns it, keeps
// its table in step with plugins loaded and unloaded at run time, and turns the plugins' requests into
// messages to the browser. Calls that come while the plugins are still loading wait, in order, and
// are routed once they are initialised (no event loop of its own runs meanwhile). Lives on the main
// thread; the delegate's sending operations may be called from any thread and hop to the main thread.
class PluginManager : public QObject, public PluginDelegate {
    Q_OBJECT
public:
    static std::shared_ptr<PluginManager> instance();
    // Tells every plugin in the table Uninit (IID order) and drops the singleton.
    static void ReleaseInstance();
    ~PluginManager() override;

    void SetTransmit(IPCTransmit* transmit);
    // True once the loaded plugins are initialised and calls are routed at once.
    bool IsReady() const { return plugins_initialised_; }
    // Runs the task now when ready, otherwise right after the initialisation, in the order given.
    void WhenReady(std::function<void()> task);
    // True for the numbered service operations and for names a loaded plugin answers to.
    bool ContainsMethod(const QString& method);
    // Routes a call; a call that no plugin serves is answered with -99 "Plugin is not found".
    int InvokeMethod(const QString& method, const QVariantList& args, CallbackFunc callback);
    QString GetPluginIid(const QString& method);
    PluginInterface* FindPlugin(const QString& method);
    // The plugins in the table, IID order.
    QStringList InitialisedPlugins() const { return table_.keys(); }

    // PluginDelegate
    int OpenUrl(const QString& url, int session_id, const QRect& appear, int browser_kernel, int open_flags) override;
    int CloseWindowByWindowId(int windowId) override;
    int HideWindowByWindowId(int windowId) override;
    int GetWindowGeometry(int windowId) override;
    void OnWindowGeometry(const QRect& rect) override;
    void HiddenApplication() override;
    void ShutdownApplication() override;
    int SendProcessMessage(const QString& method, const QVariantList& arguments) override;
    void OnPeripheralReceived(const QObject* peripherals) override;

signals:
    void SendProcessMessageThread(const QString& method, const QVariantList& argumens);

public slots:
    void OnSendProcessMessageThread(const QString& method, const QVariantList& argumens);
    void slotPluginStatusChaneged(const QString& iid, bool isLoad);
    void callbackEvent(const CallbackEvent& event);

private slots:
    void InitPlugins();
    void OnPluginAboutToUnload(const QString& iid);
    void OnPluginsLoaded(const QStringList& files);

private:
    PluginManager();
    void InitPlugin(const QString& iid, QObject* instance);
    QString DevicesPluginIid();
    int SendWindowMessage(const char* name, int windowId);
    void UninitAll();

    std::shared_ptr<PluginLoader> loader_;
    QMap<QString, PluginInterface*> table_;
    std::atomic<IPCTransmit*> transmit_{nullptr};
    bool plugins_initialised_ = false;
    std::deque<std::function<void()>> waiting_;  // calls that came before the initialisation
};

}  // namespace plugin
