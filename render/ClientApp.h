#pragma once
// The engine application object shared by every kind of sub-process, and the process-type rule
// that picks which application object a process gets. Created on the process's main thread.

#include "cef_app.h"

class ClientApp : public CefApp {
public:
    // Values of GetProcessType.
    enum ProcessType { BrowserProcess = 0, RendererProcess = 1, OtherProcess = 3 };

    ClientApp() = default;

    void OnBeforeCommandLineProcessing(const CefString &process_type, CefRefPtr<CefCommandLine> command_line) override;
    void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) override;
    CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() override { return nullptr; }
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return nullptr; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return nullptr; }

    // 0 without a "type" switch, 1 for exactly "renderer", 3 for any other value.
    static int GetProcessType(CefRefPtr<CefCommandLine> command_line);
    // "korvanta" and "macappstores", in that order, each standard and CORS-enabled (17).
    static void RegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar);

private:
    IMPLEMENT_REFCOUNTING(ClientApp);
    DISALLOW_COPY_AND_ASSIGN(ClientApp);
};
