/*
 * Routes calls by name to plugins and carries the plugins' own requests back to the browser. The
 * loader finds the plugins. Once it has finished, each root object that implements the plugin
 * interface gets Init and enters a table keyed by IID, and calls that came earlier are then run
 * from a queue. Routing turns the alias in a call's name into an IID through the loader, then the
 * IID into a plugin through the table. Outgoing messages pass through a signal, which brings them
 * to the manager's thread before the transmit object is used. A plugin leaves the table before it
 * gets Uninit.
 */
#include "PluginManager.h"

#include "IPCTransmit.h"
#include "PluginLoader.h"
#include "ProcessMessageType.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThread>
#include <QTimer>

namespace plugin {

namespace {
QMutex g_instanceMutex;
std::shared_ptr<PluginManager> g_instance;
}  // namespace

// The constructor runs under the lock, so nothing it calls may ask for instance() again: the mutex
// is not recursive. A call after ReleaseInstance builds a new manager.
std::shared_ptr<PluginManager> PluginManager::instance()
{
    QMutexLocker lock(&g_instanceMutex);
    if (!g_instance)
        g_instance.reset(new PluginManager);
    return g_instance;
}

void PluginManager::ReleaseInstance()
{
    // The pointer is swapped out under the lock, but the plugins are told Uninit after its
    // release, so one that calls instance() from there does not deadlock. Uninit happens now even
    // if others still hold the manager.
    std::shared_ptr<PluginManager> manager;
    {
        QMutexLocker lock(&g_instanceMutex);
        manager.swap(g_instance);
    }
    if (manager)
        manager->UninitAll();
}

PluginManager::PluginManager()
{
    qRegisterMetaType<CallbackEvent>("plugin::PluginCallbackEvent");
    loader_ = PluginLoader::instance();
    connect(loader_.get(), &PluginLoader::signalPluginStatusChanged, this, &PluginManager::slotPluginStatusChaneged);
    connect(loader_.get(), &PluginLoader::signalPluginAboutToUnload, this, &PluginManager::OnPluginAboutToUnload);
    connect(loader_.get(), &PluginLoader::signalPluginsLoaded, this, &PluginManager::OnPluginsLoaded);
    // Two triggers lead to InitPlugins: this timer and signalPluginsLoaded. A timer that fires
    // while loading still runs changes nothing, and the signal then does the work.
    QTimer::singleShot(10, this, &PluginManager::InitPlugins);
    // The automatic connection type decides at each emit: from another thread the message is
    // queued to the manager's thread, from that thread itself the slot runs at once.
    connect(this, &PluginManager::SendProcessMessageThread, this, &PluginManager::OnSendProcessMessageThread);
}

PluginManager::~PluginManager()
{
    // After ReleaseInstance the table is already empty, so no plugin gets Uninit twice.
    UninitAll();
    qInfo() << "plugin::PluginManager::~PluginManager";
}

void PluginManager::SetTransmit(IPCTransmit* transmit)
{
    // The pointer is not owned: whoever sets it must keep it alive while it is set. With null,
    // outgoing messages are dropped.
    transmit_.store(transmit);
}

void PluginManager::InitPlugin(const QString& iid, QObject* instance)
{
    PluginInterface* plugin = qobject_cast<PluginInterface*>(instance);
    if (!plugin || table_.contains(iid))
        return;
    // Init runs before the plugin enters the table, so no call is routed to it until Init has
    // returned.
    plugin->Init(this);
    table_.insert(iid, plugin);
    QThread::msleep(10);
}

void PluginManager::InitPlugins()
{
    // Not before the load task has finished (signalPluginsLoaded brings us back then): the table
    // would stay empty for good.
    if (plugins_initialised_ || !loader_->IsLoaded())
        return;
    // Set before the first Init, because a plugin may call back into the manager from there, and a
    // nested InitPlugins must return at once.
    plugins_initialised_ = true;
    const auto loaded = loader_->GetLoadedPlugins();
    for (const auto& pair : loaded) {
        if (pair.second)
            InitPlugin(pair.first, pair.second);
    }
    // Each task leaves the queue before it runs, since it may add others. With A and B waiting, an
    // A that hands C to WhenReady finds B still queued, so C is appended and runs after B.
    while (!waiting_.empty()) {
        const std::function<void()> task = std::move(waiting_.front());
        waiting_.pop_front();
        task();
    }
}

void PluginManager::WhenReady(std::function<void()> task)
{
    if (!task)
        return;
    // Being initialised is not enough: while older tasks still wait, a new one must queue behind
    // them to keep the order.
    if (plugins_initialised_ && waiting_.empty()) {
        task();
        return;
    }
    waiting_.push_back(std::move(task));
    InitPlugins();
}

void PluginManager::UninitAll()
{
    // Copy first: a plugin's Uninit may come back into the manager.
    const QMap<QString, PluginInterface*> table = table_;
    // Emptied before the first Uninit, so a nested call finds no plugin that is being shut down.
    table_.clear();
    for (PluginInterface* plugin : table)
        plugin->Uninit();
}

void PluginManager::OnPluginsLoaded(const QStringList& files)
{
    InitPlugins();
    QVariantList arguments;
    for (const QString& f : files)
        arguments << f;
    SendProcessMessage(QString::fromStdString(ProcessMessageTypeName(kPluginManagerGetPlugins)), arguments);
}

QString PluginManager::DevicesPluginIid()
{
    return loader_->GetIidByAlias(QLatin1String(kDevicesAlias), true);
}

QString PluginManager::GetPluginIid(const QString& method)
{
    // "plugin.Foo.bar" looks up the alias "Foo", and so does "Foo.bar". A name without a dot
    // belongs to no plugin.
    const QStringList parts = method.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return QString();
    if (parts.at(0) == QLatin1String("plugin"))
        return loader_->GetIidByAlias(parts.at(1), true);
    const QString iid = loader_->GetIidByAlias(parts.at(0), true);
    // An unknown first part falls back to the devices plugin; the "plugin." form above has no such
    // fallback.
    return iid.isEmpty() ? DevicesPluginIid() : iid;
}

PluginInterface* PluginManager::FindPlugin(const QString& method)
{
    // A call that comes after loading but before the start-up initialisation was due initialises
    // the plugins first, so that it is not lost.
    InitPlugins();
    const QString iid = GetPluginIid(method);
    return iid.isEmpty() ? nullptr : table_.value(iid);
}

bool PluginManager::ContainsMethod(const QString& method)
{
    // Asks the loader, not the table, so a name can be known here before its plugin has had Init.
    return IsProcessMessageType(ProcessMessageTypeFromName(method.toStdString())) || !GetPluginIid(method).isEmpty();
}

int PluginManager::InvokeMethod(const QString& method, const QVariantList& args, CallbackFunc callback)
{
    InitPlugins();
    if (!plugins_initialised_) {
        // Still loading: the call waits for its plugin rather than hearing that there is none.
        WhenReady([this, method, args, callback] { InvokeMethod(method, args, callback); });
        // 0 means accepted, not done: the result comes through the callback when the queued call
        // is routed.
        return 0;
    }
    const unsigned code = ProcessMessageTypeFromName(method.toStdString());
    PluginInterface* target = nullptr;
    if (code == kDevicePluginShowManager) {
        target = table_.value(DevicesPluginIid());
    } else if (code == kPluginManagerGetPlugins || code == kPluginManagerStatusChanged) {
        return loader_->InvokeMethod(code, args, std::move(callback));
    } else {
        target = FindPlugin(method);
    }
    if (!target) {
        qWarning() << "plugin::PluginManager::InvokeMethod" << "method: " << method << "has no plugin";
        if (callback) {
            CallbackEvent event;
            event.code = -99;
            event.msg = "Plugin is not found";
            event.funcName = CallbackNameOf(args);
            callback(event);
        }
        return -1;
    }
    // Sizes only: arguments carry patient data and credentials.
    QStringList sizes;
    // Text counts as UTF-8 bytes and a number as its digits: "abc" and 12 are logged as "3,2".
    for (const QVariant& a : args)
        sizes << QString::number(a.toByteArray().size());
    qInfo() << "plugin::PluginManager::InvokeMethod" << "method: " << method << "arguments size: " << args.size()
            << "bytes:" << sizes.join(QLatin1Char(','));
    return target->InvokeMethod(method, args, std::move(callback));
}

void PluginManager::slotPluginStatusChaneged(const QString& iid, bool isLoad)
{
    if (isLoad) {
        if (QObject* instance = loader_->GetPluginInstance(iid))
            InitPlugin(iid, instance);
    } else {
        // Just drops the entry: Uninit belongs to OnPluginAboutToUnload, and the plugin's library
        // may be gone by now.
        table_.remove(iid);
    }
}

void PluginManager::OnPluginAboutToUnload(const QString& iid)
{
    // Taken out first, so calls made during Uninit no longer reach this plugin.
    PluginInterface* plugin = table_.take(iid);
    if (plugin)
        plugin->Uninit();
}

// ---- delegate ----

int PluginManager::OpenUrl(const QString& url, int session_id, const QRect& appear, int browser_kernel, int open_flags)
{
    if (!transmit_.load())
        return -1;
    QJsonObject o;
    o.insert(QStringLiteral("url"), url);
    o.insert(QStringLiteral("session_id"), session_id);
    o.insert(QStringLiteral("appear_x"), appear.x());
    o.insert(QStringLiteral("appear_y"), appear.y());
    o.insert(QStringLiteral("appear_width"), appear.width());
    o.insert(QStringLiteral("appear_height"), appear.height());
    o.insert(QStringLiteral("open_flags"), open_flags);
    o.insert(QStringLiteral("browser_kernel"), browser_kernel);
    SendProcessMessage(QStringLiteral("OpenUrl"),
                       {QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))});
    // 0 says that the request was passed on, not that a page was opened.
    return 0;
}

int PluginManager::SendWindowMessage(const char* name, int windowId)
{
    if (!transmit_.load())
        return -1;
    SendProcessMessage(QString::fromLatin1(name), {windowId});
    // Success is reported as the window id itself, so GetWindowGeometry too returns the id and not
    // a geometry.
    return windowId;
}

int PluginManager::CloseWindowByWindowId(int windowId)
{
    return SendWindowMessage("CloseWindowByWindowId", windowId);
}

int PluginManager::HideWindowByWindowId(int windowId)
{
    return SendWindowMessage("HideWindowByWindowId", windowId);
}

int PluginManager::GetWindowGeometry(int windowId)
{
    return SendWindowMessage("GetWindowGeometry", windowId);
}

void PluginManager::OnWindowGeometry(const QRect& rect)
{
    qInfo() << "plugin::PluginManager::OnWindowGeometry" << rect;
}

void PluginManager::HiddenApplication()
{
    if (transmit_.load())
        SendProcessMessage(QStringLiteral("plugin-hidden-application"), {});
}

void PluginManager::ShutdownApplication()
{
    if (transmit_.load())
        SendProcessMessage(QStringLiteral("plugin-shutdown-application"), {});
}

int PluginManager::SendProcessMessage(const QString& method, const QVariantList& arguments)
{
    emit SendProcessMessageThread(method, arguments);
    return 0;
}

void PluginManager::OnPeripheralReceived(const QObject* peripherals)
{
    qInfo() << "plugin::PluginManager::OnPeripheralReceived" << (peripherals ? peripherals->children().size() : 0);
    if (PluginInterface* devices = table_.value(DevicesPluginIid()))
        devices->OnPeripheralReceived(peripherals);
}

void PluginManager::OnSendProcessMessageThread(const QString& method, const QVariantList& argumens)
{
    // Read once, so the null test and the send below use the same pointer even if SetTransmit runs
    // in between.
    IPCTransmit* transmit = transmit_.load();
    if (!transmit)
        return;
    // The browser does not answer these; should it, the answer is only logged (also after the manager).
    ZNProcessMessagePtr message = ZNProcessMessage::Create(method.toStdString(), [](const CallbackEvent& event) {
        qInfo() << "plugin::PluginManager::callbackEvent" << event.code << QString::fromStdString(event.msg);
    });
    for (const QVariant& argument : argumens)
        message->AddArgument(argument);
    transmit->SendMessage(std::move(message), -1);
}

void PluginManager::callbackEvent(const CallbackEvent& event)
{
    qInfo() << "plugin::PluginManager::callbackEvent" << event.code << QString::fromStdString(event.msg);
}

}  // namespace plugin
