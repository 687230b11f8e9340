#pragma once
// The page calls the browser carries out itself (program launch, meta tags, notifications,
// window opening, placement and commands, the embedded IE window, version and system queries,
// page-to-page data, input method, clipboard). The scripting bridge recognises their names and
// hands them here. What needs the root windows goes through the Browser hooks, which the
// browser's window manager fills in when it starts; a hook left empty does nothing (no window).
// Main thread.

#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <functional>

class BrowserInvokeBridge;
class QCefEvent;
class QIeView;

class BrowserHandledCalls {
public:
    struct Browser {
        // The window manager's OpenUrl (flags as it takes them).
        std::function<void(const QString& url, int windowId, const QRect& rect, int kernel, int flags)> openUrl;
        // The geometry of the root window with |id|; false when there is none.
        std::function<bool(int id, QRect* geometry)> windowGeometry;
        // Show (RootWindow::Show's modes) or close the root window with |id|; false when none has it.
        std::function<bool(int id, int mode)> showWindow;
        std::function<bool(int id)> closeWindow;
        std::function<QList<int>()> windowIds;
        std::function<void(int id)> activateWindow;
        std::function<void(const QStringList& keep)> restartAndClearCache;
        std::function<void(bool enabled)> setImeEnabled;
        std::function<void(QCefEvent* event)> broadcastEvent;
        // The usage reporter's client information.
        std::function<QString()> deviceSysInfo;
        // The program-launch call's waits (30000 ms to start, 6000 ms for output).
        int execStartWaitMs = 30000;
        int execOutputWaitMs = 6000;
    };
    static Browser& browser();

    virtual ~BrowserHandledCalls() = default;

    // Function names the browser handles: exec, DomMeta, notification, openUrl, setWindowRect,
    // getWindowRect.
    static bool IsBrowserFunction(const QString& functionName);
    // Method names of the embedded IE window.
    static bool IsEmbeddedIeMethod(const QString& method);
    // Method names of the browser's own table, in the order they are recognised.
    static bool IsBrowserMethod(const QString& method);

    virtual void OnFunctionCall(BrowserInvokeBridge* bridge, int browserId, int64_t frameId,
                                const QString& functionName, const QString& method, const QVariantList& arguments);
    virtual void OnEmbeddedIeCall(BrowserInvokeBridge* bridge, const QString& method, const QVariantList& arguments);
    virtual void OnMethodCall(BrowserInvokeBridge* bridge, int browserId, int64_t frameId, const QString& method,
                              const QVariantList& arguments);

    // openUrl's option text: the rectangle (left/top move it, width/height size it) and the
    // private mark.
    static QRect ParseOpenOptions(const QString& options, bool* inprivate);
    // openUrl's open flags for a mode's low four bits; 0 for a mode that opens nothing.
    static int OpenFlagsForMode(int mode, bool inprivate);
    // A window geometry after setWindowRect's (x, y, width, height).
    static QRect PlacedGeometry(const QRect& geometry, int x, int y, int width, int height);

    // The embedded IE window of a bridge, made on first use (never null then).
    static QIeView* EmbeddedIeView(BrowserInvokeBridge* bridge, bool create);

    // The handler the bridges use; never null.
    static BrowserHandledCalls* instance();
    static void SetInstance(BrowserHandledCalls* handler);

private:
    void Exec(BrowserInvokeBridge* bridge, int64_t frameId, const QString& program, const QVariantList& arguments);
    void DomMeta(BrowserInvokeBridge* bridge, const QVariantList& arguments);
    void OpenUrl(BrowserInvokeBridge* bridge, const QVariantList& arguments);
    void SetWindowRect(BrowserInvokeBridge* bridge, const QVariantList& arguments);
};
