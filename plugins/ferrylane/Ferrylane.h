#pragma once
// The file-transfer plugin: pages upload local files over FTP, SFTP or as HTTP multipart posts
// ("[plugin.]ftp.uploadFile", "[plugin.]sftp.uploadFile", "[plugin.]http.uploadFiles"), and fetch
// files of the product's temporary folder from the local resources server on 127.0.0.1:9000.
//
// Lives on the service's main thread, which calls every slot. FTP and HTTP jobs run on the global
// thread pool and report back queued; SFTP sessions work through the main thread's event loop.

#include "PluginInterface.h"
#include "UploadParameters.h"

#include <QHash>
#include <QObject>
#include <QStringList>

class QThreadPool;
class SFTPHandler;
namespace JQHttpServer {
class TcpServerManage;
}

class Ferrylane : public QObject, public PluginInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Korvanta.Plugin.FerrylaneInterface" FILE "Ferrylane.json")
    Q_INTERFACES(PluginInterface)
public:
    Ferrylane();
    ~Ferrylane() override;

    void Init(plugin::PluginDelegate* delegate) override;
    int InvokeMethod(const QString& method, const QVariantList& args, plugin::PluginCallback callback) override;

    void InitLocalResourcesServer();
    void ExecHttp(const QString& action, const QString& url, const QStringList& files, const QString& fields,
                  const QString& headers, plugin::PluginCallback callback, const QString& funcName);
    void ExecFtp(const UploadParameters& parameters, const QString& action, const QStringList& files,
                 plugin::PluginCallback callback, const QString& funcName);
    void ExecSftp(const UploadParameters& parameters, const QString& action, const QStringList& files,
                  plugin::PluginCallback callback, const QString& funcName);

private:
    static void OnFileResult(bool successed, const plugin::PluginCallback& callback, const QString& funcName);
    static void OnHttpResult(int result, const QString& message, const plugin::PluginCallback& callback,
                             const QString& funcName);

    JQHttpServer::TcpServerManage* localResourcesServer_ = nullptr;
    // One session a host, port and login: a call never goes to another caller's server and login.
    QMultiHash<QString, SFTPHandler*> sftpHandlers_;  // sessions by login; more than one while one stalls
    QThreadPool* pool_ = nullptr;
};
