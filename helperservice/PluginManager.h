#pragma once

#include "CallbackEvent.h"

#include <QObject>
#include <QVariantList>

#include <memory>

class IPCTransmit;

namespace plugin {

// The service's router to its plugins. This build hosts no plugins yet: no method name has an
// owner, so the dispatch answers every plugin call with "Plugin is not found". What it offers is
// what the browser request dispatch and the log window call. Main thread.
class PluginManager : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<PluginManager> instance();
    static void ReleaseInstance();
    ~PluginManager() override;

    void SetTransmit(IPCTransmit* transmit);
    // True for the numbered service operations and for names a loaded plugin answers to.
    bool ContainsMethod(const QString& method);
    // Routes a call; a call without a target is dropped unanswered. Returns the target's result.
    int InvokeMethod(const QString& method, const QVariantList& args, CallbackFunc callback);
    // Sends a named message to the browser (request id -1); any thread.
    int SendProcessMessage(const QString& method, const QVariantList& arguments);

signals:
    void SendProcessMessageThread(const QString& method, const QVariantList& argumens);

private slots:
    void OnSendProcessMessageThread(const QString& method, const QVariantList& argumens);

private:
    PluginManager();
    IPCTransmit* transmit_ = nullptr;
};

}  // namespace plugin
