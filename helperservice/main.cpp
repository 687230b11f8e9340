// KorvantaHelperService: hosts the plugins outside the browser, serves the browser's calls over
// the local link and quits when the browser is gone or tells it to.

#include "AppHelperClient.h"
#include "PluginLoader.h"
#include "ServiceLogWindow.h"
#include "ServiceOptions.h"

#include <QApplication>
#include <QDebug>
#include <QNetworkProxyFactory>

#include <memory>

#if defined(KORVANTA_HAVE_SHMSERVER)
#include "SharedMemoryDeviceThread.h"
#endif

#if defined(KORVANTA_HAVE_COMMON) && __has_include("BugReport.h")
#include "BugReport.h"
#define KORVANTA_HAVE_BUGREPORT 1
#endif

#if defined(KORVANTA_HAVE_KERNEL) && __has_include("NamedMutex.h")
#include "NamedMutex.h"
#define KORVANTA_HAVE_NAMED_MUTEX 1
#endif

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);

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

#ifdef KORVANTA_HAVE_BUGREPORT
    BugReport::instance()->setName(early.logName);
    BugReport::instance()->init(true);
#endif

    QApplication app(argc, argv);
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QApplication::setQuitOnLastWindowClosed(false);
#ifdef KORVANTA_HAVE_NAMED_MUTEX
    // Created, not taken: a second copy is not refused by it.
    auto appMutex = std::make_unique<NamedMutex>(QStringLiteral("KorvantaAppHelper"));
#endif

    const ServiceOptions options = ServiceOptions::Parse(rawArguments, QCoreApplication::arguments(), standaloneEnv);
    qInfo() << "main" << "AppHelper start...";

    auto client = std::make_shared<AppHelperClient>(options.serverName, options.standalone);
#if defined(KORVANTA_HAVE_SHMSERVER)
    SharedMemoryDeviceThread::Options shmOptions;
    // Test hook: the plugin-call time-out in milliseconds.
    bool timeoutOk = false;
    const int timeoutMs = qEnvironmentVariableIntValue("KORVANTA_SHM_CALL_TIMEOUT_MS", &timeoutOk);
    if (timeoutOk && timeoutMs > 0)
        shmOptions.callTimeoutMs = timeoutMs;
    auto sharedMemory = std::make_shared<SharedMemoryDeviceThread>(client, shmOptions);
    sharedMemory->start(QThread::InheritPriority);
#endif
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
#if defined(KORVANTA_HAVE_SHMSERVER)
    sharedMemory.reset();   // joins its thread, then the endpoint goes and the plugins get Uninit
#endif
    // The plugins' objects and widgets go while the application object still exists.
    PluginLoader::ReleaseInstance();
#ifdef KORVANTA_HAVE_BUGREPORT
    BugReport::instance()->stop();
#endif
#ifdef KORVANTA_HAVE_NAMED_MUTEX
    appMutex.reset();
#endif
    qInfo() << "main" << "AppHelper exit...";
    return code;
}
