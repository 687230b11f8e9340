#pragma once
// The hospital assistant plugin of the helper service: a floating assistant sprite, a local HTTP
// route through which hospital systems hand data to a forwarding service and wait for the user's
// answer, and tips and detail pages opened in browser windows through the host's delegate.
//
// Threads: the plugin object and its sprite live on the service's main thread, where every slot
// runs. Routes are taken on the HTTP server's handler threads, then forwarded, waited on and answered
// on the plugin's route threads; the sprite data and the return values they share with the main
// thread are guarded by mutex.

#include "PluginInterface.h"
#include "SpriteData.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QUrl>

#include <list>
#include <memory>
#include <mutex>

class AssistantSprite;
class QJsonObject;
class QMessageBox;
class QSettings;
class QThreadPool;

namespace JQHttpServer {
class Session;
class TcpServerManage;
}  // namespace JQHttpServer

class ZELKAssistantPlugin : public QObject, public PluginInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Korvanta.Plugin.ZELKAssistantPluginInterface" FILE "ZELKAssistantPlugin.json")
    Q_INTERFACES(PluginInterface)
public:
    static constexpr int kTipsWindowId = 65521;
    static constexpr int kDetailWindowId = 65522;
    static constexpr quint16 kDefaultPort = 56001;

    ZELKAssistantPlugin();
    ~ZELKAssistantPlugin() override;

    void Init(plugin::PluginDelegate* delegate) override;
    int InvokeMethod(const QString& method, const QVariantList& args, plugin::PluginCallback callback) override;
    void Uninit() override;

    // Reads config/ZELKAssistant.ini beside the program (copied from the default first).
    void InitConfig();
    // The route: the server calls it on a handler thread for every request. It answers a wrong
    // method or address at once and hands every other request to a route thread of the plugin.
    void OnDataRouting(const QPointer<JQHttpServer::Session>& session);
    // Takes the keys of a forwarding answer's "data" object into the sprite data; opens the detail
    // window a non-text "hisdata" describes. Returns the id of the window it opened, -1 for none.
    int ApplyRouteData(const QJsonObject& data);
    // Whether a web page of this origin may post to the route: the browser's trusted sites (the
    // administrator's list and the user's answers).
    static bool IsTrustedOrigin(const QString& origin);

    // What the settings and the routes made of the state (copies, for the sprite and for tests).
    SpriteData spriteData() const;
    quint16 Port() const { return port; }
    QString ForwardServiceAddress() const { return forwardServiceAddress; }
    QSize TipsSize() const { return tipsSize; }
    QSize DetailSize() const { return detailSize; }
    bool Listening() const { return listening; }
    QString SettingsPath() const;
    // Routes waiting for a return value at this moment.
    int WaitingRoutes() const;

signals:
    void UpdateSpriteData();
    void QuitEventLoop();

public slots:
    void OnSpriteClicked();
    void OnSpriteHover(QRect rect, bool hidden);
    void OnGetWindowGeometry();
    void OnSpriteCloseTipsView();
    void OnQuitApplication();
    void OnSpriteMouseDoubleClick();
    void OnUpdateSpriteData();

private:
    // One waiting route's own return-value slot: filled only by a value that arrives while it waits.
    // A route waits for the value of the window it opened (windowId), or, when it opened none
    // (-1), for one value that no other route's window claims.
    struct RouteWait {
        bool ended = false;
        QString value;
        int windowId = -1;
    };
    struct RouteRequest {
        QString url;
        QMap<QString, QString> header;
        QByteArray body;
    };

    // The route's forwarding, waiting and answer, on a route thread. refreshAfterReply: the sprite
    // data changed and the sprite is yet to be told (a route that does not wait tells it once its
    // answer is out).
    QJsonObject RunRoute(const RouteRequest& request, bool* refreshAfterReply);
    // ApplyRouteData without telling the sprite.
    int TakeRouteData(const QJsonObject& data);
    QByteArray MachineId();
    // A text of this plugin in the user's language (Chinese from the plugin's catalogue, else the
    // English source).
    static QString Translated(const char* source);
    void ReadServerGroup();
    // Ends the one route a value from window windowId answers (-1: a caller of no known window).
    void EndWaitingRoute(const QString& value, int windowId);
    void OpenDetailFromRoute(const QString& url, int winid, const QRect& rect, int flags);
    void ReleaseServer();

    std::shared_ptr<JQHttpServer::TcpServerManage> server;
    AssistantSprite* sprite = nullptr;
    plugin::PluginDelegate* delegate = nullptr;
    bool listening = false;
    int routeThreadCount = 3;  // routes forwarding or waiting at once
    quint16 port = kDefaultPort;
    QString forwardServiceAddress;
    QUrl forwardUrl;  // forwardServiceAddress, read once for every route
    QSettings* settings = nullptr;
    SpriteData data;
    QSize tipsSize = QSize(326, 255);
    QSize detailSize = QSize(520, 346);
    QString windowReturnValue;
    mutable std::mutex mutex;
    std::list<std::shared_ptr<RouteWait>> waits;
    QByteArray machineId;
    bool stopping = false;  // the server is being released: no route starts waiting
    // Routes wait in event loops of their own threads: the server's handler threads would hand
    // them the next request inside that loop, and an earlier route could not answer before a
    // later one had ended.
    std::unique_ptr<QThreadPool> routePool;
    QPointer<QMessageBox> listenWarning;
};
