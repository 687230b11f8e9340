/*
 * Creates one shared manager on first use, which owns the supervisor of the helper program if that
 * program can be run. Calls are passed to the supervisor, or answered here with a failure when
 * there is none. The instance pointer has no lock.
 */
#include "ProcessManager.h"

#include "ZNProcess.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

namespace {
ProcessManager *g_instance = nullptr;
const char kServiceProgram[] = "KorvantaHelperService";
}

ProcessManager *ProcessManager::instance()
{
    if (!g_instance)
        g_instance = new ProcessManager();
    return g_instance;
}

void ProcessManager::release()
{
    // A later instance() call builds a new manager and tries to start the service again, so
    // release belongs after the last call.
    delete g_instance;
    g_instance = nullptr;
}

ProcessManager::ProcessManager()
{
    const QString program = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kServiceProgram);
    if (qEnvironmentVariableIsSet("KORVANTA_NO_HELPER_SERVICE") || !QFileInfo(program).isExecutable()) {
        qInfo() << "ProcessManager: helper service not started:" << program;
        return;
    }
    process_ = new ZNProcess(program, QStringList(), 0);
}

ProcessManager::~ProcessManager()
{
    if (process_)
        process_->Terminate(true);
    delete process_;
}

void ProcessManager::InvokeMethod(const QString &method, const QVariantList &arguments, CallbackFunc callback)
{
    // Without a supervisor the callback runs before this method returns, so a caller must be ready
    // for its answer at once.
    if (!process_) {
        if (callback) {
            CallbackEvent event;
            event.code = -1;
            event.msg = "helper service not running";
            event.funcName = method.toStdString();
            callback(event);
        }
        return;
    }
    process_->SendMessage(method, arguments, std::move(callback));
}
