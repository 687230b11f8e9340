#pragma once
// The render delegate that puts the scripting interface into every page: for each script
// context a QCefClient with window.QClient, QSignature and showModalDialog (read-only), the
// query functions ExcuteQuery/ExcuteQueryCancel of the message router, and the delivery of the
// browser's "QClient#TriggerEventNotify" events to the right client. Owns the shared-memory call
// object whose call function every client gets. Render thread.

#include "QCefClient.h"
#include "QCefViewRenderApp.h"

#include "cef_message_router.h"

#include <memory>
#include <unordered_map>

class ZNSharedMemoryCallback;

namespace QCefViewDefaultRenderDelegate {

// Makes the delegate and adds it to |delegates|.
void CreateRenderDelegate(QCefViewRenderApp::DelegateSet &delegates);

// Runs |call| on a worker thread and gives up after |timeoutMs|, answering "" then: a service
// that never answers must not hold the page's script for ever. The abandoned call finishes on its
// own thread whenever its answer comes.
QCefClient::CallFunction WithTimeout(QCefClient::CallFunction call, int timeoutMs);
// How long a synchronous call waits (35 s by default, above the service's own 30 s for plugins).
int CallTimeoutMs();
void SetCallTimeoutForTesting(int ms);

// Test hook: the names of the shared segment and of its three semaphores, for delegates made
// from now on (empty texts restore the system's names).
void SetSharedMemoryNamesForTesting(const QString &segment, const QString &ask, const QString &answer,
                                    const QString &response);

// Test hook: a call function given to every client made from now on, in place of the
// shared-memory call (an empty function restores it).
void SetCallFunctionForTesting(QCefClient::CallFunction call);
// |call| as the page objects of |frame| get it: a call that leaves for the helper service is made
// only for a trusted origin of the frame's document; for any other it answers
// {"code":-403,"data":...} at once (and asks the browser to put the question, when it may).
QCefClient::CallFunction GateForTrust(QCefClient::CallFunction call, CefRefPtr<CefFrame> frame);

class RenderDelegate : public QCefViewRenderApp::RenderDelegate {
public:
    RenderDelegate();
    ~RenderDelegate() override;

    void OnWebKitInitialized(CefRefPtr<QCefViewRenderApp> app) override;
    void OnBrowserCreated(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser,
                          CefRefPtr<CefDictionaryValue> extra_info) override;
    void OnBrowserDestroyed(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser) override;
    CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<QCefViewRenderApp> app) override;
    void OnContextCreated(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;
    void OnUncaughtException(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser,
                             CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                             CefRefPtr<CefV8Exception> exception, CefRefPtr<CefV8StackTrace> stackTrace) override;
    void OnFocusedNodeChanged(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser,
                              CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node) override;
    bool OnProcessMessageReceived(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message) override;

    // A browser event whose listeners are page functions, or page-object functions that do not wait.
    bool TakesWithoutWaiting(CefRefPtr<QCefViewRenderApp> app, CefRefPtr<CefBrowser> browser,
                             CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message) override;

    bool OnTriggerEventNotify(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source_process,
                              CefRefPtr<CefProcessMessage> message);

    // The client of a live context, or none.
    CefRefPtr<QCefClient> client(int browserId, int64_t frameId) const;
    size_t browserCount() const { return clients_.size(); }
    // Drops the shared-memory call object (when the application object goes); later synchronous
    // calls answer "".
    void ReleaseSharedMemory();

private:
    typedef std::unordered_map<int64_t, CefRefPtr<QCefClient>> FrameClients;

    CefRefPtr<CefMessageRouterRendererSide> router_;
    std::unordered_map<int, FrameClients> clients_;
    std::shared_ptr<ZNSharedMemoryCallback> sharedMemory_;

    IMPLEMENT_REFCOUNTING(RenderDelegate);
    DISALLOW_COPY_AND_ASSIGN(RenderDelegate);
};

} // namespace QCefViewDefaultRenderDelegate
