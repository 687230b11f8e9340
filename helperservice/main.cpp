// KorvantaHelperService: hosts the plugins outside the browser, serves the browser's calls over
// the local link and quits when the browser is gone or tells it to.

#include "AppHelperClient.h"
#include "BugReport.h"
#include "NamedMutex.h"
#include "PluginLoader.h"
#include "ServiceLogWindow.h"
#include "ServiceOptions.h"
#include "SharedMemoryDeviceThread.h"

#include <QApplication>
#include <QDebug>
#include <QNetworkProxyFactory>

#include <memory>

#include <sys/stat.h>

int main(int argc, char* argv[])
{
    // What the program writes for the user (logs, settings, stores, the engine's profile and cache)
    // is the user's alone; sub-processes inherit this.
    ::umask(077);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    // The service's windows are plain widgets: raster surfaces, so showing one does not load the
    // GL driver (with a software driver, tens of megabytes resident in every service).
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);

    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    const QString standaloneEnv =
        qEnvironmentVariableIsSet("APP_STANDALONE") ? qEnvironmentVariable("APP_STANDALONE") : QString();
    const ServiceOptions early = ServiceOptions::Parse(rawArguments, rawArguments, standaloneEnv);

    // A hidden service needs no screen: without a display it still runs, off screen.
    if (!early.showWindow && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    BugReport::instance()->setName(early.logName);
    BugReport::instance()->init(true);

    QApplication app(argc, argv);
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QApplication::setQuitOnLastWindowClosed(false);
    // Created, not taken: a second copy is not refused by it.
    auto appMutex = std::make_unique<NamedMutex>(QStringLiteral("KorvantaAppHelper"));

    const ServiceOptions options = ServiceOptions::Parse(rawArguments, QCoreApplication::arguments(), standaloneEnv);
    qInfo() << "main" << "AppHelper start...";

    auto client = std::make_shared<AppHelperClient>(options.serverName, options.standalone);
    SharedMemoryDeviceThread::Options shmOptions;
    // Test hook: the plugin-call time-out in milliseconds.
    bool timeoutOk = false;
    const int timeoutMs = qEnvironmentVariableIntValue("KORVANTA_SHM_CALL_TIMEOUT_MS", &timeoutOk);
    if (timeoutOk && timeoutMs > 0)
        shmOptions.callTimeoutMs = timeoutMs;
    auto sharedMemory = std::make_shared<SharedMemoryDeviceThread>(client, shmOptions);
    sharedMemory->start(QThread::InheritPriority);
    ServiceLogWindow* window = nullptr;
    if (options.showWindow) {
        window = new ServiceLogWindow;
        window->ConnectClient(client);
        window->show();
    }

    const int code = app.exec();

    qInfo() << "main" << "AppHelper end... release something";
    delete window;
    client.reset();
    sharedMemory.reset();   // joins its thread, then the endpoint goes and the plugins get Uninit
    // The plugins' objects and widgets go while the application object still exists.
    PluginLoader::ReleaseInstance();
    BugReport::instance()->stop();
    appMutex.reset();
    qInfo() << "main" << "AppHelper exit...";
    return code;
}
