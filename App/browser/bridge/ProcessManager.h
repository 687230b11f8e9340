#pragma once
// The browser's single way to the helper service. At first use it ends copies of the service left
// over from an earlier run, starts a fresh one under a supervisor (module id 240) and restarts it
// whenever it stops; it sends calls by name or by message-type code, and carries out what the
// service asks of the browser (open a URL, close, hide or measure a window, quit or hide the
// application, push-message user changes). Main thread only; only the singleton's creation is
// guarded by a mutex.

#include "CallbackEvent.h"
#include "ProcessMessageType.h"
#include "ZNProcess.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class ProcessManagerHost;
class QWidget;

class ProcessManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kHelperServiceModuleId = 240;

    static ProcessManager* instance();
    // Ends the singleton (and with it the service); the application calls it when it quits.
    static void release();
    ~ProcessManager() override;

    // Sends a call to the service. Without a service the call-back hears a negative code at once.
    void InvokeMethod(const QString& name, const QVariantList& arguments, CallbackFunc callback);
    void InvokeMethodByType(unsigned code, const QVariantList& arguments, CallbackFunc callback);
    void InvokeCommandByType(unsigned code, CallbackFunc callback);
    // Asks before a URL of an outside application is opened; true when it was taken care of.
    bool OpenSchemeUrl(const QString& url, bool fromFile, QWidget* parent);

    // The supervisor of the service, null when the service program is missing.
    ZNProcess* process() const { return processes_.value(kHelperServiceModuleId); }

    static void SetHost(ProcessManagerHost* host);
    static ProcessManagerHost* Host();

    // Test hooks: the service program to start (empty: the one beside the browser), and the
    // always-allowed scheme list of the confirmation.
    static void SetServiceProgramForTest(const QString& path);
    struct SchemeHooks {
        std::function<bool(const QString& scheme)> isAllowed;
        std::function<void(const QString& scheme)> addScheme;
        // Runs the confirmation; returns the dialog's result and whether the box was checked.
        std::function<int(const QString& title, bool fromFile, QWidget* parent, bool* alwaysAllow)> ask;
        std::function<bool(const QString& url)> openExternal;
    };
    static void SetSchemeHooks(const SchemeHooks& hooks);
    // Sees every call the manager sends, before it goes (or is answered for want of a service).
    static void SetOutgoingHookForTest(std::function<void(const QString& name, const QVariantList& arguments)> hook);

    static QString ServiceProgramPath();
    static constexpr int kStaleKillWaitMs = 3000;

signals:
    void OnProcessManagerMessageNotify(QString funcName, QVariantList response);

public slots:
    void OnProcessMessageNotify(QString funcName, QVariantList response);
    void OnProcessStateChanged(ZNProcess* process, ZNProcess::ZNProcessState state);

private:
    ProcessManager();
    void CreateSupervisor(const QString& program);
    void OnOpenUrlRequest(const QVariantList& response);

    QMap<int, ZNProcess*> processes_;
};
