#pragma once
// The browser's access to the helper service, as long as the process manager itself is not part of
// the build: starts the service's supervisor when the service program is beside the browser,
// forwards calls to it, and tells the service to exit at release. Main thread.

#include "CallbackEvent.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

class ZNProcess;

class ProcessManager {
public:
    static ProcessManager *instance();
    static void release();

    void InvokeMethod(const QString &method, const QVariantList &arguments, CallbackFunc callback);
    ZNProcess *process() const { return process_; }

private:
    ProcessManager();
    ~ProcessManager();

    ZNProcess *process_ = nullptr;
};
