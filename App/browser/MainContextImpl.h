#pragma once
// The browser's process-wide context: owns the engine manager and the root-window manager; every
// part of the browser reaches both through MainContext::Get. Main thread.

#include "MainContext.h"

#include <string>
#include <vector>

class CCefManager;
class CCefManagerImpl;
class RootWindowManagerImpl;

class MainContextImpl : public MainBaseContext {
public:
    explicit MainContextImpl(bool terminateWhenAllWindowsClosed);
    ~MainContextImpl() override;

    RootWindowManager *GetRootWindowManager() override;
    CCefManager *GetCefManager() override;
    int Initialize(int argc, char **argv) override;
    int RunMessageLoop() override;
    int QuitMessageLoop() override;

    void SetTerminateWhenAllWindowsClosed(bool value) { terminateWhenAllWindowsClosed_ = value; }
    void Shutdown();

    RootWindowManagerImpl *rootWindowManager() const { return rootWindowManager_; }
    bool terminateWhenAllWindowsClosed() const { return terminateWhenAllWindowsClosed_; }

    // Test hook: the engine manager Initialize makes (a fake records the calls).
    using ManagerFactory = CCefManager *(*)(bool terminateWhenAllWindowsClosed, const std::vector<std::string> &origins);
    static void SetManagerFactoryForTest(ManagerFactory factory);

private:
    CCefManager *cefManager_ = nullptr;
    RootWindowManagerImpl *rootWindowManager_ = nullptr;
    bool terminateWhenAllWindowsClosed_;
    bool initialized_ = false;
    bool shutDown_ = false;
    bool loopQuit_ = false;
};

// The root-window manager of the process's context (null before Initialize and after Shutdown).
RootWindowManagerImpl *GetRootWindowManagerImpl();
