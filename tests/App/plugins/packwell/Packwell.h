#pragma once

#include "PluginInterface.h"

#include <QJsonObject>
#include <QObject>

#include <mutex>
#include <thread>
#include <vector>

// The package keeper for the package manager's tests. It reads its manifest from the address in
// $KV_PACKWELL_MANIFEST: {"supportnum", "files": [package objects, each with "url", "sha256" and
// "file", a file name inside the store folder $KV_PACKWELL_STORE]}. Installing downloads a package
// into the store only when its SHA-256 matches. The marks "warn", "force" and "busy" on a package,
// and "silent" / "lateMs" on the manifest, stand for causes this machine does not have. Calls are
// taken on the service's main thread and carried out one after another on worker threads, which
// push the notifications.
class Packwell : public QObject, public PluginInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PACKWELL_IID FILE "Packwell.json")
    Q_INTERFACES(PluginInterface)
public:
    ~Packwell() override;
    void Init(plugin::PluginDelegate* delegate) override;
    int InvokeMethod(const QString& method, const QVariantList& args, plugin::PluginCallback callback) override;
    void Uninit() override;

private:
    void Notify(int code, const QJsonValue& data);
    void LoadConfig();
    void Install(const QStringList& rbcodes);
    void Unload(const QStringList& rbcodes);
    // The store path of a package, empty when its file name would leave the store.
    static QString StorePath(const QJsonObject& package);
    QJsonObject Package(const QString& rbcode) const;
    QJsonObject Config() const;
    void Run(std::function<void()> work);
    void JoinWorkers();

    plugin::PluginDelegate* delegate_ = nullptr;
    std::mutex workMutex_; // one call at a time, in the order they came
    std::mutex listMutex_;
    std::vector<std::thread> workers_;
    QJsonObject manifest_; // under workMutex_
};
