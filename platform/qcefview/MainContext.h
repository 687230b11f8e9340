#pragma once
// The process-wide context of the browser: whoever builds the concrete context makes it the
// one MainContext::Get returns. Main thread.

class CCefManager;
class RootWindowManager;

class MainContext {
public:
    static MainContext *Get();
    virtual ~MainContext() = default;
    virtual RootWindowManager *GetRootWindowManager() = 0;
    virtual CCefManager *GetCefManager() = 0;
    virtual int Initialize(int argc, char **argv) = 0;
    virtual int RunMessageLoop() = 0;
    virtual int QuitMessageLoop() = 0;

protected:
    MainContext();
};

class MainBaseContext : public MainContext {
public:
    MainBaseContext();
    ~MainBaseContext() override;
};
