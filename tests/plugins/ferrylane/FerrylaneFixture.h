#pragma once
// The real libFerrylane.so loaded the way the service loads it, and a recording result callback.
// The resources server is moved off port 9000 to a free port, so tests can run side by side.

#include "../../support/PeerProcesses.h"
#include "PluginInterface.h"
#include "PluginKey.h"

#include <QDir>
#include <QList>
#include <QPluginLoader>
#include <QTcpServer>
#include <memory>

namespace ferrytest {

using kvtest::freePort;

struct Answers {
    QList<CallbackEvent> events;
    int count() const { return events.size(); }
    const CallbackEvent& last() const { return events.constLast(); }
};

class Plugin {
public:
    // Environment hooks must be set before this.
    bool load()
    {
        if (!qEnvironmentVariableIsSet("KORVANTA_FERRYLANE_PORT"))
            qputenv("KORVANTA_FERRYLANE_PORT", QByteArray::number(freePort()));
        loader.setFileName(QStringLiteral(KORVANTA_BIN_DIR "/plugins/libFerrylane.so"));
        QObject* root = loader.instance();
        plugin = qobject_cast<PluginInterface*>(root);
        if (!plugin) {
            qWarning() << loader.errorString();
            return false;
        }
        plugin->Init(nullptr);
        return true;
    }
    ~Plugin()
    {
        if (plugin)
            plugin->Uninit();
        loader.unload();
    }

    // Calls the plugin; every answer lands in the returned list.
    std::shared_ptr<Answers> call(const QString& method, const QVariantList& args, int* returned = nullptr)
    {
        auto answers = std::make_shared<Answers>();
        const int code = plugin->InvokeMethod(method, args, [answers](const CallbackEvent& e) { answers->events.append(e); });
        if (returned)
            *returned = code;
        return answers;
    }

    QPluginLoader loader;
    PluginInterface* plugin = nullptr;
};

}  // namespace ferrytest
