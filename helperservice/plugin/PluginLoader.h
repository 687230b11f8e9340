#pragma once

#include "CallbackEvent.h"
#include "PluginInfo.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QVariantList>
#include <QWaitCondition>

#include <atomic>
#include <memory>

class QPluginLoader;

// Finds, checks, loads and keeps the plugin libraries of the service, and keeps the registry file
// "pluginsManager.json" in step with them.
//
// At creation the start-up load task runs on the global thread pool: the plugins the registry lists,
// or, without a registry, the acceptable libraries of the plugins folder. Everything else runs on the
// main thread, after that task has finished: signalPluginsLoaded says when; a query made before
// blocks until then, without running an event loop (calls must not be handled inside other calls).
// Root objects of the plugins are created on the main thread, when first asked for.
class PluginLoader : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<PluginLoader> instance();
    // Unloads every plugin now and drops the singleton; call before the application object goes.
    static void ReleaseInstance();
    // Test hook: the folders the next singleton uses (empty: the defaults).
    static void SetPathsForTesting(const QString& pluginsDir, const QString& registryPath);

    // "<program folder>/plugins".
    static QString DefaultPluginsDir();
    // "<data folder>Korvanta/" + "/config/pluginsManager.json" (see RegistryPathFor).
    static QString DefaultRegistryPath();
    // The data-folder rule: dataLocation cut before the first "Korvanta", "/" when missing, "Korvanta/".
    static QString RegistryPathFor(const QString& dataLocation);
    // The library file of a target name: "lib<targetName>.so".
    static QString LibraryFileName(const QString& targetName);

    PluginLoader(const QString& pluginsDir, const QString& registryPath);
    ~PluginLoader() override;

    // Starts the load task (once).
    void Start();
    // Blocks until the load task has finished (at once when it has, for ever when it was not started).
    void WaitLoaded();
    bool IsLoaded() const { return loaded_.load(std::memory_order_acquire); }

    // (IID, root object) of every loaded plugin, in IID order.
    QList<QPair<QString, QObject*>> GetLoadedPlugins();
    // First plugin in IID order whose alias, or one of its ","-separated parts, equals name exactly.
    QString GetIidByAlias(const QString& name, const bool& onlyLoaded);
    QObject* GetPluginInstance(const QString& iid);
    // The file path of every known plugin, in IID order.
    QStringList PluginFiles() const;
    PluginInfo Info(const QString& iid) const;

    // The management operations: 0x8004 lists the plugin files, 0x8005 removes, enables/disables or
    // installs. Replies are CallbackEvents with code -1 and a list as response.
    int InvokeMethod(unsigned code, const QVariantList& arguments, CallbackFunc callback);

    // Registry writes (modes: 0 remove, 1 upsert, 2 refresh the description, 3 set "isUsed"; list
    // modes 1 append, 2 refresh by id or targetName). Atomic; an unparsable file is kept aside.
    // False when the file could not be read or written (logged).
    bool WriteConfig(const int& mode, const PluginInfo& info);
    bool WriteConfigList(const int& mode, const QList<PluginInfo>& infos);

    static void ReadMetaData(QPluginLoader* loader, PluginInfo* info);
    static bool VerifyPlugin(const PluginInfo& info);

    QString PluginsDir() const { return plugins_dir_; }
    QString RegistryPath() const { return registry_path_; }

signals:
    // After start-up: a plugin was loaded (true) or unloaded (false) by a management operation.
    void signalPluginStatusChanged(const QString& iid, bool isLoad);
    // Right before a loaded plugin's library is unloaded; receivers release the instance (Uninit).
    void signalPluginAboutToUnload(const QString& iid);
    // On the main thread, once the load task has finished: the file of every known plugin.
    void signalPluginsLoaded(const QStringList& files);

private:
    struct Entry {
        QPluginLoader* loader = nullptr;
        PluginInfo info;
    };

    void LoadTask();
    QList<PluginInfo> loadPluginsFromConfig();
    QList<PluginInfo> loadPluginsFromPluginsDir();
    void PutEntry(QPluginLoader* loader, const PluginInfo& info);
    QPluginLoader* NewLoader(const QString& file) const;
    // The library a registry target name stands for, inside the plugins folder; empty when it would
    // lead out of it.
    QString LibraryPathFor(const QString& targetName) const;
    bool ReadRegistry(class QJsonArray* array, bool keepAsideInvalid);
    bool WriteRegistry(const class QJsonArray& array);
    void CreateRegistry();
    void clearPlugins();

    void removePlugin(const QString& iid);
    void setPluginUsed(const QString& iid, bool used);
    void addPlugin(int option, const QString& source, const CallbackFunc& callback);
    bool Unload(const QString& iid, QPluginLoader* loader);

    QString plugins_dir_;
    QString registry_path_;
    QMap<QString, Entry> plugins_;
    std::atomic<bool> loaded_{false};
    QMutex loaded_mutex_;
    QWaitCondition loaded_changed_;
    bool started_ = false;
};
