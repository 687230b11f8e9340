#pragma once
// The browser's application object: one per process. Keeps the process a single instance, turns
// command lines into window configurations, initialises the browser once the engine is up, and owns
// the quit sequence (event 1000) and the termination work. Main thread.

#include "QtSingleApplication.h"
#include "RootWindowConfig.h"
#include "CallbackEvent.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QLibrary>
#include <QPair>
#include <QVariant>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QIcon;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class Capturer;
class Kv_Widget_AppSettings;
class QCefView;

typedef std::function<void(const CallbackEvent &)> ProcessCallback;
Q_DECLARE_METATYPE(ProcessCallback)

// Set when the quit event arrived; the main window then closes instead of hiding.
extern bool g_quitRequested;
// Set once the restart tool was started; stops a second cache clearing at termination.
extern bool g_restartToolStarted;

// The event that asks the active window to load a URL: a QPair<QString, bool> in a QVariant.
class LoadUrlEvent : public QEvent {
public:
    explicit LoadUrlEvent(const QVariant &payload) : QEvent(QEvent::Type(1001)), payload(payload) {}
    QVariant payload;
};

class ZNApplication : public QtSingleApplication {
    Q_OBJECT
public:
    enum { kQuitEvent = 1000, kLoadUrlEvent = 1001 };

    ZNApplication(int &argc, char **argv);
    ~ZNApplication() override;

    static ZNApplication *instance();

    void initialize();
    void registerMetaTypes();
    void postInitialize();
    bool forceUpgradeCheck();
    bool sendToRunningInstance();

    // The start page from the settings, and a command line turned into a window configuration.
    // The interface's language (Chinese) as the default locale, which Qt's dialogs and the engine
    // (when it starts) take; before the engine starts.
    static void applyInterfaceLanguage();
    // The program's catalogues and Qt's own, installed into app; a file that does not load is skipped.
    static void installTranslators(QCoreApplication *app);
    static QString startUrl();
    // Fills in what pages ask of the browser's stores and windows (PageServices).
    static void installPageServices();
    static void parseCommandLine(RootWindowConfig &config, const QStringList &words);
    // What a second start sends: its arguments, each kept whole (an argument may hold blanks).
    static QString encodeInstanceMessage(const QStringList &arguments);
    // The words of a received message: the encoded form, or the plain form split at blanks.
    static QStringList decodeInstanceMessage(const QString &message);

    void OnSingleAppInstanceMessageReceived(const QString &message);
    Capturer *GetCapturer();
    // Starts the restart tool to empty the cache (restarting the browser unless |onlyClear|).
    void ClearBrowserCache(bool onlyClear, const QStringList &keep);
    // Restarts through the restart tool, cache kept.
    void restartApplication();
    // The menu's cache clearing: asks first (|ask|), or clears after this browser ended.
    void askClearBrowserCache(bool ask);
    // The restart tool's words: clearing the cache (keeping |keep|) and/or starting us again.
    static QStringList restartToolArguments(bool clear, const QStringList &keep, bool restart);
    // <app data>/default: where the engine keeps cache and storage.
    static QString cacheFolder();
    static const char kBrowserMutex[];
    QString styleSheetText() const { return styleSheet_; }
    // The one settings page, made when first asked for; existingSettingsPage() does not make it.
    Kv_Widget_AppSettings *settingsPage();
    Kv_Widget_AppSettings *existingSettingsPage() const;
    // Work the first page does not need (the tray icon, the update and report services, the
    // capturer) runs once the first page's first frame is painted: |view| is watched when it is
    // the process's first page view (null: a page without one, the work runs next). Without any
    // page it runs kDeferredStartBoundMs after the event loop started. The message store, which
    // waits for the disk, opens no sooner than that bound (or when something needs it).
    void watchFirstPaint(QCefView *view);
    static const int kDeferredStartBoundMs = 3000;
    bool hasTrayIcon() const { return trayIcon_ != nullptr; }

    bool notify(QObject *receiver, QEvent *event) override;
    // The number of unread push messages (called by the message centre, found by name).
    Q_INVOKABLE void setUnreadMessageCount(int count);
    int unreadMessageCount() const { return unreadMessageCount_; }
    // Brings back the main window, or makes one.
    void showMainWindow();
    void showCaptureNotice(const QString &msg, const QString &filePath);
    // Whether the tray shows its blank blink picture now.
    bool trayBlankShown() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void lockMainWindow(bool lock);
    void settingsPageCreated(Kv_Widget_AppSettings *page);
    void OpenApplicationFile(QString filePath);

public slots:
    void appModeSwitched();
    QVariant InvokeMethod(QString method, QVariantList arguments, ProcessCallback callback);
    void onCheckTrayIconTimerTrick();
    void OnMessageReceived(const QString &message);

protected:
    bool event(QEvent *event) override;

private:
    void ApplicationWillTerminate();
    // False (and logged) when the tool did not start; then nothing quits.
    bool startRestartTool(const QStringList &options, bool quit);
    void createTrayIcon();
    void runDeferredStart();
    void runDeferredStep(int step);
    void normalTrayIcon(QIcon *icon, QString *toolTip) const;

    QSystemTrayIcon *trayIcon_ = nullptr;
    QTimer *blinkTimer_ = nullptr;
    QMenu *trayMenu_ = nullptr;
    QString openedFileUrl_;
    QString styleSheet_;
    QLibrary hotkeyLibrary_;
    int unreadMessageCount_ = 0;
    QPointer<Kv_Widget_AppSettings> settingsWidget_;
    bool firstPaintWatched_ = false;
    bool deferredStartDone_ = false;
    QElapsedTimer loopStarted_;
    QPointer<QObject> firstPaintWidget_;
};
