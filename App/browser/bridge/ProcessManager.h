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

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class ProcessManagerHost;
class QCefView;
class QWidget;
class UI_SchemeUrlDialog;

class ProcessManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kHelperServiceModuleId = 240;

    static ProcessManager* instance();
    // True while the singleton exists (asking does not create it).
    static bool exists();
    // Ends the singleton (and with it the service); the application calls it when it quits.
    static void release();
    ~ProcessManager() override;

    // Sends a call to the service. Without a service the call-back hears a negative code at once.
    // owner: the page document that waits for the answer (0: the browser itself); each owner's
    // unanswered calls are bounded on their own.
    void InvokeMethod(const QString& name, const QVariantList& arguments, CallbackFunc callback, quint64 owner = 0);
    // The document has gone: its calls wait no more.
    void ReleaseCallsOf(quint64 owner);
    void InvokeMethodByType(unsigned code, const QVariantList& arguments, CallbackFunc callback);
    void InvokeCommandByType(unsigned code, CallbackFunc callback);
    // Asks before a URL of an outside application is opened; true when it was taken care of
    // (opened, asked or refused). It never waits for the user: the question is shown window-modal
    // and answered later, one at a time for each parent. A page that has been refused
    // kSchemeRefusalLimit times in its current document is refused without asking.
    bool OpenSchemeUrl(const QString& url, bool fromFile, QWidget* parent);
    static constexpr int kSchemeRefusalLimit = 3;

    // The supervisor of the service, null when the service program is missing.
    ZNProcess* process() const { return processes_.value(kHelperServiceModuleId); }

    static void SetHost(ProcessManagerHost* host);
    static ProcessManagerHost* Host();
    // The id a service plugin opened the window windowId under (the plugin's own session id, which
    // the window keeps only when it is one of the reserved ids), else windowId itself.
    static int OpenedSessionOfWindow(int windowId);

    // Test hooks: the service program to start (empty: the one beside the browser), and the
    // always-allowed scheme list of the confirmation (AllowedSchemeManager when left empty).
    static void SetServiceProgramForTest(const QString& path);
    struct SchemeHooks {
        std::function<bool(const QString& scheme)> isAllowed;
        std::function<void(const QString& scheme)> addScheme;
        // Runs the confirmation at once in place of the dialog; returns the dialog's result and
        // whether the box was checked.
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
    void OnSchemeAnswer(QWidget* parent, const QString& url, quint64 document, bool accepted, bool alwaysAllow);

    QMap<int, ZNProcess*> processes_;
    // The external-scheme questions of each parent (a page, or the window of the address bar).
    struct SchemeQuestions {
        QPointer<UI_SchemeUrlDialog> dialog; // the one on screen
        QPointer<QCefView> document;         // the page's view whose document the refusals count
        quint64 generation = 0; // counts its main-frame documents: a late answer of an old one is not counted
        int refusals = 0;
        int unasked = 0; // requests refused without asking since the last question
    };
    QHash<QWidget*, SchemeQuestions> schemeQuestions_;
};
