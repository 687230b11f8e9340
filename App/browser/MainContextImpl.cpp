/*
 * Starts, runs and ends the browser engine, and creates the root-window manager in the browser
 * process only. The expected order is Initialize, RunMessageLoop, QuitMessageLoop, Shutdown and
 * then destruction. Other code gets at the window manager through GetRootWindowManagerImpl, which
 * is null while no such manager exists. The last part destroys root windows on the main thread,
 * whichever thread releases them.
 */
#include "MainContextImpl.h"

#include "CCefManager.h"
#include "CefMessageLoop.h"
#include "Config.h"
#include "RootWindowInterface.h"
#include "RootWindowManagerImpl.h"

#include <QDebug>

namespace {
MainContextImpl::ManagerFactory g_managerFactory = nullptr;
}

void MainContextImpl::SetManagerFactoryForTest(ManagerFactory factory) { g_managerFactory = factory; }

MainContextImpl::MainContextImpl(bool terminateWhenAllWindowsClosed)
    : terminateWhenAllWindowsClosed_(terminateWhenAllWindowsClosed)
{
}

MainContextImpl::~MainContextImpl()
{
    delete cefManager_;
    cefManager_ = nullptr;
    qInfo() << "MainContextImpl::~MainContextImpl";
    delete rootWindowManager_;
    rootWindowManager_ = nullptr;
}

RootWindowManager *MainContextImpl::GetRootWindowManager() { return rootWindowManager_; }

CCefManager *MainContextImpl::GetCefManager() { return cefManager_; }

int MainContextImpl::Initialize(int argc, char **argv)
{
    std::vector<std::string> origins;
    // Only the browser process reads the configured origins; a sub-process passes an empty list
    // on.
    if (CCefManager::IsBrowserProcess(argc, argv)) {
        for (const QString &origin : Config::getTreatInsecureOriginAsSecureList())
            origins.push_back(origin.toStdString());
    }

    // A repeated Initialize replaces the earlier manager; on the first call this deletes null,
    // which does nothing.
    delete cefManager_;
    if (g_managerFactory) {
        cefManager_ = g_managerFactory(terminateWhenAllWindowsClosed_, origins);
    } else {
        CCefManagerSettings settings;
        settings.terminate_when_all_windows_closed = terminateWhenAllWindowsClosed_;
        settings.multi_threaded_message_loop = false;
        settings.external_message_pump = true;
        settings.unsafely_treat_insecure_origin_as_secure = origins;
        settings.windowless_rendering_enabled = false;
        settings.persist_session_cookies = true;
        settings.persist_user_preferences = true;
        settings.ignore_certificate_errors = false;
        cefManager_ = new CCefManagerImpl(settings);
    }
    // A negative result means this is the browser process and start-up goes on. Zero or more comes
    // from a sub-process, and no window manager is made for it.
    const int result = cefManager_->initializeCef(argc, argv);

    // A sub-process only runs the engine's entry: no window layer there.
    if (result < 0) {
        delete rootWindowManager_;
        rootWindowManager_ = new RootWindowManagerImpl(terminateWhenAllWindowsClosed_);
    }
    initialized_ = true;
    return result;
}

int MainContextImpl::RunMessageLoop()
{
    qDebug() << "run cef message loop";
    return cefManager_ ? cefManager_->runMessageLoop() : 0;
}

int MainContextImpl::QuitMessageLoop()
{
    // The loop is told to quit once; later calls return 0 without reaching the engine manager
    // again.
    if (loopQuit_)
        return 0;
    qInfo() << "quit cef message loop";
    if (cefManager_)
        cefManager_->quitMessageLoop();
    loopQuit_ = true;
    return 0;
}

void MainContextImpl::Shutdown()
{
    qInfo() << "MainContext Shutdown";
    // The window manager goes before the engine is shut down, because it holds references to
    // windows and request contexts that belong to the running engine. The engine manager object
    // itself lives on until the destructor.
    delete rootWindowManager_;
    rootWindowManager_ = nullptr;
    if (cefManager_)
        cefManager_->shutdownCef();
    shutDown_ = true;
}

RootWindowManagerImpl *GetRootWindowManagerImpl()
{
    MainContext *context = MainContext::Get();
    // The static cast relies on the context's manager being the RootWindowManagerImpl that
    // Initialize makes.
    return context ? static_cast<RootWindowManagerImpl *>(context->GetRootWindowManager()) : nullptr;
}

namespace loop {

void DeleteOnMainThread::Destruct(const RootWindow *window)
{
    if (!window)
        return;
    CCefMessageLoop *mainLoop = CCefMessageLoop::Get();
    if (mainLoop->IsMainThread()) {
        delete window;
        return;
    }
    // Off the main thread the deletion is posted: the same function then runs there and takes the
    // delete branch above. Widgets may only be destroyed on the GUI thread.
    mainLoop->PostClosure([window]() { Destruct(window); });
}

} // namespace loop
