#pragma once
// Application object and handler interfaces that page code implements, the scheme registrar and
// the process entry.

#include "cef_dom.h"
#include "cef_v8.h"

#include <QStringList>

template <class T>
using CefRawPtr = T *;

enum cef_scheme_options_t {
    CEF_SCHEME_OPTION_NONE = 0,
    CEF_SCHEME_OPTION_STANDARD = 1 << 0,
    CEF_SCHEME_OPTION_LOCAL = 1 << 1,
    CEF_SCHEME_OPTION_DISPLAY_ISOLATED = 1 << 2,
    CEF_SCHEME_OPTION_SECURE = 1 << 3,
    CEF_SCHEME_OPTION_CORS_ENABLED = 1 << 4,
    CEF_SCHEME_OPTION_CSP_BYPASSING = 1 << 5,
    CEF_SCHEME_OPTION_FETCH_ENABLED = 1 << 6,
};

// Collects custom schemes; the engine layer registers them before the first engine object.
class CefSchemeRegistrar {
public:
    struct Scheme {
        QString name;
        int options = 0;
    };
    bool AddCustomScheme(const CefString &scheme_name, int options)
    {
        for (const Scheme &s : schemes_)
            if (s.name == scheme_name.toQString())
                return false;
        schemes_.push_back({scheme_name.toQString(), options});
        return true;
    }
    const std::vector<Scheme> &schemes() const { return schemes_; }

private:
    std::vector<Scheme> schemes_;
};

class CefCommandLine : public CefBaseRefCounted {
public:
    typedef std::vector<CefString> ArgumentList;
    typedef std::map<CefString, CefString> SwitchMap;

    static CefRefPtr<CefCommandLine> CreateCommandLine() { return new CefCommandLine; }
    // The command line of this process (its arguments as Qt or /proc gives them).
    static CefRefPtr<CefCommandLine> GetGlobalCommandLine();

    bool IsValid() { return true; }
    bool IsReadOnly() { return false; }
    CefRefPtr<CefCommandLine> Copy();
    void InitFromArgv(int argc, const char *const *argv);
    void InitFromString(const CefString &command_line);
    void InitFromList(const QStringList &args);
    void Reset();
    void GetArgv(std::vector<CefString> &argv);
    CefString GetCommandLineString();
    CefString GetProgram() { return program_; }
    void SetProgram(const CefString &program) { program_ = program.toQString(); }
    bool HasSwitches() { return !switches_.empty(); }
    bool HasSwitch(const CefString &name);
    CefString GetSwitchValue(const CefString &name);
    void GetSwitches(SwitchMap &switches);
    void AppendSwitch(const CefString &name) { AppendSwitchWithValue(name, CefString()); }
    void AppendSwitchWithValue(const CefString &name, const CefString &value);
    bool HasArguments() { return !args_.isEmpty(); }
    void GetArguments(ArgumentList &arguments);
    void AppendArgument(const CefString &argument) { args_ << argument.toQString(); }
    void PrependWrapper(const CefString &wrapper) { program_ = wrapper.toQString() + QLatin1Char(' ') + program_; }

private:
    QString program_;
    std::vector<std::pair<QString, QString>> switches_;
    QStringList args_;
    IMPLEMENT_REFCOUNTING(CefCommandLine);
};

class CefLoadHandler : public CefBaseRefCounted {
public:
    virtual void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool, bool, bool) {}
};

class CefResourceBundleHandler : public CefBaseRefCounted {};
class CefBrowserProcessHandler : public CefBaseRefCounted {};

class CefRenderProcessHandler : public CefBaseRefCounted {
public:
    virtual void OnWebKitInitialized() {}
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefDictionaryValue>) {}
    virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser>) {}
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    virtual void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) {}
    virtual void OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) {}
    virtual void OnUncaughtException(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>,
                                     CefRefPtr<CefV8Exception>, CefRefPtr<CefV8StackTrace>) {}
    virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefDOMNode>) {}
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId,
                                          CefRefPtr<CefProcessMessage>) { return false; }
    // Ours: true when OnProcessMessageReceived takes |message| without waiting for anything; the
    // render host may then deliver it on the sending thread while the render thread is idle.
    // Asked on the render side, right before the delivery.
    virtual bool TakesWithoutWaiting(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefProcessMessage>)
    {
        return false;
    }
};

class CefApp : public CefBaseRefCounted {
public:
    virtual void OnBeforeCommandLineProcessing(const CefString &, CefRefPtr<CefCommandLine>) {}
    virtual void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar>) {}
    virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
    virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
    virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

class CefMainArgs {
public:
    CefMainArgs() = default;
    CefMainArgs(int argc_, char **argv_) : argc(argc_), argv(argv_) {}
    int argc = 0;
    char **argv = nullptr;
};

// Sub-process entry: with a "type" switch it hands the process to the engine's own entry and
// returns its exit code; without one (the browser process) it returns -1 at once.
int CefExecuteProcess(const CefMainArgs &args, CefRefPtr<CefApp> application, void *windows_sandbox_info);

// High-DPI handling is Qt's on this platform.
inline void CefEnableHighDPISupport() {}
