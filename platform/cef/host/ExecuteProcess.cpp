#include "cef_app.h"

#include <QCoreApplication>

namespace QtWebEngineCore {
// The engine's own sub-process entry, exported by the engine library.
int processMain(int argc, const char **argv);
} // namespace QtWebEngineCore

int CefExecuteProcess(const CefMainArgs &args, CefRefPtr<CefApp>, void *)
{
    CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
    cl->InitFromArgv(args.argc, args.argv);
    if (!cl->HasSwitch("type"))
        return -1;
    if (QCoreApplication::instance())
        return QtWebEngineCore::processMain(args.argc, const_cast<const char **>(args.argv));
    // The engine's sub-processes expect a Qt application object, as its own helper program has.
    int argc = args.argc;
    QCoreApplication app(argc, args.argv);
    return QtWebEngineCore::processMain(args.argc, const_cast<const char **>(args.argv));
}
