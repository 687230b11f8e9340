#pragma once
// Starts and stops the page engine for the browser process and keeps its process-wide
// settings and profiles. Main thread.

#include "BrowserWindowDelegate.h"

#include <QStringList>

#include <string>
#include <vector>

class QWebEngineProfile;

// Process-wide engine switches that must be set before the engine starts.
struct CefSettingManager {
    // Remote debugging; listens on 127.0.0.1 only. 0 (the default) keeps it closed.
    static int remote_debugging_port;
};

struct CCefManagerSettings {
    bool terminate_when_all_windows_closed = true;
    bool multi_threaded_message_loop = false;
    bool external_message_pump = true;
    std::vector<std::string> unsafely_treat_insecure_origin_as_secure;
    bool windowless_rendering_enabled = false;
    bool persist_session_cookies = true;
    bool persist_user_preferences = true;
    bool ignore_certificate_errors = false;
};

class CCefManager {
public:
    virtual ~CCefManager() = default;
    // True unless the command line carries a sub-process "type" switch.
    static bool IsBrowserProcess(int argc, char **argv);
    // The engine's Chromium version ("87.0.4280.144"), read from the default profile's user agent;
    // empty when the agent names none. Main thread, after the application object exists.
    static QString cefVersion();

    // -1 in the browser process (the engine is set up); a sub-process's exit code otherwise.
    virtual int initializeCef(int argc, char **argv) = 0;
    // The loop is Qt's: returns 0 at once; QApplication::exec drives the engine.
    virtual int runMessageLoop() = 0;
    // Makes QApplication::exec return.
    virtual void quitMessageLoop() = 0;
    virtual void shutdownCef() = 0;
    virtual bool appMode() const = 0;
    virtual void setAppMode(bool on) = 0;
};

class CCefManagerImpl : public CCefManager {
public:
    explicit CCefManagerImpl(const CCefManagerSettings &settings);
    ~CCefManagerImpl() override;

    int initializeCef(int argc, char **argv) override;
    int runMessageLoop() override { return 0; }
    void quitMessageLoop() override;
    void shutdownCef() override;
    bool appMode() const override { return appMode_; }
    void setAppMode(bool on) override { appMode_ = on; }
    const CCefManagerSettings &settings() const { return settings_; }

    // The engine flags the settings give, appended to flags already in the environment.
    // Entries holding white space are left out (they would add switches of their own).
    static QByteArray chromiumFlags(const QByteArray &existing, const std::vector<std::string> &insecureOrigins);

    // The global request context's profile (the cache path from the command line, or the
    // default profile), and new ones: on |path|, or off the record when |path| is empty.
    static QWebEngineProfile *globalProfile();
    static QWebEngineProfile *createProfile(const QString &path, QObject *owner);

private:
    CCefManagerSettings settings_;
    bool appMode_ = false;
    bool initialized_ = false;
};
