/*
 * Keeps one shared router object, built on first use, which carries named messages to the transmit
 * and turns calls away. A send becomes a signal, and the connected slot builds the message and
 * hands it over. SetTransmit has to come first, as messages sent without a transmit are dropped.
 */
#include "PluginManager.h"

#include "IPCTransmit.h"
#include "ProcessMessageType.h"

#include <QDebug>
#include <QMutex>

namespace plugin {

namespace {
QMutex g_instanceMutex;
std::shared_ptr<PluginManager> g_instance;
}  // namespace

std::shared_ptr<PluginManager> PluginManager::instance()
{
    QMutexLocker lock(&g_instanceMutex);
    if (!g_instance)
        g_instance.reset(new PluginManager);
    return g_instance;
}

void PluginManager::ReleaseInstance()
{
    QMutexLocker lock(&g_instanceMutex);
    // Drops only this reference: an object held elsewhere lives on, while the next instance()
    // builds a new one without a transmit. A last reference dies under the lock, so the destructor
    // must not call instance().
    g_instance.reset();
}

PluginManager::PluginManager()
{
    // The automatic connection calls the slot directly for a send from this object's thread and
    // queues it for a send from another.
    connect(this, &PluginManager::SendProcessMessageThread, this, &PluginManager::OnSendProcessMessageThread);
}

PluginManager::~PluginManager()
{
    qInfo() << "plugin::PluginManager::~PluginManager";
}

void PluginManager::SetTransmit(IPCTransmit* transmit)
{
    transmit_ = transmit;
}

bool PluginManager::ContainsMethod(const QString& method)
{
    return IsProcessMessageType(ProcessMessageTypeFromName(method.toStdString()));
}

int PluginManager::InvokeMethod(const QString& method, const QVariantList& args, CallbackFunc callback)
{
    Q_UNUSED(callback)
    qInfo() << "plugin::PluginManager::InvokeMethod" << "method: " << method << "arguments size: " << args.size()
            << "- no plugin serves it";
    // The callback is not run, so -1 is the only answer a caller gets.
    return -1;
}

int PluginManager::SendProcessMessage(const QString& method, const QVariantList& arguments)
{
    emit SendProcessMessageThread(method, arguments);
    return 0;
}

void PluginManager::OnSendProcessMessageThread(const QString& method, const QVariantList& argumens)
{
    if (!transmit_)
        return;
    ZNProcessMessagePtr message = ZNProcessMessage::Create(method.toStdString(), [](const CallbackEvent& event) {
        qInfo() << "plugin::PluginManager::callbackEvent" << event.code << QString::fromStdString(event.msg);
    });
    for (const QVariant& argument : argumens)
        message->AddArgument(argument);
    transmit_->SendMessage(std::move(message), -1);
}

}  // namespace plugin
