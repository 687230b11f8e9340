/*
 * Tells the kinds of process apart by a command-line switch and declares the custom schemes to the
 * engine through a static function that the engine's callback forwards to.
 */
#include "ClientApp.h"

namespace {
const int kSchemeOptions = CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_CORS_ENABLED; // 17
}

void ClientApp::OnBeforeCommandLineProcessing(const CefString &, CefRefPtr<CefCommandLine>) {}

void ClientApp::OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar)
{
    RegisterCustomSchemes(registrar);
}

int ClientApp::GetProcessType(CefRefPtr<CefCommandLine> command_line)
{
    // A null command line counts as the browser process. A value such as "gpu-process" gives
    // OtherProcess.
    if (!command_line || !command_line->HasSwitch("type"))
        return BrowserProcess;
    return command_line->GetSwitchValue("type").toQString() == QLatin1String("renderer") ? RendererProcess
                                                                                          : OtherProcess;
}

void ClientApp::RegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar)
{
    if (!registrar)
        return;
    // CEF expects the same schemes with the same options in every process.
    registrar->AddCustomScheme("korvanta", kSchemeOptions);
    registrar->AddCustomScheme("macappstores", kSchemeOptions);
}
