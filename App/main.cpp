// Korvanta: the browser program. One entry for two kinds of process: an engine sub-process command
// line runs only the engine's sub-process entry; the browser process starts, runs and ends in a
// fixed order (restart guard, single instance, forced update, engine, application, first window).

#include "BrowserSchemeHandler.h"
#include "BugReport.h"
#include "CCefManager.h"
#include "Config.h"
#include "MainContextImpl.h"
#include "NamedMutex.h"
#include "RestartMarker.h"
#include "RootWindowManagerImpl.h"
#include "QCefViewRenderApp.h"
#include "RenderHost.h"
#include "ZNApplication.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QSocketNotifier>
#include <QStringList>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// The browser's mutex, held from the application's initialisation to the end; the restart tool
// waits for it to vanish.
const wchar_t kBrowserMutexName[] = L"MV_BROWSER_CLIENT_WIN7";

namespace {

// The engine starts the render sub-process program beside the browser once it exists.
void pointEngineAtHelper(const char *argv0)
{
    if (qEnvironmentVariableIsSet("QTWEBENGINEPROCESS_PATH"))
        return;
    const QString dir = QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
    const QString helper = dir + QLatin1String("/Korvanta Helper");
    if (QFileInfo(helper).isExecutable())
        qputenv("QTWEBENGINEPROCESS_PATH", QFile::encodeName(helper));
}

// SIGTERM and SIGINT (log-out, an administrator's kill) end the browser through its own quit
// sequence, so windows close and the termination work runs. The handler only writes a byte.
int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    if (g_signalPipe[0] >= 0)
        (void)!::write(g_signalPipe[0], &byte, 1);
}

void quitOnSignals(QObject *owner)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [](int fd) {
        char byte = 0;
        (void)!::read(fd, &byte, 1);
        qInfo() << "main: quit signal";
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Type(ZNApplication::kQuitEvent)));
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Remote debugging lets whoever reaches the port run script in every page, and a loopback port is
// open to every local user: it opens only when the settings ("remoteDebugging") or the command
// line ("--remote-debugging-port", optionally "=<port>") ask for it. 0 keeps it closed.
int remoteDebuggingPort(const QStringList &arguments)
{
    const QString option = QStringLiteral("--remote-debugging-port");
    bool asked = Config::getRemoteDebugging();
    QString port = QString::number(Config::getRemoteDebuggingPort());
    for (const QString &word : arguments.mid(1)) {
        if (word == option) {
            asked = true;
        } else if (word.startsWith(option + QLatin1Char('='))) {
            asked = true;
            port = word.mid(option.size() + 1);
        }
    }
    if (!asked)
        return 0;
    bool ok = false;
    const int number = port.toInt(&ok);
    if (!ok || number < 1 || number > 65535) {
        qWarning() << "main: remote debugging stays closed, no port" << port;
        return 0;
    }
    qInfo() << "main: remote debugging on 127.0.0.1 port" << number;
    return number;
}

// With the GPU off the engine draws every frame in software; uploading it to OpenGL only to have a
// software OpenGL driver compose it costs start-up time and memory. The page views are then drawn
// by Qt Quick's software renderer, unless the user chose a renderer.
void drawPagesInSoftwareWithoutGpu(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QMLSCENE_DEVICE"))
        return;
    bool gpuOff = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ').contains("--disable-gpu");
    for (int i = 1; i < argc && !gpuOff; ++i)
        gpuOff = qstrcmp(argv[i], "--disable-gpu") == 0;
    if (gpuOff)
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}

} // namespace

int main(int argc, char *argv[])
{
    // What the program writes for the user (logs, settings, stores, the engine's profile and cache)
    // is the user's alone; sub-processes inherit this.
    ::umask(077);
    QCoreApplication::addLibraryPath(QStringLiteral("imageformats"));
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);  // the page engine needs it

    auto *context = new MainContextImpl(true);
    if (!CCefManager::IsBrowserProcess(argc, argv)) {
        const int result = context->Initialize(argc, argv);
        delete context;
        return result > 0 ? result : 0;
    }

    // Schemes are registered before the application object exists.
    pointEngineAtHelper(argv[0]);
    drawPagesInSoftwareWithoutGpu(argc, argv);
    RenderHost::installPerPage([] { return CefRefPtr<CefApp>(new QCefViewRenderApp()); });
    BrowserSchemeHandler::registerScheme();

    auto *app = new ZNApplication(argc, argv);
    BugReport::instance()->init(qEnvironmentVariableIsSet("KORVANTA_LOG_STDOUT"));

    // Restart guard: while the restart tool holds its marker, this start ends at once.
    if (RestartMarker::inProgress(5000)) {
        qInfo() << "main: a restart is in progress";
        delete context;
        delete app;
        return -1;
    }

    if (app->isRunning()) {
        delete context;
        const bool delivered = app->sendToRunningInstance();
        // Not delivered is a failure: never the code a shell takes for success.
        if (!delivered)
            qWarning() << "main: the running instance did not take the command line";
        delete app;
        return delivered ? 1 : 2;
    }

    QDir::setCurrent(QCoreApplication::applicationDirPath());

    if (app->forceUpgradeCheck()) {
        delete context;
        delete app;
        return 0;
    }

    CefSettingManager::remote_debugging_port = remoteDebuggingPort(QCoreApplication::arguments());
    context->SetTerminateWhenAllWindowsClosed(Config::getAppModeNotQuitWhenClose() == 0);
    const int initResult = context->Initialize(argc, argv);
    if (initResult >= 0) {
        delete context;
        delete app;
        return initResult;
    }

    app->initialize();
    app->registerMetaTypes();

    auto *mutex = new NamedMutex(QString::fromWCharArray(kBrowserMutexName));
    if (!mutex->tryLock())
        qWarning() << "main: browser mutex not taken:" << mutex->errorString();

    if (Config::getAppModeNotMasterBrowserMainWindow() == 0) {
        RootWindowConfig config;
        ZNApplication::parseCommandLine(config, QCoreApplication::arguments());
        if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
            manager->CreateRootWindow(config);
    } else {
        // No page to wait for: the tray and the services come at once.
        app->watchFirstPaint(nullptr);
    }
    // With NotQuitWhenClose the browser stays with its tray icon; otherwise the root-window manager
    // ends the loop after the last window once the termination work has run. Either way Qt must
    // not end the loop on its own.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    app->postInitialize();
    quitOnSignals(app);

    context->RunMessageLoop();
    const int result = app->exec();
    // A page the engine still holds for a profile of the application's goes before that profile,
    // while the application exists: its view's renderer cannot be ended without it.
    for (QWebEngineProfile *profile : app->findChildren<QWebEngineProfile *>())
        qDeleteAll(profile->findChildren<QWebEnginePage *>(QString(), Qt::FindDirectChildrenOnly));

    context->Shutdown();
    delete mutex;
    delete context;
    delete app;
    return result;
}
