// Korvanta Helper: the program the page engine starts for its sub-processes (renderer, GPU,
// utility, zygote). Picks the application object by the process type and hands over to the
// engine's sub-process entry, whose result is the exit code.

#include "ClientAppOther.h"
#include "QCefViewRenderApp.h"

int main(int argc, char *argv[])
{
    CefEnableHighDPISupport();
    CefMainArgs mainArgs(argc, argv);

    // The whole command line of this process, as the engine gave it.
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::GetGlobalCommandLine();

    CefRefPtr<CefApp> app;
    switch (ClientApp::GetProcessType(commandLine)) {
    case ClientApp::RendererProcess:
        app = new QCefViewRenderApp();
        break;
    case ClientApp::OtherProcess:
        app = new ClientAppOther();
        break;
    default:
        break;
    }

    const int result = CefExecuteProcess(mainArgs, app, nullptr);
    app = nullptr;
    commandLine = nullptr;
    return result < 0 ? 0 : result;
}
