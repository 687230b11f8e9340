#include "BrowserHandledCalls.h"

#include "BrowserInvokeBridge.h"

#include <QDebug>

namespace {
BrowserHandledCalls g_default;
BrowserHandledCalls* g_handler = nullptr;

// Compared in lower case.
const char* const kAnyCaseMethods[] = {
    "closewindow", "showfullscreenwindow", "showminimizedwindow", "shownormalwindow", "showmaximizedwindow",
    "showdevicewidget", "reloadforce", "rootwindowids", "activerootwindow", "devicesysinfo",
    "restartandclearbrowsercache", "getbrowserversion", "getbrowserversioncode", "sendpagedata",
    "windowreturnvalue", "enableime", "disableime", "clipboard.writetext", "clipboard.readtext",
    "setautologinsubmit"};
} // namespace

bool BrowserHandledCalls::IsBrowserFunction(const QString& functionName)
{
    static const QStringList names{QStringLiteral("exec"),    QStringLiteral("DomMeta"),
                                   QStringLiteral("notification"), QStringLiteral("openUrl"),
                                   QStringLiteral("setWindowRect"), QStringLiteral("getWindowRect")};
    return names.contains(functionName);
}

bool BrowserHandledCalls::IsEmbeddedIeMethod(const QString& method)
{
    return method.startsWith(QLatin1String("onInitIEWindowOfEmbed")) ||
           method.startsWith(QLatin1String("onShowIEWindowOfEmbed")) ||
           method.startsWith(QLatin1String("onMoveIEWindowOfEmbed")) ||
           method.startsWith(QLatin1String("onHideIEWindowOfEmbed"));
}

bool BrowserHandledCalls::IsBrowserMethod(const QString& method)
{
    if (method == QLatin1String("ExitFullscreen") || method.startsWith(QLatin1String("savePassword")) ||
        method == QLatin1String("GetMac") || method == QLatin1String("GetIP"))
        return true;
    const QString lower = method.toLower();
    for (const char* name : kAnyCaseMethods) {
        if (lower == QLatin1String(name))
            return true;
    }
    return false;
}

void BrowserHandledCalls::OnFunctionCall(BrowserInvokeBridge* bridge, int, int64_t, const QString& functionName,
                                         const QString& method, const QVariantList& arguments)
{
    if (functionName == QLatin1String("notification")) {
        if (arguments.size() == 2)
            emit bridge->OnRemoteNotification(arguments.at(0).toString(), arguments.at(1).toString());
        return;
    }
    qInfo() << "BrowserHandledCalls::OnFunctionCall" << functionName << method << "not available in this build";
}

void BrowserHandledCalls::OnEmbeddedIeCall(BrowserInvokeBridge*, const QString& method, const QVariantList&)
{
    qInfo() << "BrowserHandledCalls::OnEmbeddedIeCall" << method << "not available in this build";
}

void BrowserHandledCalls::OnMethodCall(BrowserInvokeBridge* bridge, int browserId, int64_t frameId,
                                       const QString& method, const QVariantList& arguments)
{
    if (method.startsWith(QLatin1String("savePassword"))) {
        emit bridge->framePasswordChanging(browserId, frameId, method, arguments);
        return;
    }
    qInfo() << "BrowserHandledCalls::OnMethodCall" << method << "not available in this build";
}

BrowserHandledCalls* BrowserHandledCalls::instance()
{
    return g_handler ? g_handler : &g_default;
}

void BrowserHandledCalls::SetInstance(BrowserHandledCalls* handler)
{
    g_handler = handler;
}
